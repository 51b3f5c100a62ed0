// A whole run, discovery and rewrite, against a driver whose every answer
// comes from the fuzz input, with the run's promises checked afterwards.
//
// The input, read front to back; bytes past its end read as zero. A status is
// one byte, or 0xFF and four bytes (little-endian, as every number here).
//   status    list status, then the count byte (mod 65)
//   per listed device: status, ID (4 bytes), serial length byte (capped at
//             16) and that many bytes, description length byte (capped at
//             64) and that many bytes; a buffer filled to its size gets
//             no NUL. The device's handle, which the utility ignores, has no
//             zero byte, so a read past the description would not stop there.
//   status    open status, then the handle byte (0: a valid handle,
//             1: null, else a made-up value), written whatever the status
//   status    read status, then 16 bytes: Signature1, Signature2, Version,
//             VendorId, ProductId
//   4 strings Manufacturer, ManufacturerId, Description, SerialNumber: a byte
//             of 0x80 or more sets the pointer to null; else it is the length
//             (127 leaves no NUL) and that many bytes follow
//   status    program status, then close status
//   128 bytes the record from MaxPower to its end
//   status    user-area size status, then the size (2 bytes)
//   status    user-area read status, then the count it reports (2 bytes);
//             the bytes it writes follow (as many as that count, at most 512)
//   status    user-area write status
// fuzz/make_corpus writes seeds in this layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture_console.h"
#include "device/product_ids.h"
#include "driver_script.h"
#include "event_log.h"
#include "run_update.h"
#include "scripted_port.h"

namespace {

class input_reader {
public:
    input_reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    std::uint16_t u16()
    {
        const std::uint8_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8U);
    }

    std::uint32_t u32()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return value;
    }

    void bytes(void *out, std::size_t count)
    {
        auto *to = static_cast<unsigned char *>(out);
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = byte();
        }
    }

    // Drivers' statuses fit a byte; 0xFF opens the rest of the range.
    FT_STATUS status()
    {
        const std::uint8_t value = byte();
        return value == 0xFF ? u32() : value;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

int handle_target = 0;

void decode(input_reader &in, driver_script &script)
{
    script.list_status = in.status();
    script.count = in.byte() % (MAX_SCRIPTED_DEVICES + 1);
    for (DWORD index = 0; index < script.count; ++index) {
        scripted_detail &detail = script.details[index];
        detail.status = in.status();
        detail.id = in.u32();
        detail.serial_length = in.byte();
        if (detail.serial_length > DEVICE_SERIAL_SIZE) {
            detail.serial_length = DEVICE_SERIAL_SIZE;
        }
        in.bytes(detail.serial, detail.serial_length);
        detail.description_length = in.byte();
        if (detail.description_length > DEVICE_DESCRIPTION_SIZE) {
            detail.description_length = DEVICE_DESCRIPTION_SIZE;
        }
        in.bytes(detail.description, detail.description_length);
        detail.handle = reinterpret_cast<FT_HANDLE>(~std::uintptr_t{0} / 0xFF * 0x5A);
    }

    script.open_status = in.status();
    const std::uint8_t handle = in.byte();
    if (handle == 0) {
        script.opened_handle = &handle_target;
    } else if (handle == 1) {
        script.opened_handle = nullptr;
    } else {
        script.opened_handle = reinterpret_cast<FT_HANDLE>(std::uintptr_t{handle} << 12);
    }

    script.read_status = in.status();
    in.bytes(&script.read_fields, offsetof(FT_PROGRAM_DATA, Manufacturer));
    for (scripted_string &string : script.strings) {
        const std::uint8_t length = in.byte();
        string.set_null = length >= 0x80;
        string.length = string.set_null ? 0 : length;
        in.bytes(string.text, string.length);
    }
    script.program_status = in.status();
    script.close_status = in.status();
    in.bytes(reinterpret_cast<unsigned char *>(&script.read_fields)
                 + offsetof(FT_PROGRAM_DATA, MaxPower),
             sizeof(FT_PROGRAM_DATA) - offsetof(FT_PROGRAM_DATA, MaxPower));
    script.ua_size_status = in.status();
    script.ua_size = in.u16();
    script.ua_read_status = in.status();
    script.ua_bytes_read = in.u16();
    in.bytes(script.user_area,
             script.ua_bytes_read < USER_AREA_MAX_SIZE ? script.ua_bytes_read : USER_AREA_MAX_SIZE);
    script.ua_write_status = in.status();
}

// Whether the user area the script reads holds data to keep: the bytes
// FT_EE_UARead returns (none when the size is 0), not all 0x00 and not all
// 0xFF. Only asked of a run that programmed, so the bytes fit.
bool user_area_to_keep(const driver_script &script)
{
    const DWORD size = script.ua_size == 0 ? 0 : script.ua_bytes_read;  // size 0: nothing read
    bool all_00 = true;
    bool all_ff = true;
    for (DWORD i = 0; i < size && i < USER_AREA_MAX_SIZE; ++i) {
        all_00 = all_00 && script.user_area[i] == 0x00;
        all_ff = all_ff && script.user_area[i] == 0xFF;
    }
    return !all_00 && !all_ff;
}

void expect(bool holds, const char *promise)
{
    if (!holds) {
        std::fprintf(stderr, "run_update broke a promise: %s\n", promise);
        __builtin_trap();
    }
}

// The run's promises about the driver, its pauses and its exit status.
void check_run(const driver_script &script, const scripted_port &port, const event_log &log,
               int exit_status)
{
    expect(port.broken_contract == nullptr,
           port.broken_contract != nullptr ? port.broken_contract : "");
    expect(!log.overflowed(), "a bounded number of driver calls");

    const bool listed = script.list_status == FT_OK && script.count > 0;
    DWORD matches = 0;
    DWORD match_index = 0;
    for (DWORD index = 0; listed && index < script.count; ++index) {
        const scripted_detail &detail = script.details[index];
        if (detail.status == FT_OK && (detail.id & 0xFFFFU) == TARGET_PID) {
            ++matches;
            match_index = index;
        }
    }
    const bool single_match = listed && matches == 1;

    int waits = 0;
    int driver_calls = 0;
    int lists = 0;
    int opens = 0;
    int reads = 0;
    int programs = 0;
    int ua_sizes = 0;
    int ua_reads = 0;
    int ua_writes = 0;
    bool ua_known = false;  // the user area was read whole (or there is none)
    DWORD next_index = 0;
    bool opened = false;
    bool closed = false;
    bool read_ok = false;
    FT_HANDLE handle = nullptr;
    FT_STATUS program_status = FT_OK;
    FT_STATUS ua_write_status = FT_OK;
    for (std::size_t position = 0; position < log.size(); ++position) {
        const logged_event &event = log[position];
        expect(!closed, "nothing after FT_Close");
        if (event.kind != event_kind::WAIT_FOR_KEY) {
            ++driver_calls;
        }
        switch (event.kind) {
        case event_kind::WAIT_FOR_KEY:
            ++waits;
            expect(driver_calls == 0, "no driver call before the first pause");
            break;
        case event_kind::CREATE_DEVICE_INFO_LIST:
            expect(++lists == 1 && driver_calls == 1, "the device list is made once, first");
            break;
        case event_kind::GET_DEVICE_INFO_DETAIL:
            expect(listed, "no detail query after a failed or empty list");
            expect(opens == 0, "discovery ends before FT_Open");
            expect(event.number == next_index && next_index < script.count,
                   "each listed index queried once, in order");
            ++next_index;
            break;
        case event_kind::OPEN:
            expect(++opens == 1, "at most one FT_Open");
            expect(single_match && event.number == match_index,
                   "FT_Open only with the index of the single matching device");
            opened = event.status == FT_OK;
            handle = event.handle;
            break;
        case event_kind::EE_READ:
            expect(opened, "FT_EE_Read only after a successful FT_Open");
            expect(event.handle == handle, "FT_EE_Read on the opened handle");
            expect(++reads == 1, "one FT_EE_Read");
            read_ok = event.status == FT_OK;
            break;
        case event_kind::EE_UA_SIZE:
            expect(read_ok && programs == 0, "FT_EE_UASize after FT_EE_Read, before the program");
            expect(event.handle == handle, "FT_EE_UASize on the opened handle");
            expect(++ua_sizes == 1, "one FT_EE_UASize");
            ua_known = event.status == FT_OK && script.ua_size == 0;
            break;
        case event_kind::EE_UA_READ:
            expect(ua_sizes == 1 && script.ua_size_status == FT_OK && script.ua_size > 0
                       && script.ua_size <= USER_AREA_MAX_SIZE,
                   "FT_EE_UARead only after FT_EE_UASize gave a size that fits");
            expect(event.number == script.ua_size, "FT_EE_UARead asks for the size given");
            expect(event.handle == handle, "FT_EE_UARead on the opened handle");
            expect(++ua_reads == 1, "one FT_EE_UARead");
            ua_known = event.status == FT_OK && script.ua_bytes_read <= script.ua_size;
            break;
        case event_kind::EE_UA_WRITE:
            expect(programs == 1 && program_status == FT_OK,
                   "FT_EE_UAWrite only after a successful FT_EE_Program");
            expect(event.handle == handle, "FT_EE_UAWrite on the opened handle");
            expect(++ua_writes == 1, "one FT_EE_UAWrite");
            expect(event.number == script.ua_bytes_read, "the user area written back is as long "
                                                         "as the read returned");
            expect(std::memcmp(port.user_area_as_written, script.user_area, script.ua_bytes_read)
                       == 0,
                   "the user area is written back as read");
            ua_write_status = event.status;
            break;
        case event_kind::EE_PROGRAM:
            expect(read_ok, "FT_EE_Program only after a successful FT_EE_Read");
            expect(ua_known, "FT_EE_Program only once the user area is known");
            expect(event.handle == handle, "FT_EE_Program on the opened handle");
            expect(++programs == 1, "one FT_EE_Program");
            program_status = event.status;
            break;
        case event_kind::CLOSE:
            expect(opened, "FT_Close only after a successful FT_Open");
            expect(event.handle == handle, "FT_Close on the opened handle");
            closed = true;
            break;
        }
    }

    expect(waits == 1, "one pause in a run");
    expect(lists == 1, "the device list is made");
    expect(next_index == (listed ? script.count : 0), "every listed index queried");
    expect(opens == (single_match ? 1 : 0), "the single matching device is opened");
    expect(reads == (opened ? 1 : 0), "an opened device's EEPROM is read");
    expect(ua_sizes == (read_ok ? 1 : 0), "the user area's size is asked after a successful read");
    expect(programs == (read_ok && ua_known ? 1 : 0),
           "a successful read, user area included, is programmed back");
    const bool write_back = programs == 1 && program_status == FT_OK && user_area_to_keep(script);
    expect(ua_writes == (write_back ? 1 : 0),
           "a user area that holds data is written back after a good program, and only then");
    expect(closed == opened, "exactly one FT_Close after a successful FT_Open, none otherwise");

    if (programs == 1) {
        FT_PROGRAM_DATA expected;
        std::memcpy(&expected, &port.record_as_read, sizeof expected);
        expected.ProductId = NEW_PID;
        expect(std::memcmp(&expected, &port.record_as_programmed, sizeof expected) == 0,
               "FT_EE_Program gets the record as read but for ProductId 0x6014");
        const char *const pointers[RECORD_STRING_COUNT] = {
            expected.Manufacturer, expected.ManufacturerId, expected.Description,
            expected.SerialNumber};
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            expect(pointers[i] == nullptr
                       || std::memcmp(port.strings_as_read[i], port.strings_as_programmed[i],
                                      EEPROM_STRING_SIZE)
                              == 0,
                   "the strings are programmed back as read");
        }
    }
    expect((exit_status == 0)
               == (programs == 1 && program_status == FT_OK && ua_write_status == FT_OK),
           "exit status 0 exactly when FT_EE_Program and any write-back returned FT_OK");
    expect(exit_status == 0 || exit_status == 1, "exit status 0 or 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Static: the script holds 64 devices' answers and must not come from the heap.
    static driver_script script;
    script = driver_script{};
    input_reader in(data, size);
    decode(in, script);

    event_log log;
    scripted_port port(script, log);
    capture_console out(log);
    const int exit_status = run_update(port, out);
    // To see what an input does, replay it with PID_UPDATE_FUZZ_ECHO=1.
    static const bool echo = std::getenv("PID_UPDATE_FUZZ_ECHO") != nullptr;
    if (echo) {
        std::printf("%s[exit status %d]\n", out.text(), exit_status);
    }
    check_run(script, port, log, exit_status);
    return 0;
}

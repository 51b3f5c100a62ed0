/*
 * Answers the D2XX calls from records in a device file and traces each answer.
 * FT_CreateDeviceInfoList or FT_Open loads the file on first use, and a detail query is refused
 * until the list has been asked for. FT_Open hands out the address of a device entry as its
 * handle; the close and EEPROM calls look that handle up through open_device before using it.
 * Failures scripted in the file are weighed after the argument checks, so a bad argument wins over
 * a scripted status. Every call ends in one trace line carrying the status it returns.
 */
#include "record_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace emulator {
namespace {

constexpr DWORD FLAG_OPENED = 0x1;
constexpr DWORD FLAG_HIGH_SPEED = 0x2;
// Devices are numbered upwards from here in file order: the first is at 0x1001, the second at
// 0x1002.
constexpr DWORD FIRST_LOCATION = 0x1001;

// Filler for the hostile driver that leaves no room for a NUL.
constexpr char UNTERMINATED_FILLER = '*';

// What the detail query hands out: cut and terminated as the driver does, or
// filled to the last byte with no NUL when the device is to be hostile.
std::string as_handed_out(const std::string &text, std::size_t size, bool unterminated)
{
    // With a 16-byte buffer, a 20-character text is cut to 15 characters, which leaves a byte for
    // the NUL, or to 16 when unterminated.
    std::string shown = text.substr(0, unterminated ? size : size - 1);
    if (unterminated) {
        // Short text must be padded too, or copy_to_buffer would find room to terminate it:
        // "VX7140425" in 16 bytes gets seven fillers.
        shown.resize(size, UNTERMINATED_FILLER);
    }
    return shown;
}

// The text must be at most `size` bytes long, as as_handed_out makes it; the length is not checked
// here.
void copy_to_buffer(const std::string &text, void *buffer, std::size_t size)
{
    if (buffer == nullptr) {
        return;
    }
    std::memcpy(buffer, text.data(), text.size());
    // Text that fills the buffer gets no NUL, since that byte would land one past the end.
    if (text.size() < size) {
        static_cast<char *>(buffer)[text.size()] = '\0';
    }
}

}  // namespace

record_driver::record_driver(std::string device_file, const std::string &trace_path)
    : device_file_(std::move(device_file)), trace_(trace_path)
{
}

bool record_driver::load()
{
    if (loaded_) {
        return !load_failed_;
    }
    // Set before the read, so a malformed file is reported once and later calls get the remembered
    // failure instead of a second attempt.
    loaded_ = true;
    if (device_file_.empty()) {
        return true;  // nothing plugged in
    }
    std::string error;
    if (!read_bench_file(device_file_, bench_reader::STANDIN, bench_, error)) {
        std::fprintf(stderr, "ftd2xx emulator: %s\n", error.c_str());
        load_failed_ = true;
        return false;
    }
    DWORD location = FIRST_LOCATION;
    // The settings are moved out of bench_, so from here on devices_ is the place to read them;
    // bench_ still serves the list status and count.
    for (bench_device &settings : bench_.devices) {
        devices_.push_back(std::make_unique<device>(device{std::move(settings), location++}));
    }
    return true;
}

// Finds the entry behind a handle, or gives null when the handle is null, unknown or closed. A
// reopened device keeps its address, so its earlier handle value matches again.
record_driver::device *record_driver::open_device(FT_HANDLE handle) const
{
    // Addresses are compared only: a bad handle is never dereferenced.
    for (const auto &candidate : devices_) {
        if (candidate.get() == handle && candidate->is_open) {
            return candidate.get();
        }
    }
    return nullptr;
}

FT_STATUS record_driver::FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
{
    // The vendor's Linux library lists only these IDs besides its own; this
    // one lists every device of its file, so the call only shows in the trace.
    trace_.record(trace_line("FT_SetVIDPID").hex("dwVID", dwVID, 4).hex("dwPID", dwPID, 4), FT_OK);
    return FT_OK;
}

FT_STATUS record_driver::FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
{
    FT_STATUS status = FT_OK;
    // Stays empty when the caller's count is to be left untouched; the trace then says "unset".
    std::optional<DWORD> reported;
    if (lpdwNumDevs == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (!load()) {
        status = FT_OTHER_ERROR;  // the device file is malformed; stderr says where
        reported = 0;
    } else {
        // Set even when the file scripts a failing list status, so detail queries are still
        // answered after one.
        list_created_ = true;
        status = bench_.list_status.value_or(FT_OK);
        // A scripted count is written whatever the status and need not match the devices: with a
        // count of 3 and one device, a detail query for index 1 gets FT_DEVICE_NOT_FOUND.
        if (bench_.list_count) {
            reported = bench_.list_count;
        } else if (status == FT_OK) {
            reported = static_cast<DWORD>(devices_.size());
        }
    }
    if (reported) {
        *lpdwNumDevs = *reported;
    }
    trace_line line("FT_CreateDeviceInfoList");
    line.pointer("lpdwNumDevs", lpdwNumDevs);
    line.add("numDevs", reported ? std::to_string(*reported) : "unset");
    trace_.record(line, status);
    return status;
}

FT_STATUS record_driver::FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                                DWORD *lpdwID, DWORD *lpdwLocId,
                                                void *lpSerialNumber, void *lpDescription,
                                                FT_HANDLE *pftHandle)
{
    trace_line line("FT_GetDeviceInfoDetail");
    line.decimal("dwIndex", dwIndex);
    FT_STATUS status = FT_OK;
    // The order matters: the last check indexes devices_, which needs dwIndex to be in range.
    if (!list_created_) {
        status = FT_DEVICE_LIST_NOT_READY;
    } else if (dwIndex >= devices_.size()) {
        status = FT_DEVICE_NOT_FOUND;
    } else if (devices_[dwIndex]->settings.fail.detail) {
        status = *devices_[dwIndex]->settings.fail.detail;
    }
    // A refused query leaves the caller's outputs untouched and traces the index alone.
    if (status != FT_OK) {
        trace_.record(line, status);
        return status;
    }
    const device &found = *devices_[dwIndex];
    const program_record &record = found.settings.record;
    const chip_facts &facts = facts_of(found.settings.chip);
    const bool unterminated = found.settings.unterminated_strings;
    const DWORD flags =
        (facts.high_speed ? FLAG_HIGH_SPEED : 0) | (found.is_open ? FLAG_OPENED : 0);
    // VendorId goes in the upper half: 0x0403 and 0x6010 give 0x04036010. Widening to DWORD first
    // keeps the shift unsigned, as a 16-bit value would be promoted to int.
    const DWORD id = DWORD{record.numbers.VendorId} << 16U | record.numbers.ProductId;
    const std::string serial =
        as_handed_out(record.strings[SERIAL_NUMBER], DEVICE_SERIAL_SIZE, unterminated);
    const std::string description =
        as_handed_out(record.strings[DESCRIPTION], DEVICE_DESCRIPTION_SIZE, unterminated);
    // Only an open device shows a handle here, the same address that FT_Open gave out.
    FT_HANDLE handle = found.is_open ? static_cast<FT_HANDLE>(devices_[dwIndex].get()) : nullptr;
    // The real driver writes through every pointer; this one skips null ones
    // rather than crash the test.
    if (lpdwFlags != nullptr) {
        *lpdwFlags = flags;
    }
    if (lpdwType != nullptr) {
        *lpdwType = facts.device_type;
    }
    if (lpdwID != nullptr) {
        *lpdwID = id;
    }
    if (lpdwLocId != nullptr) {
        *lpdwLocId = found.location_id;
    }
    copy_to_buffer(serial, lpSerialNumber, DEVICE_SERIAL_SIZE);
    copy_to_buffer(description, lpDescription, DEVICE_DESCRIPTION_SIZE);
    if (pftHandle != nullptr) {
        *pftHandle = handle;
    }
    // Traced from the local values, as the caller's pointers may be null.
    line.hex("flags", flags, 8).decimal("type", facts.device_type).hex("id", id, 8);
    line.hex("locId", found.location_id, 8);
    line.text("serialNumber", serial).text("description", description);
    line.pointer("ftHandle", handle);
    trace_.record(line, FT_OK);
    return FT_OK;
}

FT_STATUS record_driver::FT_Open(int deviceNumber, FT_HANDLE *pHandle)
{
    FT_STATUS status = FT_OK;
    device *opened = nullptr;
    // Works without a list call, since load() runs here too. A file that fails to load looks like
    // a missing device here, where the list call answers FT_OTHER_ERROR.
    if (pHandle == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (!load() || deviceNumber < 0
               || static_cast<std::size_t>(deviceNumber) >= devices_.size()) {
        status = FT_DEVICE_NOT_FOUND;
    } else {
        opened = devices_[static_cast<std::size_t>(deviceNumber)].get();
        // A scripted failure is answered first, whether or not the device is already open.
        if (opened->settings.fail.open) {
            status = *opened->settings.fail.open;
        } else if (opened->is_open) {
            status = FT_DEVICE_NOT_OPENED;  // one handle per device, as with the real driver
        }
    }
    if (status == FT_OK) {
        opened->is_open = true;
        *pHandle = opened;
    }
    trace_line line("FT_Open");
    line.decimal("deviceNumber", static_cast<unsigned long long>(deviceNumber));
    // `opened` can be set on a refused open, so the status decides whether a handle is traced.
    line.pointer("pHandle", pHandle).pointer("ftHandle", status == FT_OK ? opened : nullptr);
    trace_.record(line, status);
    return status;
}

FT_STATUS record_driver::FT_Close(FT_HANDLE ftHandle)
{
    device *closing = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    if (closing == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (closing->settings.fail.close) {
        status = *closing->settings.fail.close;  // and it stays open
    } else {
        closing->is_open = false;
    }
    trace_.record(trace_line("FT_Close").pointer("ftHandle", ftHandle), status);
    return status;
}

FT_STATUS record_driver::FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    const device *reading = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    if (reading == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (pData == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (reading->settings.fail.ee_read) {
        status = *reading->settings.fail.ee_read;
    } else {
        // Every field but the caller's header and string pointers.
        const program_record &record = reading->settings.record;
        // Copies on either side of the four string pointers: VendorId up to Manufacturer, then
        // MaxPower to the end. Copying straight through would replace the caller's buffer pointers
        // with the record's own, so this leans on the field order of FT_PROGRAM_DATA.
        const std::size_t body = offsetof(FT_PROGRAM_DATA, VendorId);
        const std::size_t strings = offsetof(FT_PROGRAM_DATA, Manufacturer);
        const std::size_t tail = offsetof(FT_PROGRAM_DATA, MaxPower);
        auto *bytes = reinterpret_cast<unsigned char *>(pData);
        const auto *given = reinterpret_cast<const unsigned char *>(&record.numbers);
        std::memcpy(bytes + body, given + body, strings - body);
        std::memcpy(bytes + tail, given + tail, sizeof(FT_PROGRAM_DATA) - tail);
        // Must keep the order of record.strings and null_strings, which the loop pairs with these
        // by index.
        char **pointers[RECORD_STRINGS] = {&pData->Manufacturer, &pData->ManufacturerId,
                                           &pData->Description, &pData->SerialNumber};
        for (std::size_t i = 0; i < RECORD_STRINGS; ++i) {
            // A null-string setting overwrites the caller's pointer; a pointer the caller left
            // null is skipped and stays null.
            if (reading->settings.null_strings[i]) {
                *pointers[i] = nullptr;
            } else if (*pointers[i] != nullptr) {
                // As the vendor's: no length given, the caller sizes the buffer
                // (a record's strings are at most 126 characters).
                std::strcpy(*pointers[i], record.strings[i].c_str());  // NOLINT(*strcpy)
            }
        }
    }
    // The record as the caller gets it back.
    trace_.record(trace_line("FT_EE_Read").pointer("ftHandle", ftHandle).program_data(pData),
                  status);
    return status;
}

FT_STATUS record_driver::FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    const device *programming = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    if (programming == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (pData == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (programming->settings.fail.ee_program) {
        // Success changes nothing in the device, so a later FT_EE_Read still gives the file's
        // record.
        status = *programming->settings.fail.ee_program;
    }
    // The record as the caller passed it.
    trace_.record(trace_line("FT_EE_Program").pointer("ftHandle", ftHandle).program_data(pData),
                  status);
    return status;
}

// Reports user_area_size when the file sets it, even if that differs from the bytes held, and
// otherwise the length of user_area.
FT_STATUS record_driver::FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize)
{
    const device *asked = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    if (asked == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (lpdwSize == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (asked->settings.fail.ua_size) {
        status = *asked->settings.fail.ua_size;
    } else {
        *lpdwSize = asked->settings.user_area_size.value_or(
            static_cast<DWORD>(asked->settings.user_area.size()));
    }
    trace_line line("FT_EE_UASize");
    line.pointer("ftHandle", ftHandle).pointer("lpdwSize", lpdwSize);
    // On failure lpdwSize may be null, or its target never written.
    if (status == FT_OK) {
        line.decimal("size", *lpdwSize);
    }
    trace_.record(line, status);
    return status;
}

FT_STATUS record_driver::FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                                      DWORD *lpdwBytesRead)
{
    const device *reading = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    DWORD copied = 0;
    if (reading == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (pucData == nullptr || lpdwBytesRead == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (reading->settings.fail.ua_read) {
        status = *reading->settings.fail.ua_read;
    } else {
        // What the device holds, no more than asked for; a hostile device
        // reports a count of its own and copies no more than it says or was asked.
        const std::vector<UCHAR> &held = reading->settings.user_area;
        // With 4 bytes held and 16 asked for, both counts are 4. If the file sets
        // user_area_bytes_read to 100, 100 is reported and 4 are copied; if it sets 2, both are 2.
        const DWORD reported = reading->settings.user_area_bytes_read.value_or(
            std::min(dwDataLen, static_cast<DWORD>(held.size())));
        copied = std::min({reported, dwDataLen, static_cast<DWORD>(held.size())});
        std::copy_n(held.begin(), copied, pucData);
        *lpdwBytesRead = reported;
    }
    trace_line line("FT_EE_UARead");
    line.pointer("ftHandle", ftHandle).pointer("pucData", pucData).decimal("dwDataLen", dwDataLen);
    line.pointer("lpdwBytesRead", lpdwBytesRead);
    if (status == FT_OK) {
        // Dumps `copied` bytes rather than the reported count, which may run past what was put in
        // the buffer.
        line.decimal("bytesRead", *lpdwBytesRead).bytes("data", pucData, copied);
    }
    trace_.record(line, status);
    return status;
}

// Answered and traced, not stored, like FT_EE_Program.
FT_STATUS record_driver::FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen)
{
    const device *writing = open_device(ftHandle);
    FT_STATUS status = FT_OK;
    // The limit is the figure FT_EE_UASize reports, and it is checked ahead of the scripted
    // failure: 5 bytes for a 4-byte area give FT_INVALID_PARAMETER even when ua_write is set.
    if (writing == nullptr) {
        status = FT_INVALID_HANDLE;
    } else if (pucData == nullptr
               || dwDataLen > writing->settings.user_area_size.value_or(
                      static_cast<DWORD>(writing->settings.user_area.size()))) {
        status = FT_INVALID_PARAMETER;  // more than the user area holds
    } else if (writing->settings.fail.ua_write) {
        status = *writing->settings.fail.ua_write;
    }
    trace_line line("FT_EE_UAWrite");
    line.pointer("ftHandle", ftHandle).pointer("pucData", pucData).decimal("dwDataLen", dwDataLen);
    // The bytes passed, whatever the answer, when there is room behind the pointer for them.
    if (status != FT_INVALID_HANDLE && status != FT_INVALID_PARAMETER) {
        line.bytes("data", pucData, dwDataLen);
    }
    trace_.record(line, status);
    return status;
}

}  // namespace emulator

// The device file: the devices on an emulated bench, in the order the host
// finds them, described in TOML (README.md shows the format). One format for
// both emulators: the emulated chip (a chip under the vendor's own driver
// code) and the record-level stand-in (a D2XX library of our own, for Wine
// and for answers no real driver gives). Each takes the keys it models and
// refuses the other's, so a setting can never be silently ignored.
#ifndef EMULATOR_BENCH_BENCH_FILE_H
#define EMULATOR_BENCH_BENCH_FILE_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chip_facts.h"
#include "d2xx_types.h"

namespace emulator {

// Faults of the emulated chip.
struct chip_faults {
    bool busy = false;          // another program holds its interface
    bool stall_reads = false;   // EEPROM read requests stall
    bool stall_writes = false;  // EEPROM write and erase requests stall
    // The cable is pulled once this many EEPROM writes have been made since
    // the process started: a torn write.
    std::optional<unsigned> pull_cable_after_writes;
};

// What the stand-in answers instead of doing an operation.
struct standin_failures {
    std::optional<FT_STATUS> detail;  // FT_GetDeviceInfoDetail
    std::optional<FT_STATUS> open;
    std::optional<FT_STATUS> ee_read;
    std::optional<FT_STATUS> ee_program;
    std::optional<FT_STATUS> close;
    std::optional<FT_STATUS> ua_size;   // FT_EE_UASize
    std::optional<FT_STATUS> ua_read;   // FT_EE_UARead
    std::optional<FT_STATUS> ua_write;  // FT_EE_UAWrite
};

// The largest user area the device file gives: a 93C66's whole 512 bytes.
constexpr std::size_t MAX_USER_AREA_BYTES = 512;

struct bench_device {
    std::string name;  // unique on the bench; "device N" unless given
    chip_kind chip = chip_kind::FT232H;
    program_record record;  // the chip's defaults unless given
    // The EEPROM user area: for the stand-in, what FT_EE_UASize and
    // FT_EE_UARead report; for an emulated FT232H, what the bench tool has the
    // vendor's FT_EE_UAWrite write at the factory. Empty unless given.
    std::vector<UCHAR> user_area;

    // The emulated chip.
    std::string eeprom_path;  // resolved against the device file's folder
    chip_faults faults;

    // The stand-in.
    standin_failures fail;
    bool unterminated_strings = false;  // serial and description filled to the brim, no NUL
    std::array<bool, RECORD_STRINGS> null_strings{};  // pointers FT_EE_Read sets to null
    std::optional<DWORD> user_area_size;  // FT_EE_UASize's answer instead of the user area's size
    // FT_EE_UARead's count instead of the bytes it copied: fewer than asked
    // copies only that many (a short read), more copies what was asked.
    std::optional<DWORD> user_area_bytes_read;
};

struct bench_file {
    // The stand-in's device list call.
    std::optional<FT_STATUS> list_status;
    std::optional<DWORD> list_count;
    std::vector<bench_device> devices;
};

enum class bench_reader { EMULATED_CHIP, STANDIN };

// Parses the text of a device file. `path` names it in messages and locates
// the files it names. On failure returns false with `error` set to
// "<path>:<line>: <what is wrong>".
bool parse_bench_file(const std::string &text, const std::string &path, bench_reader reader,
                      bench_file &bench, std::string &error);

// Reads and parses the file at `path`.
bool read_bench_file(const std::string &path, bench_reader reader, bench_file &bench,
                     std::string &error);

}  // namespace emulator

#endif

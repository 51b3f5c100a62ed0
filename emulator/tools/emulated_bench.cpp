// emulated_bench: the hands on the emulated bench.
//
//   emulated_bench power-cycle DEVICE_FILE     every chip powered up again
//   emulated_bench factory-reset DEVICE_FILE   each FT232H erased and programmed
//                                              from its record (and its user area,
//                                              when given) by the vendor's driver
//                                              code, then a power cycle
//   emulated_bench show DEVICE_FILE            what each chip presents, and its EEPROM
//   emulated_bench read DEVICE_FILE CHIP       the record the vendor's FT_EE_Read
//                                              makes of CHIP's EEPROM, as TOML
//   emulated_bench read-user-area DEVICE_FILE CHIP
//                                              the user area the vendor's
//                                              FT_EE_UARead reads, in hex
//
// Programming and reading go through the vendor's own code (libftd2xx over
// the emulated chip, loaded only then, under umockdev's preload), so the
// images are the vendor's, not ours. Its libusb finds the bus when the
// library is loaded, so the bench it sees is laid out first: a private
// device file naming just the chips concerned.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <toml++/toml.h>

#include "chip_bench.h"
#include "d2xx_types.h"
#include "file_io.h"
#include "program_data_fields.h"
#include "vendor_d2xx.h"

namespace {

using emulator::chip_bench;
using emulator::emulated_chip;
using emulator::vendor_d2xx;

int usage()
{
    std::fprintf(stderr, "usage: emulated_bench power-cycle DEVICE_FILE\n"
                         "       emulated_bench factory-reset DEVICE_FILE\n"
                         "       emulated_bench show DEVICE_FILE\n"
                         "       emulated_bench read DEVICE_FILE CHIP\n"
                         "       emulated_bench read-user-area DEVICE_FILE CHIP\n");
    return 2;
}

int failed(const std::string &what)
{
    std::fprintf(stderr, "emulated_bench: %s\n", what.c_str());
    return 1;
}

std::string toml_text(const toml::table &table)
{
    std::ostringstream text;
    text << table << "\n";
    return text.str();
}

// Loads the vendor's library over a bench holding only `chips`, in that order.
bool load_vendor_d2xx(const std::vector<const emulated_chip *> &chips, vendor_d2xx &d2xx,
                      std::string &error)
{
    char folder[] = "/tmp/emulated_bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = "cannot make a private folder";
        return false;
    }
    toml::array devices;
    for (const emulated_chip *chip : chips) {
        devices.push_back(
            toml::table{{"name", chip->device().name}, {"eeprom", chip->device().eeprom_path}});
    }
    const std::string text = toml_text(toml::table{{"device", std::move(devices)}});
    const std::string device_file = std::string(folder) + "/bench.toml";
    if (!emulator::replace_file_atomically(device_file, text)) {
        error = "cannot write " + device_file;
        return false;
    }
    const bool loaded =
        emulator::load_vendor_library(VENDOR_D2XX_LIBRARY, device_file, d2xx, error);
    // The bench is laid out; the private copy is no longer needed.
    std::remove(device_file.c_str());
    std::remove((device_file + ".state").c_str());
    rmdir(folder);
    return loaded;
}

struct record_buffers {
    char strings[emulator::RECORD_STRINGS][EEPROM_STRING_SIZE]{};
};

void prepare(FT_PROGRAM_DATA &data, record_buffers &buffers)
{
    data.Signature1 = 0x00000000;
    data.Signature2 = 0xFFFFFFFF;
    data.Version = 5;
    data.Manufacturer = buffers.strings[emulator::MANUFACTURER];
    data.ManufacturerId = buffers.strings[emulator::MANUFACTURER_ID];
    data.Description = buffers.strings[emulator::DESCRIPTION];
    data.SerialNumber = buffers.strings[emulator::SERIAL_NUMBER];
}

bool load(const char *device_file, chip_bench &bench)
{
    // Absolute, so that the private bench finds the same EEPROM files.
    char *absolute = realpath(device_file, nullptr);
    std::string error;
    const bool loaded = bench.load(absolute != nullptr ? absolute : device_file, error);
    std::free(absolute);
    if (loaded) {
        return true;
    }
    failed(error);
    return false;
}

std::vector<const emulated_chip *> ft232h_chips(chip_bench &bench)
{
    std::vector<const emulated_chip *> chips;
    for (const auto &chip : bench.chips()) {
        if (chip->device().chip == emulator::chip_kind::FT232H) {
            chips.push_back(chip.get());
        }
    }
    return chips;
}

// The device file's user area, written by the vendor's FT_EE_UAWrite after
// the program, as an instrument maker would. Returns what went wrong, if anything.
std::string write_user_area(const vendor_d2xx &d2xx, FT_HANDLE handle,
                            const std::vector<UCHAR> &user_area)
{
    if (user_area.empty()) {
        return "";
    }
    DWORD size = 0;
    FT_STATUS status = d2xx.FT_EE_UASize(handle, &size);
    if (status != FT_OK) {
        return "the vendor's FT_EE_UASize failed (status " + std::to_string(status) + ")";
    }
    if (user_area.size() > size) {
        return "its user area holds " + std::to_string(user_area.size())
               + " bytes; the vendor's code has room for " + std::to_string(size);
    }
    std::vector<UCHAR> bytes = user_area;
    status = d2xx.FT_EE_UAWrite(handle, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (status != FT_OK) {
        return "the vendor's FT_EE_UAWrite failed (status " + std::to_string(status) + ")";
    }
    return "";
}

// The device's record programmed, and its user area written, by the vendor's
// code into the chip it lists at `index`. Returns what went wrong, if anything.
std::string program_at_factory(const vendor_d2xx &d2xx, std::size_t index,
                               const emulator::bench_device &device)
{
    FT_PROGRAM_DATA data = device.record.numbers;
    record_buffers buffers;
    prepare(data, buffers);
    for (int s = 0; s < emulator::RECORD_STRINGS; ++s) {
        std::snprintf(buffers.strings[s], sizeof buffers.strings[s], "%s",
                      device.record.strings[static_cast<std::size_t>(s)].c_str());
    }
    FT_HANDLE handle = nullptr;
    FT_STATUS status = d2xx.FT_Open(static_cast<int>(index), &handle);
    std::string problem;
    if (status == FT_OK) {
        status = d2xx.FT_EE_Program(handle, &data);
        if (status == FT_OK) {
            problem = write_user_area(d2xx, handle, device.user_area);
        }
        d2xx.FT_Close(handle);
    }
    if (status != FT_OK) {
        return "the vendor's code could not program " + device.name + " (status "
               + std::to_string(status) + ")";
    }
    return problem.empty() ? "" : device.name + ": " + problem;
}

int power_cycle(chip_bench &bench)
{
    std::string error;
    return bench.power_cycle(error) ? 0 : failed(error);
}

int factory_reset(const char *device_file)
{
    chip_bench bench;
    if (!load(device_file, bench)) {
        return 1;
    }
    const std::vector<const emulated_chip *> chips = ft232h_chips(bench);
    for (const emulated_chip *chip : chips) {
        if (!emulator::save_eeprom(chip->device().eeprom_path, emulator::blank_eeprom())) {
            return failed("cannot erase " + chip->device().eeprom_path);
        }
    }
    if (!chips.empty()) {
        // Blank, every chip presents the FTDI default IDs, which the vendor's
        // code lists without being told of them; the list is in bench order.
        vendor_d2xx d2xx{};
        std::string error;
        if (!load_vendor_d2xx(chips, d2xx, error)) {
            return failed(error);
        }
        DWORD count = 0;
        if (d2xx.FT_CreateDeviceInfoList(&count) != FT_OK || count != chips.size()) {
            return failed("the vendor's code does not list the blank chips");
        }
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const std::string problem = program_at_factory(d2xx, i, chips[i]->device());
            if (!problem.empty()) {
                return failed(problem);
            }
            std::printf("%s: programmed from its record by the vendor's code\n",
                        chips[i]->device().name.c_str());
        }
    }
    chip_bench programmed;
    return load(device_file, programmed) ? power_cycle(programmed) : 1;
}

void print_identity(const emulator::usb_identity &identity)
{
    std::printf(R"(  presents %04X:%04X, manufacturer "%s", product "%s", )", identity.vendor_id,
                identity.product_id, identity.manufacturer.c_str(), identity.product.c_str());
    if (identity.has_serial) {
        std::printf("serial \"%s\"\n", identity.serial.c_str());
    } else {
        std::printf("no serial number\n");
    }
}

int show(chip_bench &bench)
{
    for (const auto &chip : bench.chips()) {
        const emulator::bench_device &device = chip->device();
        std::printf("%s: %s, cable %s\n", device.name.c_str(), emulator::facts_of(device.chip).name,
                    chip->connected() ? "in" : "pulled out");
        print_identity(chip->identity());
        if (device.eeprom_path.empty()) {
            continue;
        }
        const emulator::eeprom_words &words = chip->eeprom();
        const bool sound = words[emulator::EEPROM_WORDS - 1] == emulator::eeprom_checksum(words);
        std::printf("  EEPROM %s (checksum %s); at the next power-up it presents\n",
                    device.eeprom_path.c_str(), sound ? "valid" : "wrong or blank");
        print_identity(emulator::ft232h_power_up(words));
        for (int row = 0; row < emulator::EEPROM_WORDS; row += 8) {
            std::printf("    %02X:", 2 * row);
            for (int i = row; i < row + 8; ++i) {
                std::printf(" %02X %02X", words[static_cast<std::size_t>(i)] & 0xFFU,
                            words[static_cast<std::size_t>(i)] >> 8U);
            }
            std::printf("\n");
        }
    }
    return 0;
}

// The record as TOML, its fields by their names, the numbers in hex.
void print_record(const FT_PROGRAM_DATA &data)
{
    toml::table record;
    const auto number = [&record](const char *name, unsigned long value) {
        toml::value<std::int64_t> hex(static_cast<std::int64_t>(value));
        hex.flags(toml::value_flags::format_as_hexadecimal);
        record.insert(name, std::move(hex));
    };
#define EMULATOR_PRINT_DWORD(name) number(#name, data.name);
#define EMULATOR_PRINT_WORD(name) number(#name, data.name);
#define EMULATOR_PRINT_UCHAR(name) number(#name, data.name);
#define EMULATOR_PRINT_STRING(name) record.insert(#name, std::string(data.name));
#define EMULATOR_PRINT_FIELD(kind, name) EMULATOR_PRINT_##kind(name)
    PROGRAM_DATA_FIELDS(EMULATOR_PRINT_FIELD)
#undef EMULATOR_PRINT_FIELD
#undef EMULATOR_PRINT_STRING
#undef EMULATOR_PRINT_UCHAR
#undef EMULATOR_PRINT_WORD
#undef EMULATOR_PRINT_DWORD
    std::fputs(toml_text(record).c_str(), stdout);
}

// Opens the FT232H named `name` through the vendor's code, over a private
// bench that powers it up from its EEPROM as it is now.
bool open_chip(const char *device_file, const std::string &name, vendor_d2xx &d2xx,
               FT_HANDLE &handle)
{
    chip_bench bench;
    if (!load(device_file, bench)) {
        return false;
    }
    const emulated_chip *wanted = nullptr;
    for (const emulated_chip *chip : ft232h_chips(bench)) {
        if (chip->device().name == name) {
            wanted = chip;
        }
    }
    if (wanted == nullptr) {
        failed("no FT232H named '" + name + "' on the bench");
        return false;
    }
    std::string error;
    if (!load_vendor_d2xx({wanted}, d2xx, error)) {
        failed(error);
        return false;
    }
    const emulator::usb_identity identity = emulator::ft232h_power_up(wanted->eeprom());
    d2xx.FT_SetVIDPID(identity.vendor_id, identity.product_id);
    DWORD count = 0;
    FT_STATUS status = d2xx.FT_CreateDeviceInfoList(&count);
    if (status == FT_OK) {
        status = d2xx.FT_Open(0, &handle);
    }
    if (status != FT_OK) {
        failed("the vendor's code could not open " + name + " (status " + std::to_string(status)
               + ")");
        return false;
    }
    return true;
}

int read(const char *device_file, const std::string &name)
{
    vendor_d2xx d2xx{};
    FT_HANDLE handle = nullptr;
    if (!open_chip(device_file, name, d2xx, handle)) {
        return 1;
    }
    FT_PROGRAM_DATA data{};
    record_buffers buffers;
    prepare(data, buffers);
    const FT_STATUS status = d2xx.FT_EE_Read(handle, &data);
    d2xx.FT_Close(handle);
    if (status != FT_OK) {
        return failed("the vendor's code could not read " + name + " (status "
                      + std::to_string(status) + ")");
    }
    print_record(data);
    return 0;
}

// What the vendor's FT_EE_UARead reads of the size its FT_EE_UASize reports:
// the bytes in hex, 16 to a row.
int read_user_area(const char *device_file, const std::string &name)
{
    vendor_d2xx d2xx{};
    FT_HANDLE handle = nullptr;
    if (!open_chip(device_file, name, d2xx, handle)) {
        return 1;
    }
    DWORD size = 0;
    DWORD bytes_read = 0;
    std::vector<UCHAR> bytes;
    FT_STATUS status = d2xx.FT_EE_UASize(handle, &size);
    if (status == FT_OK) {
        bytes.resize(size);
        status = d2xx.FT_EE_UARead(handle, bytes.data(), size, &bytes_read);
    }
    d2xx.FT_Close(handle);
    if (status != FT_OK) {
        return failed("the vendor's code could not read " + name + "'s user area (status "
                      + std::to_string(status) + ")");
    }
    const DWORD shown = std::min(bytes_read, size);
    for (DWORD i = 0; i < shown; ++i) {
        std::printf(i % 16 == 15 || i + 1 == shown ? "%02X\n" : "%02X ", bytes[i]);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "factory-reset" && argc == 3) {
        return factory_reset(argv[2]);
    }
    if (command == "read" && argc == 4) {
        return read(argv[2], argv[3]);
    }
    if (command == "read-user-area" && argc == 4) {
        return read_user_area(argv[2], argv[3]);
    }
    if ((command == "power-cycle" || command == "show") && argc == 3) {
        chip_bench bench;
        if (!load(argv[2], bench)) {
            return 1;
        }
        return command == "show" ? show(bench) : power_cycle(bench);
    }
    return usage();
}

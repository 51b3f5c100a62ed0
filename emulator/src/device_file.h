// The device file: which emulated devices are connected, in driver order, and
// which failures to inject. A small INI-like text format, read by a strict
// hand-written parser (README.md describes it).
#ifndef EMULATOR_DEVICE_FILE_H
#define EMULATOR_DEVICE_FILE_H

#include <optional>
#include <string>
#include <vector>

#include "d2xx_types.h"
#include "ft232h_image.h"

namespace emulator {

// Statuses to return instead of doing the operation, per device.
struct InjectedFailures {
    std::optional<FT_STATUS> getDeviceInfoDetail;
    std::optional<FT_STATUS> open;
    std::optional<FT_STATUS> eeRead;
    std::optional<FT_STATUS> eeProgram;
    std::optional<FT_STATUS> close;
};

struct DeviceEntry {
    DWORD type = 8;  // FT232H
    std::optional<DWORD> flags;
    std::optional<DWORD> locationId;
    // Without an image the file says what the device reports; with one the
    // image does, as a real chip's EEPROM does.
    std::optional<DWORD> id;
    std::string serialNumber;
    std::string description;
    std::string manufacturerId = "FT";  // has no descriptor in the image
    std::string eepromPath;             // resolved; empty: no EEPROM fitted
    Ft232hImage eeprom{};
    bool unterminatedStrings = false;  // hostile driver: fill buffers with no NUL
    InjectedFailures failures;
};

struct ListSettings {
    FT_STATUS createListStatus = FT_OK;
    std::optional<DWORD> reportedCount;  // a count other than the device number
};

struct DeviceFile {
    ListSettings list;
    std::vector<DeviceEntry> devices;
};

// Parses the text of a device file. `path` names it in messages and locates
// the image files it names. On failure returns false with `error` set to
// "<path>:<line>: <what is wrong>".
bool parseDeviceFile(const std::string &text, const std::string &path, DeviceFile &file,
                     std::string &error);

}  // namespace emulator

#endif

// The emulated driver: the devices of one device file and the state a real
// driver keeps per process (the device list, open handles, the vendor and
// product ID filter). The exported C functions forward to one process-wide
// instance; tests make their own.
#ifndef EMULATOR_EMULATED_DRIVER_H
#define EMULATOR_EMULATED_DRIVER_H

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_trace.h"
#include "d2xx_types.h"
#include "device_file.h"

namespace emulator {

struct DriverOptions {
    std::string devicesPath;  // empty: no devices connected
    std::string tracePath;    // empty: no trace
    // Linux and macOS drivers list only the vendor's default IDs plus the
    // pair named by FT_SetVIDPID; on Windows the installed driver decides.
#if defined(_WIN32)
    bool filterByVendorAndProduct = false;
#else
    bool filterByVendorAndProduct = true;
#endif
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
};

class EmulatedDriver {
public:
    explicit EmulatedDriver(DriverOptions options);
    EmulatedDriver(const EmulatedDriver &) = delete;
    EmulatedDriver &operator=(const EmulatedDriver &) = delete;

    FT_STATUS setVidPid(DWORD vendorId, DWORD productId);
    FT_STATUS createDeviceInfoList(DWORD *count);
    FT_STATUS getDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id,
                                  DWORD *locationId, void *serialNumber, void *description,
                                  FT_HANDLE *handle);
    FT_STATUS open(int index, FT_HANDLE *handle);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS eeRead(FT_HANDLE handle, FT_PROGRAM_DATA *data);
    FT_STATUS eeProgram(FT_HANDLE handle, FT_PROGRAM_DATA *data);

private:
    // What the device showed the host when it was plugged in: the EEPROM is
    // read at power-up only, so a program takes effect at the next process.
    struct Device {
        DeviceEntry entry;
        DWORD id = 0;
        DWORD flags = 0;
        DWORD locationId = 0;
        std::string serialNumber;
        std::string description;
        bool isOpen = false;
    };

    struct DeviceDetail {
        DWORD flags, type, id, locationId;
        std::string serialNumber, description;
        FT_HANDLE handle;
    };

    bool loadDevices();
    void buildList();
    bool isListed(const Device &device) const;
    Device *openDevice(FT_HANDLE handle) const;
    FT_STATUS detail(DWORD index, DeviceDetail &detail) const;
    FT_STATUS openAt(int index, FT_HANDLE *handle);
    FT_STATUS closeHandle(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, FT_PROGRAM_DATA *data);
    FT_STATUS program(FT_HANDLE handle, const FT_PROGRAM_DATA *data, std::string &generatedSerial);

    DriverOptions options_;
    CallTrace trace_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    ListSettings listSettings_;
    std::vector<std::unique_ptr<Device>> devices_;  // stable addresses: they are the handles
    std::vector<Device *> listed_;
    bool listCreated_ = false;
    std::optional<std::pair<DWORD, DWORD>> extraVendorProduct_;
};

}  // namespace emulator

#endif

// Test doubles for the two seams: a driver port that answers from a script
// and records every call, and a console that captures text and counts waits.
// Both write into one shared log, so tests see the order of pauses and calls.
#ifndef TESTS_UNIT_SCRIPTED_PORT_H
#define TESTS_UNIT_SCRIPTED_PORT_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "driver/ftdi_port.h"

struct scripted_device {
    DWORD id = 0;
    std::string serial;       // copied into the 16-byte buffer, terminated
    std::string description;  // copied into the 64-byte buffer, terminated
    FT_STATUS detail_status = FT_OK;
    bool unterminated = false;  // fill both buffers to the brim, no NUL, as a faulty driver might
};

class scripted_port final : public ftdi_port {
public:
    explicit scripted_port(std::vector<std::string> &log) : log_(log) {}

    // The script.
    FT_STATUS list_status = FT_OK;
    DWORD list_count_override = 0;  // reported count when non-zero, else devices.size()
    std::vector<scripted_device> devices;
    FT_STATUS open_status = FT_OK;
    FT_STATUS read_status = FT_OK;
    FT_STATUS program_status = FT_OK;
    FT_STATUS close_status = FT_OK;
    // What FT_EE_Read leaves in the record after FT_OK: by default a KR714.
    std::function<void(FT_PROGRAM_DATA &)> fill_record = fill_kr714_record;

    // What was seen.
    FT_PROGRAM_DATA record_as_prepared{};
    FT_PROGRAM_DATA record_as_read{};
    FT_PROGRAM_DATA record_as_programmed{};
    std::string
        strings_as_programmed[4];  // Manufacturer, ManufacturerId, Description, SerialNumber

    static void fill_kr714_record(FT_PROGRAM_DATA &record)
    {
        record.VendorId = 0x0403;
        record.ProductId = 0x7FD0;
        record.MaxPower = 90;
        record.Cbus0H = 7;
        std::strcpy(record.Manufacturer, "VORTALEX");
        std::strcpy(record.ManufacturerId, "VX");
        std::strcpy(record.Description, "KR714 Spectrometer");
        std::strcpy(record.SerialNumber, "VX7140425");
    }

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        log_.push_back("FT_CreateDeviceInfoList(count=" + std::to_string(*lpdwNumDevs) + ")");
        *lpdwNumDevs =
            list_count_override != 0 ? list_count_override : static_cast<DWORD>(devices.size());
        return list_status;
    }

    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle) override
    {
        log_.push_back("FT_GetDeviceInfoDetail(" + std::to_string(dwIndex) + ")");
        if (dwIndex >= devices.size()) {
            return FT_DEVICE_NOT_FOUND;
        }
        const scripted_device &device = devices[dwIndex];
        if (device.detail_status != FT_OK) {
            return device.detail_status;
        }
        *lpdwFlags = 2;
        *lpdwType = 8;
        *lpdwID = device.id;
        *lpdwLocId = 0x21;
        if (device.unterminated) {
            std::memset(lpSerialNumber, 'S', DEVICE_SERIAL_SIZE);
            std::memset(lpDescription, 'D', DEVICE_DESCRIPTION_SIZE);
        } else {
            std::snprintf(static_cast<char *>(lpSerialNumber), DEVICE_SERIAL_SIZE, "%s",
                          device.serial.c_str());
            std::snprintf(static_cast<char *>(lpDescription), DEVICE_DESCRIPTION_SIZE, "%s",
                          device.description.c_str());
        }
        *pftHandle = nullptr;
        return FT_OK;
    }

    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) override
    {
        log_.push_back("FT_Open(" + std::to_string(deviceNumber) + ")");
        if (open_status != FT_OK) {
            return open_status;
        }
        *pHandle = &handle_target_;
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE ftHandle) override
    {
        log_.push_back("FT_Close(" + handle_name(ftHandle) + ")");
        return close_status;
    }

    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        log_.push_back("FT_EE_Read(" + handle_name(ftHandle) + ")");
        record_as_prepared = *pData;
        if (read_status != FT_OK) {
            return read_status;
        }
        fill_record(*pData);
        record_as_read = *pData;
        return FT_OK;
    }

    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        log_.push_back("FT_EE_Program(" + handle_name(ftHandle) + ")");
        record_as_programmed = *pData;
        const char *strings[4] = {pData->Manufacturer, pData->ManufacturerId, pData->Description,
                                  pData->SerialNumber};
        for (int i = 0; i < 4; ++i) {
            strings_as_programmed[i] = strings[i] != nullptr ? strings[i] : "<null>";
        }
        return program_status;
    }

private:
    std::string handle_name(FT_HANDLE handle) const
    {
        return handle == &handle_target_ ? "handle" : "foreign handle";
    }

    std::vector<std::string> &log_;
    int handle_target_ = 0;
};

// A pointer as the dump shows it, rendered independently of the utility.
inline std::string pointer_digits(const void *pointer)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return digits;
}

class recording_console final : public console {
public:
    explicit recording_console(std::vector<std::string> &log) : log_(log) {}

    std::string text;

    void print(const char *format, va_list args) override
    {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        text += line;
    }

    void wait_for_key() override
    {
        log_.push_back("wait_for_key");
        text += "<key>";
    }

private:
    std::vector<std::string> &log_;
};

#endif

// The benchmark's baseline: the driver calls of a complete update, in the
// utility's order and with the same buffers, and nothing else (no console, no
// pauses, no output). What pid_update costs beyond this is the utility's own.
#include "driver/d2xx_api.h"
#include "product_ids.h"

int main()
{
    FT_SetVIDPID(FTDI_VENDOR_ID, TARGET_PID);
    DWORD count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK) {
        return 1;
    }
    int target = -1;
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0;
        DWORD type = 0;
        DWORD id = 0;
        DWORD location = 0;
        char serial[DEVICE_SERIAL_SIZE];
        char description[DEVICE_DESCRIPTION_SIZE];
        FT_HANDLE handle = nullptr;
        if (FT_GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial, description,
                                   &handle)
                == FT_OK
            && (id & 0xFFFFU) == TARGET_PID) {
            target = static_cast<int>(index);
        }
    }
    if (target < 0) {
        return 1;
    }

    FT_HANDLE handle = nullptr;
    if (FT_Open(target, &handle) != FT_OK) {
        return 1;
    }
    char manufacturer[EEPROM_STRING_SIZE] = {};
    char manufacturer_id[EEPROM_STRING_SIZE] = {};
    char description[EEPROM_STRING_SIZE] = {};
    char serial[EEPROM_STRING_SIZE] = {};
    FT_PROGRAM_DATA record{};
    record.Signature1 = 0x00000000;
    record.Signature2 = 0xFFFFFFFF;
    record.Version = PROGRAM_DATA_VERSION;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturer_id;
    record.Description = description;
    record.SerialNumber = serial;
    FT_STATUS status = FT_EE_Read(handle, &record);
    if (status == FT_OK) {
        record.ProductId = NEW_PID;
        status = FT_EE_Program(handle, &record);
    }
    FT_Close(handle);
    return status == FT_OK ? 0 : 1;
}

#include "rewrite_product_id.h"

#include <cstdint>

#include "../product_ids.h"
#include "eeprom_dump.h"

namespace {

// Statuses are unsigned, but shown signed: a top-bit status prints negative.
int as_signed(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

struct eeprom_strings {
    char manufacturer[EEPROM_STRING_SIZE];
    char manufacturer_id[EEPROM_STRING_SIZE];
    char description[EEPROM_STRING_SIZE];
    char serial_number[EEPROM_STRING_SIZE];
};

void prepare_record(FT_PROGRAM_DATA &record, eeprom_strings &strings)
{
    record = FT_PROGRAM_DATA{};
    record.Signature1 = 0x00000000;
    record.Signature2 = 0xFFFFFFFF;
    record.Version = PROGRAM_DATA_VERSION;
    record.Manufacturer = strings.manufacturer;
    record.ManufacturerId = strings.manufacturer_id;
    record.Description = strings.description;
    record.SerialNumber = strings.serial_number;
}

// Reads the user area into `area`. Prints why and returns false when it
// cannot be read whole, since it could then not be kept.
bool read_user_area(ftdi_port &port, FT_HANDLE handle, user_area &area, console &out)
{
    area.size = 0;
    DWORD size = 0;
    FT_STATUS status = port.FT_EE_UASize(handle, &size);
    if (status != FT_OK) {
        console_printf(out, "EEPROM user area size failed (status %d)\n", as_signed(status));
        return false;
    }
    if (size > USER_AREA_MAX_SIZE) {
        console_printf(out, "EEPROM user area too large (%u bytes)\n", static_cast<unsigned>(size));
        return false;
    }
    if (size == 0) {
        return true;
    }
    DWORD bytes_read = 0;
    status = port.FT_EE_UARead(handle, area.bytes, size, &bytes_read);
    if (status != FT_OK) {
        console_printf(out, "EEPROM user area read failed (status %d)\n", as_signed(status));
        return false;
    }
    if (bytes_read > size) {  // more than it was given room for: nothing it says can be trusted
        console_printf(out, "EEPROM user area too large (%u bytes)\n",
                       static_cast<unsigned>(bytes_read));
        return false;
    }
    area.size = bytes_read;
    return true;
}

}  // namespace

int rewrite_product_id(ftdi_port &port, std::uint32_t index, console &out)
{
    console_printf(out, "Updating ...\n");
    FT_HANDLE handle = nullptr;
    FT_STATUS status = port.FT_Open(static_cast<int>(index), &handle);
    if (status != FT_OK) {
        console_printf(out, "Failed to open device (status %d)\n", as_signed(status));
        return 1;
    }
    console_printf(out, "Device opened successfully\n");

    FT_PROGRAM_DATA record;
    eeprom_strings strings{};
    prepare_record(record, strings);
    status = port.FT_EE_Read(handle, &record);
    if (status != FT_OK) {
        console_printf(out, "EEPROM read failed (status %d)\n", as_signed(status));
        port.FT_Close(handle);
        return 1;
    }
    user_area area;
    if (!read_user_area(port, handle, area, out)) {
        port.FT_Close(handle);
        return 1;  // nothing programmed: the user area could not be kept
    }
    console_printf(out, "EEPROM read successfully\n");
    print_eeprom_dump(out, record, area);

    record.ProductId = NEW_PID;
    status = port.FT_EE_Program(handle, &record);
    if (status != FT_OK) {
        console_printf(out, "EEPROM program failed (status %d)\n", as_signed(status));
    } else if (holds_data(area)
               && (status = port.FT_EE_UAWrite(handle, area.bytes, area.size)) != FT_OK) {
        // The product ID is programmed; the user area may be lost or torn.
        console_printf(out, "EEPROM user area write failed (status %d)\n", as_signed(status));
    } else {
        console_printf(out, "PID successfully updated to 0x%04X\n",
                       static_cast<unsigned>(record.ProductId));
        console_printf(out, "You can now power cycle the KR714 device and install use it with "
                            "latest FTDI driver...\n");
        console_printf(out, "supporting CORE isolation\n");
    }
    console_printf(out, "Done\n");
    port.FT_Close(handle);
    return status == FT_OK ? 0 : 1;
}

#include "rewrite_product_id.h"

#include <cstdint>

#include "product_ids.h"

namespace {

// Statuses are unsigned, but shown signed: a top-bit status prints negative.
int as_signed(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// "%p" differs between C libraries ("0x..." on glibc, "(nil)" for null), so
// pointers are rendered here: sixteen upper-case hex digits, no prefix.
struct pointer_text {
    char digits[17];
};

pointer_text format_pointer(const void *pointer)
{
    auto value = reinterpret_cast<std::uintptr_t>(pointer);
    pointer_text text{};
    for (int position = 15; position >= 0; --position) {
        text.digits[position] = "0123456789ABCDEF"[value & 0xFU];
        value >>= 4;
    }
    return text;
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

// The user area as read: FT_EE_Program clears it, so a user area that holds
// data is written back after the program call.
struct user_area {
    UCHAR bytes[USER_AREA_MAX_SIZE];
    DWORD size;  // the bytes the read returned
};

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

// A user area of all 0x00 (as FT_EE_Program leaves it) or all 0xFF (a blank
// part) holds nothing to keep.
bool holds_data(const user_area &area)
{
    for (DWORD i = 0; i < area.size; ++i) {
        if (area.bytes[i] != area.bytes[0] || (area.bytes[0] != 0x00 && area.bytes[0] != 0xFF)) {
            return true;
        }
    }
    return false;
}

constexpr DWORD BYTES_PER_ROW = 16;

// How many of the user area's bytes print as rows, and the `fill` the rest
// are. A user area that ends in 0x00 or 0xFF prints its rows up to the last
// one holding another byte; the rest is one line, but only when that saves a
// row, i.e. when more than a row's worth is left.
DWORD bytes_in_rows(const user_area &area, UCHAR &fill)
{
    fill = area.bytes[area.size - 1];
    if (fill != 0x00 && fill != 0xFF) {
        return area.size;
    }
    DWORD data_end = area.size;
    while (data_end > 0 && area.bytes[data_end - 1] == fill) {
        --data_end;
    }
    const DWORD rows_end = (data_end + BYTES_PER_ROW - 1) / BYTES_PER_ROW * BYTES_PER_ROW;
    return rows_end + BYTES_PER_ROW < area.size ? rows_end : area.size;
}

// Its size and bytes, 16 to a row: the owner's photo of the dump is then a
// backup of it too. The blank end most user areas have is one line saying
// how many bytes it holds, so that the dump fits a window and the photo
// still accounts for every byte.
void print_user_area(console &out, const user_area &area)
{
    console_printf(out, "  UserArea: %u bytes\n", static_cast<unsigned>(area.size));
    UCHAR fill = 0;
    const DWORD in_rows = bytes_in_rows(area, fill);
    for (DWORD row = 0; row < in_rows; row += BYTES_PER_ROW) {
        char text[BYTES_PER_ROW * 3 + 1] = {};
        char *end = text;
        for (DWORD i = row; i < in_rows && i < row + BYTES_PER_ROW; ++i) {
            *end++ = ' ';
            *end++ = "0123456789ABCDEF"[area.bytes[i] >> 4U];
            *end++ = "0123456789ABCDEF"[area.bytes[i] & 0xFU];
        }
        console_printf(out, "   %s\n", text);
    }
    if (in_rows < area.size) {
        console_printf(out, "    (%u more bytes, all %02X)\n",
                       static_cast<unsigned>(area.size - in_rows), static_cast<unsigned>(fill));
    }
}

// One dump row for a string field. The precision keeps the read within our
// buffer should the driver leave it unterminated.
void print_string_row(console &out, const char *label, const char *text)
{
    const pointer_text pointer = format_pointer(text);
    console_printf(out, "  %s: \"%.*s\" (Ptr: %s)\n", label,
                   static_cast<int>(EEPROM_STRING_SIZE - 1), text != nullptr ? text : "NULL",
                   pointer.digits);
}

void print_record(console &out, const FT_PROGRAM_DATA &record, const user_area &area)
{
    console_printf(out, "\n--- EEPROM Data After FT_EE_Read ---\n");
    console_printf(out, "  Signature1: 0x%08X (Expected: 0x00000000)\n", record.Signature1);
    console_printf(out, "  Signature2: 0x%08X (Expected: 0xFFFFFFFF)\n", record.Signature2);
    console_printf(out, "  Version: %d (e.g., 0 for original, 2 for FT232R, 5 for FT232H)\n",
                   as_signed(record.Version));
    console_printf(out, "  VendorId: 0x%04X\n", static_cast<unsigned>(record.VendorId));
    console_printf(out, "  ProductId: 0x%04X\n", static_cast<unsigned>(record.ProductId));
    print_string_row(out, "Manufacturer", record.Manufacturer);
    print_string_row(out, "ManufacturerId", record.ManufacturerId);
    print_string_row(out, "Description", record.Description);
    print_string_row(out, "SerialNumber", record.SerialNumber);
    if (holds_data(area)) {
        print_user_area(out, area);
    }
    console_printf(out, "-------------------------------------\n\n");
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
    print_record(out, record, area);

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

"""What the utility prints outside the scenario file's rows (whose screens are
written out in tests/scenarios/outcomes.toml): the banner and the prompt, the
screens of a driver library that cannot be loaded, and the pieces the vendor
tier's outcomes and a row's dump are built from, byte for byte. The owner's
guide is held to the same texts."""

BANNER = (b"** VORTALEX ** \n\n"
          b"\n** KR714 windows 11 compatibility utility ** \n"
          b"Please make sure to run this utility with Core \n"
          b"isolation turned OFF or on a Windows 10 machine\n\n")
PROMPT = b"Press any key to continue...\n"
NO_DEVICES = b"No KR714 devices found\n"
CHECKING = b"Checking device ...\n"
MORE_THAN_ONE = b"More than 1 device is present, please disconnect other devices\n"
NO_MATCH = b"No matching KR714 device with PID 0x7FD0 found\n"
OPENED = b"Updating ...\nDevice opened successfully\n"
SUCCESS_TAIL = (b"PID successfully updated to 0x6014\n"
                b"You can now power cycle the KR714 device and install use it with latest FTDI "
                b"driver...\n"
                b"supporting CORE isolation\n"
                b"Done\n")
NO_DEVICE_RUN = BANNER + PROMPT + NO_DEVICES + PROMPT

# Why the Windows executable could not use FTD2XX.dll; each follows the
# banner and comes before the final prompt.
LIBRARY_NOT_FOUND = (b"FTD2XX.dll was not found in the Windows system folder.\n"
                     b"Install the instrument's FTDI driver, then run this utility again.\n")
LIBRARY_NOT_64_BIT = (b"FTD2XX.dll in the Windows system folder is not a 64-bit library.\n"
                      b"Reinstall the FTDI driver with its 64-bit installer.\n")
LIBRARY_TOO_OLD = (b"FTD2XX.dll is too old: it lacks a function this utility needs.\n"
                   b"Install a newer FTDI driver, then run this utility again.\n")
# On a PC with an ARM processor, whatever the loader said. No run under Wine
# shows it (Wine reports the x64 processor it runs on): the unit table of
# driver_not_loaded_test.cpp holds the utility to the same text.
LIBRARY_ON_ARM_PC = (b"FTD2XX.dll cannot be used on this PC: it has an ARM processor.\n"
                     b"Update the KR714 on a PC with an Intel or AMD processor.\n")


def library_not_loaded(error):
    return (f"FTD2XX.dll could not be loaded (error {error}).\n"
            f"Reinstall the instrument's FTDI driver.\n").encode()


def device_line(index, device_id, serial, description):
    return f"Device {index}: ID=0x{device_id:08X}, Serial={serial}, Desc={description}\n".encode()


def read_failed(status):
    return OPENED + f"EEPROM read failed (status {status})\n".encode()


def program_failed(status):
    return f"EEPROM program failed (status {status})\nDone\n".encode()


def ua_write_failed(status):
    return f"EEPROM user area write failed (status {status})\nDone\n".encode()


def user_area_rows(data):
    """The dump's rows for a user area that holds data: its size, then its
    bytes in hex, 16 to a row, up to the 0x00 or 0xFF it ends in when more
    than a row of that follows the last row holding data; then one line for
    those bytes."""
    fill = data[-1]
    data_end = len(data.rstrip(bytes([fill]))) if fill in (0x00, 0xFF) else len(data)
    rows_end = -(-data_end // 16) * 16
    in_rows = rows_end if len(data) - rows_end > 16 else len(data)
    rows = f"  UserArea: {len(data)} bytes\n"
    for start in range(0, in_rows, 16):
        rows += "    " + " ".join(f"{byte:02X}" for byte in data[start:min(start + 16, in_rows)])
        rows += "\n"
    if in_rows < len(data):
        rows += f"    ({len(data) - in_rows} more bytes, all {fill:02X})\n"
    return rows.encode()


def _signed(value):
    """A DWORD as the dump prints it, a signed number."""
    return value - (1 << 32) if value >= 1 << 31 else value


def dump(record, pointers, user_area=b""):
    """The dump of a record read: `record` maps field names to values (the
    strings as text), `pointers` the four string fields to the 16-digit
    pointers the read left; `user_area` the user area read, when it holds
    data (a blank one, all 0x00 or all 0xFF, shows no rows)."""
    rows = "".join(f'  {name}: "{record[name]}" (Ptr: {pointers[name]})\n'
                   for name in ("Manufacturer", "ManufacturerId", "Description", "SerialNumber"))
    return (b"EEPROM read successfully\n"
            b"\n--- EEPROM Data After FT_EE_Read ---\n"
            + f"  Signature1: 0x{record.get('Signature1', 0):08X} (Expected: 0x00000000)\n"
              f"  Signature2: 0x{record.get('Signature2', 0xFFFFFFFF):08X} "
              f"(Expected: 0xFFFFFFFF)\n"
              f"  Version: {_signed(record.get('Version', 5))} (e.g., 0 for original, 2 for FT232R, "
              f"5 for FT232H)\n"
              f"  VendorId: 0x{record['VendorId']:04X}\n"
              f"  ProductId: 0x{record['ProductId']:04X}\n".encode()
            + rows.encode()
            + (user_area_rows(user_area) if user_area else b"")
            + b"-------------------------------------\n\n")

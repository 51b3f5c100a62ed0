// What the emulated chips are: the facts that set them apart, and the record
// each holds fresh from the factory.
#ifndef EMULATOR_CHIP_CHIP_FACTS_H
#define EMULATOR_CHIP_CHIP_FACTS_H

#include <array>
#include <cstddef>
#include <string>

#include "d2xx_types.h"

namespace emulator {

enum class chip_kind { FT232H, FT232R, FT2232H };

// What sets the chips apart.
struct chip_facts {
    const char *name;
    const char *description;  // with an empty EEPROM
    chip_kind chip;
    int interfaces;       // one device each in the D2XX list
    WORD product_id;      // with an empty EEPROM
    WORD device_release;  // the device descriptor's bcdDevice
    bool high_speed;      // USB 2.0 high speed: 512-byte bulk packets
};

const chip_facts &facts_of(chip_kind chip);

// The chip called `name` ("FT232H"); false when no chip is.
bool chip_named(const std::string &name, chip_kind &chip);

enum record_string { MANUFACTURER, MANUFACTURER_ID, DESCRIPTION, SERIAL_NUMBER, RECORD_STRINGS };

// FT_PROGRAM_DATA with the four strings as text. The header (signatures,
// version) and the string pointers are the caller's, so they are left zero.
struct program_record {
    FT_PROGRAM_DATA numbers{};
    std::array<std::string, RECORD_STRINGS> strings;
};

// The record of a chip fresh from the factory.
program_record default_record(chip_kind chip);

}  // namespace emulator

#endif

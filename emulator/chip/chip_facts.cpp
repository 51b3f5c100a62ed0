#include "chip_facts.h"

namespace emulator {
namespace {

constexpr chip_facts CHIPS[] = {
    {"FT232H", "Single RS232-HS", chip_kind::FT232H, 1, 0x6014, 0x0900, true},
    {"FT232R", "FT232R USB UART", chip_kind::FT232R, 1, 0x6001, 0x0600, false},
    {"FT2232H", "Dual RS232-HS", chip_kind::FT2232H, 2, 0x6010, 0x0700, true},
};

}  // namespace

const chip_facts &facts_of(chip_kind chip)
{
    for (const chip_facts &facts : CHIPS) {
        if (facts.chip == chip) {
            return facts;
        }
    }
    return CHIPS[0];
}

bool chip_named(const std::string &name, chip_kind &chip)
{
    for (const chip_facts &facts : CHIPS) {
        if (name == facts.name) {
            chip = facts.chip;
            return true;
        }
    }
    return false;
}

program_record default_record(chip_kind chip)
{
    const chip_facts &facts = facts_of(chip);
    program_record record;
    record.numbers.VendorId = 0x0403;
    record.numbers.ProductId = facts.product_id;
    record.numbers.MaxPower = 90;
    record.strings[MANUFACTURER] = "FTDI";
    record.strings[DESCRIPTION] = facts.description;
    return record;
}

}  // namespace emulator

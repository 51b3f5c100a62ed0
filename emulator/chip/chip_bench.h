// The emulated chips of one device file, and what stays true of them between
// processes: each FT232H's EEPROM (its own file, written through word by
// word) and what each chip latched at its last power-up and whether its cable
// is in (the bench's state file, "<device file>.state"). A chip latches its
// identity only at power-up, so a program takes effect at the next power
// cycle, an explicit action on the bench, as on real hardware. Every file is
// replaced atomically.
#ifndef EMULATOR_CHIP_CHIP_BENCH_H
#define EMULATOR_CHIP_CHIP_BENCH_H

#include <memory>
#include <string>
#include <vector>

#include "emulated_chip.h"

namespace emulator {

class chip_bench {
public:
    // Loads the device file and each chip's EEPROM and state. A chip the
    // state file does not know yet is powered up now, as when it is first
    // plugged in.
    bool load(const std::string &device_file, std::string &error);

    // Powers every chip up again: pulled cables are back in and each chip
    // latches what its EEPROM holds now.
    bool power_cycle(std::string &error);

    std::vector<std::unique_ptr<emulated_chip>> &chips() { return chips_; }

    // Writes the state file anew from the chips.
    [[nodiscard]] bool save_state() const;

private:
    std::string state_path_;
    std::vector<std::unique_ptr<emulated_chip>> chips_;  // stable addresses
};

}  // namespace emulator

#endif

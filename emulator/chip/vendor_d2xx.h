// The vendor's D2XX entry points in its libftd2xx.so over the emulated chips,
// loaded at run time over a bench the program chooses (the bench tool, a
// session of the chip tests). The bench is laid out first, as this process's
// test bed, and the library loaded over it.
#ifndef EMULATOR_CHIP_VENDOR_D2XX_H
#define EMULATOR_CHIP_VENDOR_D2XX_H

#include <string>

#include "d2xx_api.h"

namespace emulator {

// Each entry point as the project declares it: FT_SetVIDPID, and the
// operations the utility uses (d2xx_operations.def). (A name in parentheses
// would be no name.)
struct vendor_d2xx {
    decltype(&::FT_SetVIDPID) FT_SetVIDPID;
// NOLINTBEGIN(bugprone-macro-parentheses)
#define D2XX_OPERATION(name, ordinal, parameters, arguments) decltype(&::name) name;
#include "d2xx_operations.def"
    // NOLINTEND(bugprone-macro-parentheses)
};

// Lays out the chips of `device_file` (with the state the bench keeps beside
// it) and loads the library at `path` over them, binding every entry point.
// Once in a process, which keeps the bench until it exits. False, with
// `error`, when it cannot.
bool load_vendor_library(const char *path, const std::string &device_file, vendor_d2xx &d2xx,
                         std::string &error);

}  // namespace emulator

#endif

#include "windows_load_failure.h"

namespace {

// The loader's error codes worth telling the owner apart.
constexpr unsigned long MODULE_NOT_FOUND = 126;  // ERROR_MOD_NOT_FOUND
constexpr unsigned long BAD_EXE_FORMAT = 193;    // ERROR_BAD_EXE_FORMAT

}  // namespace

driver_load_failure windows_load_failure(unsigned long error_code, unsigned short native_machine)
{
    // On an ARM PC this x64 program runs emulated and can load x64 libraries
    // only, and the instrument's driver has none for that PC: whatever the
    // loader says, installing or reinstalling a driver would not help.
    if (native_machine == MACHINE_ARM64) {
        return driver_load_failure::ARM_PROCESSOR;
    }
    switch (error_code) {
    case MODULE_NOT_FOUND:
        return driver_load_failure::NOT_FOUND;
    case BAD_EXE_FORMAT:
        return driver_load_failure::WRONG_ARCHITECTURE;
    default:
        return driver_load_failure::OTHER;
    }
}

// What the utility prints when the driver library cannot be bound: why
// Windows' loader refused FTD2XX.dll, told from its error code and the PC's
// processor, then the banner and the one message for that cause, no pause,
// exit status 1.
#include <string>

#include <gtest/gtest.h>

#include "capture_console.h"
#include "driver/windows_load_failure.h"
#include "event_log.h"
#include "run_update.h"

namespace {

const std::string BANNER = "** VORTALEX ** \n\n"
                           "\n** KR714 windows 11 compatibility utility ** \n"
                           "Please make sure to run this utility with Core \n"
                           "isolation turned OFF or on a Windows 10 machine\n\n";

const char *const NOT_FOUND =
    "FTD2XX.dll was not found in the Windows system folder.\n"
    "Install the instrument's FTDI driver, then run this utility again.\n";
const char *const NOT_64_BIT = "FTD2XX.dll in the Windows system folder is not a 64-bit library.\n"
                               "Reinstall the FTDI driver with its 64-bit installer.\n";
const char *const ARM_PC = "FTD2XX.dll cannot be used on this PC: it has an ARM processor.\n"
                           "Update the KR714 on a PC with an Intel or AMD processor.\n";
const char *const TOO_OLD = "FTD2XX.dll is too old: it lacks a function this utility needs.\n"
                            "Install a newer FTDI driver, then run this utility again.\n";

// The screen of a run that could not bind the library: the banner, then the
// message. Nothing is asked of the console.
std::string screen_of(driver_load_failure failure, unsigned long error_code)
{
    event_log log;
    capture_console out{log};
    EXPECT_EQ(report_driver_not_loaded(out, failure, error_code), 1);
    EXPECT_EQ(log.size(), 0U) << "a pause";
    return out.text();
}

struct load_case {
    const char *name;
    unsigned long error_code;       // GetLastError() after LoadLibraryExW
    unsigned short native_machine;  // IsWow64Process2's, MACHINE_UNKNOWN when it is missing
    driver_load_failure failure;
    std::string message;
};

const load_case LOAD_FAILURES[] = {
    {"not installed, x64", 126, MACHINE_AMD64, driver_load_failure::NOT_FOUND, NOT_FOUND},
    {"not installed, IsWow64Process2 missing", 126, MACHINE_UNKNOWN, driver_load_failure::NOT_FOUND,
     NOT_FOUND},
    {"not installed, ARM64", 126, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR, ARM_PC},
    {"not a 64-bit library, x64", 193, MACHINE_AMD64, driver_load_failure::WRONG_ARCHITECTURE,
     NOT_64_BIT},
    {"not a 64-bit library, IsWow64Process2 missing", 193, MACHINE_UNKNOWN,
     driver_load_failure::WRONG_ARCHITECTURE, NOT_64_BIT},
    {"an ARM64 library on an ARM64 PC", 193, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR,
     ARM_PC},
    {"fails to start, x64", 1114, MACHINE_AMD64, driver_load_failure::OTHER,
     "FTD2XX.dll could not be loaded (error 1114).\nReinstall the instrument's FTDI driver.\n"},
    {"fails to start, ARM64", 1114, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR, ARM_PC},
    {"access denied, IsWow64Process2 missing", 5, MACHINE_UNKNOWN, driver_load_failure::OTHER,
     "FTD2XX.dll could not be loaded (error 5).\nReinstall the instrument's FTDI driver.\n"},
    {"a code with the top bit set, x64", 0xC0000135UL, MACHINE_AMD64, driver_load_failure::OTHER,
     "FTD2XX.dll could not be loaded (error 3221225781).\n"
     "Reinstall the instrument's FTDI driver.\n"},
    // Only ARM64 changes the advice; any other processor Windows names keeps it.
    {"not a 64-bit library, an x86 answer", 193, 0x014C, driver_load_failure::WRONG_ARCHITECTURE,
     NOT_64_BIT},
    {"not installed, a 32-bit ARM answer", 126, 0x01C4, driver_load_failure::NOT_FOUND, NOT_FOUND},
};

TEST(driver_not_loaded, the_loader_s_answer_and_the_processor_decide_the_message)
{
    for (const load_case &c : LOAD_FAILURES) {
        SCOPED_TRACE(c.name);
        const driver_load_failure failure = windows_load_failure(c.error_code, c.native_machine);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(screen_of(failure, c.error_code), BANNER + c.message);
    }
}

// A library that loaded but lacks an operation is too old on any processor:
// the loader is not asked about it, and a code left beside it is not shown.
TEST(driver_not_loaded, a_library_lacking_a_function_is_too_old)
{
    EXPECT_EQ(screen_of(driver_load_failure::TOO_OLD, 0), BANNER + TOO_OLD);
    EXPECT_EQ(screen_of(driver_load_failure::TOO_OLD, 126), BANNER + TOO_OLD);
}

}  // namespace

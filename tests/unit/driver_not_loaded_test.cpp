// What the utility prints when the driver library cannot be bound: the banner
// and the one message for the cause, no pause, exit status 1.
#include <string>

#include <gtest/gtest.h>

#include "capture_console.h"
#include "event_log.h"
#include "run_update.h"

namespace {

const std::string BANNER = "** VORTALEX ** \n\n"
                           "\n** KR714 windows 11 compatibility utility ** \n"
                           "Please make sure to run this utility with Core \n"
                           "isolation turned OFF or on a Windows 10 machine\n\n";

struct not_loaded_case {
    const char *name;
    driver_load_failure failure;
    unsigned long error_code;
    const char *expected_message;
};

const not_loaded_case CASES[] = {
    {"not installed", driver_load_failure::LIBRARY_NOT_LOADED, 126,
     "FTD2XX.dll was not found in the Windows system folder.\n"
     "Install the instrument's FTDI driver, then run this utility again.\n"},
    {"not a 64-bit library", driver_load_failure::LIBRARY_NOT_LOADED, 193,
     "FTD2XX.dll in the Windows system folder is not a 64-bit library.\n"
     "Reinstall the FTDI driver with its 64-bit installer.\n"},
    {"a function missing", driver_load_failure::FUNCTION_MISSING, 0,
     "FTD2XX.dll is too old: it lacks a function this utility needs.\n"
     "Install a newer FTDI driver, then run this utility again.\n"},
    // The cause decides, not a stale code beside it.
    {"a function missing, with a loader code", driver_load_failure::FUNCTION_MISSING, 126,
     "FTD2XX.dll is too old: it lacks a function this utility needs.\n"
     "Install a newer FTDI driver, then run this utility again.\n"},
    {"access denied", driver_load_failure::LIBRARY_NOT_LOADED, 5,
     "FTD2XX.dll could not be loaded (error 5).\n"
     "Reinstall the instrument's FTDI driver.\n"},
    {"a code with the top bit set", driver_load_failure::LIBRARY_NOT_LOADED, 0xC0000135UL,
     "FTD2XX.dll could not be loaded (error 3221225781).\n"
     "Reinstall the instrument's FTDI driver.\n"},
};

TEST(driver_not_loaded, banner_then_one_message_without_a_pause)
{
    for (const not_loaded_case &c : CASES) {
        SCOPED_TRACE(c.name);
        event_log log;
        capture_console out{log};
        EXPECT_EQ(report_driver_not_loaded(out, c.failure, c.error_code), 1);
        EXPECT_EQ(out.text(), BANNER + c.expected_message);
        EXPECT_EQ(log.size(), 0U) << "a pause";
    }
}

}  // namespace

// What the utility prints when the driver library cannot be bound: why
// Windows' loader refused FTD2XX.dll, told from its error code and the PC's
// processor, then the banner and the one message for that cause, no pause,
// exit status 1.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "capture_console.h"
#include "driver/windows_load_failure.h"
#include "event_log.h"
#include "run_update.h"
#include "scenario_file.h"

namespace {

// The scenario file's [screens]: the banner and what follows it here.
const std::map<std::string, std::string> &screens()
{
    static const std::map<std::string, std::string> texts = [] {
        scenario_file file;
        std::string error;
        if (!read_scenario_file(SCENARIO_FILE, file, error)) {
            ADD_FAILURE() << error;
        }
        return file.screens;
    }();
    return texts;
}

// One of [screens]' library_* texts, the loader's code in place of "<error>".
std::string message(const std::string &key, unsigned long error_code)
{
    std::string text = screens().at(key);
    const std::string code = "<error>";
    const std::size_t at = text.find(code);
    if (at != std::string::npos) {
        text.replace(at, code.size(), std::to_string(error_code));
    }
    return text;
}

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
    const char *message;  // the key of its text in [screens]
};

const load_case LOAD_FAILURES[] = {
    {"not installed, x64", 126, MACHINE_AMD64, driver_load_failure::NOT_FOUND, "library_not_found"},
    {"not installed, IsWow64Process2 missing", 126, MACHINE_UNKNOWN, driver_load_failure::NOT_FOUND,
     "library_not_found"},
    {"not installed, ARM64", 126, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR,
     "library_on_arm_pc"},
    {"not a 64-bit library, x64", 193, MACHINE_AMD64, driver_load_failure::WRONG_ARCHITECTURE,
     "library_not_64_bit"},
    {"not a 64-bit library, IsWow64Process2 missing", 193, MACHINE_UNKNOWN,
     driver_load_failure::WRONG_ARCHITECTURE, "library_not_64_bit"},
    {"an ARM64 library on an ARM64 PC", 193, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR,
     "library_on_arm_pc"},
    {"fails to start, x64", 1114, MACHINE_AMD64, driver_load_failure::OTHER, "library_not_loaded"},
    {"fails to start, ARM64", 1114, MACHINE_ARM64, driver_load_failure::ARM_PROCESSOR,
     "library_on_arm_pc"},
    {"access denied, IsWow64Process2 missing", 5, MACHINE_UNKNOWN, driver_load_failure::OTHER,
     "library_not_loaded"},
    {"a code with the top bit set, x64", 0xC0000135UL, MACHINE_AMD64, driver_load_failure::OTHER,
     "library_not_loaded"},
    // Only ARM64 changes the advice; any other processor Windows names keeps it.
    {"not a 64-bit library, an x86 answer", 193, 0x014C, driver_load_failure::WRONG_ARCHITECTURE,
     "library_not_64_bit"},
    {"not installed, a 32-bit ARM answer", 126, 0x01C4, driver_load_failure::NOT_FOUND,
     "library_not_found"},
};

TEST(driver_not_loaded, the_loader_s_answer_and_the_processor_decide_the_message)
{
    for (const load_case &c : LOAD_FAILURES) {
        SCOPED_TRACE(c.name);
        const driver_load_failure failure = windows_load_failure(c.error_code, c.native_machine);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(screen_of(failure, c.error_code),
                  screens().at("banner") + message(c.message, c.error_code));
    }
}

// A library that loaded but lacks an operation is too old on any processor:
// the loader is not asked about it, and a code left beside it is not shown.
TEST(driver_not_loaded, a_library_lacking_a_function_is_too_old)
{
    const std::string too_old = screens().at("banner") + screens().at("library_too_old");
    EXPECT_EQ(screen_of(driver_load_failure::TOO_OLD, 0), too_old);
    EXPECT_EQ(screen_of(driver_load_failure::TOO_OLD, 126), too_old);
}

}  // namespace

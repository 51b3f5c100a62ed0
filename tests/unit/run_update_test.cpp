// Whole runs through the scripted driver and the capturing console, one for
// every row of the scenario file: the exact text, the order of pauses and
// driver calls, and the exit status.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_update.h"
#include "scenario_file.h"
#include "scripted_run.h"

// A failing row prints as its name.
void PrintTo(const scenario_row &row, std::ostream *out)
{
    *out << '"' << row.name << '"';
}

namespace {

const std::string BANNER = "** VORTALEX ** \n\n"
                           "\n** KR714 windows 11 compatibility utility ** \n"
                           "Please make sure to run this utility with Core \n"
                           "isolation turned OFF or on a Windows 10 machine\n\n"
                           "Press any key to continue...\n<key>";

// The dump of the record read, with the pointers the read left, the strings
// it wrote and the rows of any user area that holds data.
std::string expected_dump(const scripted_run &run)
{
    const FT_PROGRAM_DATA &read = run.port.record_as_read;
    char header[256];
    std::snprintf(header, sizeof header,
                  "  Signature1: 0x%08X (Expected: 0x00000000)\n"
                  "  Signature2: 0x%08X (Expected: 0xFFFFFFFF)\n"
                  "  Version: %d (e.g., 0 for original, 2 for FT232R, 5 for FT232H)\n"
                  "  VendorId: 0x%04X\n  ProductId: 0x%04X\n",
                  static_cast<unsigned>(read.Signature1), static_cast<unsigned>(read.Signature2),
                  static_cast<int>(read.Version), read.VendorId, read.ProductId);
    std::string dump = std::string("EEPROM read successfully\n"
                                   "\n--- EEPROM Data After FT_EE_Read ---\n")
                       + header;
    const char *names[RECORD_STRING_COUNT] = {"Manufacturer", "ManufacturerId", "Description",
                                              "SerialNumber"};
    const char *pointers[RECORD_STRING_COUNT] = {read.Manufacturer, read.ManufacturerId,
                                                 read.Description, read.SerialNumber};
    // No more of a string than 126 characters, all a buffer the driver left
    // unterminated is trusted with.
    for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
        const char *text = run.port.strings_as_read[i];
        dump +=
            std::string("  ") + names[i] + ": \""
            + (pointers[i] == nullptr ? std::string("NULL")
                                      : std::string(text, strnlen(text, EEPROM_STRING_SIZE - 1)))
            + "\" (Ptr: " + pointer_digits(pointers[i]) + ")\n";
    }
    const driver_script &script = run.script;
    const DWORD read_size =
        script.ua_bytes_read < script.ua_size ? script.ua_bytes_read : script.ua_size;
    bool blank_00 = true;
    bool blank_ff = true;
    for (DWORD i = 0; i < read_size; ++i) {
        blank_00 = blank_00 && script.user_area[i] == 0x00;
        blank_ff = blank_ff && script.user_area[i] == 0xFF;
    }
    if (!blank_00 && !blank_ff) {
        dump += "  UserArea: " + std::to_string(read_size) + " bytes\n";
        // Rows up to the 0x00 or 0xFF the user area ends in, when more than a
        // row of it follows the last row holding data; then one line for it.
        const UCHAR fill = script.user_area[read_size - 1];
        DWORD in_rows = read_size;
        if (fill == 0x00 || fill == 0xFF) {
            DWORD data_end = read_size;
            while (script.user_area[data_end - 1] == fill) {
                --data_end;
            }
            const DWORD rows_end = (data_end + 15) / 16 * 16;
            in_rows = rows_end + 16 < read_size ? rows_end : read_size;
        }
        for (DWORD i = 0; i < in_rows; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", script.user_area[i]);
            dump += (i % 16 == 0 ? "    " : " ") + std::string(byte)
                    + (i % 16 == 15 || i + 1 == in_rows ? "\n" : "");
        }
        if (in_rows < read_size) {
            char tail[64];
            std::snprintf(tail, sizeof tail, "    (%u more bytes, all %02X)\n",
                          static_cast<unsigned>(read_size - in_rows), fill);
            dump += tail;
        }
    }
    return dump + "-------------------------------------\n\n";
}

// The calls as a row lists them: "FT_Open(2)", "FT_EE_Read"; a handle other
// than the one FT_Open handed out shows, and fails the row.
std::vector<std::string> row_calls(const scripted_run &run)
{
    std::vector<std::string> calls;
    for (const std::string &call : run.calls()) {
        if (call == "wait_for_key") {
            continue;
        }
        std::string shown = call;
        for (const char *plain : {"(handle)", "(count=0)"}) {
            const auto at = shown.find(plain);
            if (at != std::string::npos) {
                shown.erase(at);
            }
        }
        const auto handle_and = shown.find("(handle, ");
        if (handle_and != std::string::npos) {
            shown.erase(handle_and + 1, std::strlen("handle, "));
        }
        calls.push_back(shown);
    }
    return calls;
}

std::vector<scenario_row> rows()
{
    std::vector<scenario_row> rows;
    std::string error;
    EXPECT_TRUE(list_scenarios(SCENARIO_FILE, rows, error)) << error;
    return rows;
}

class run_update_outcomes : public testing::TestWithParam<scenario_row> {};

TEST_P(run_update_outcomes, print_call_and_exit_as_expected)
{
    const scenario_row &row = GetParam();
    scripted_run run;
    std::string error;
    ASSERT_TRUE(load_scenario(SCENARIO_FILE, row.name, run.script, error)) << error;

    const int exit_status = run_update(run.port, run.out);

    std::string expected = BANNER + row.expected.screen;
    const std::string dump = "<dump>";
    const auto at = expected.find(dump);
    if (at != std::string::npos) {
        expected.replace(at, dump.size(), expected_dump(run));
    }
    EXPECT_EQ(run.text(), expected);
    ASSERT_FALSE(run.calls().empty());
    EXPECT_EQ(run.calls().front(), "wait_for_key") << "the pause before any driver call";
    EXPECT_EQ(row_calls(run), row.expected.calls);
    EXPECT_EQ(exit_status, row.expected.exit_status);
    EXPECT_EQ(run.port.broken_contract, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, run_update_outcomes, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<scenario_row> &scenario) {
                             std::string name = scenario.param.name;
                             for (char &ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace

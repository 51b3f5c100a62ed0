// The scenario file (tests/scenarios/outcomes.toml): one row per run outcome,
// the driver's answers in driver_script's terms and what the run is expected
// to show. This reads a row's answers into a script; tests/scenarios/README.md
// lists the keys. The stand-in driver library and the in-process tests read
// rows through it, so a row means the same everywhere.
#ifndef TESTS_SUPPORT_SCENARIO_FILE_H
#define TESTS_SUPPORT_SCENARIO_FILE_H

#include <string>
#include <vector>

#include "driver_script.h"

// What a row expects of the run.
struct scenario_expectation {
    int exit_status = 0;
    std::vector<std::string> calls;  // driver operations in order, FT_SetVIDPID excluded
    std::string screen;  // after the first prompt up to the last; "<dump>" for the record's dump
};

struct scenario_row {
    std::string name;
    scenario_expectation expected;
};

// Reads the row named `row` of the scenario file at `path` into `script`
// (cleared first). On failure returns false with `error` set to
// "<path>: <what is wrong>".
bool load_scenario(const std::string &path, const std::string &row, driver_script &script,
                   std::string &error);

// "<path>#<row>", as FTD2XX_SCENARIO names a row.
bool load_named_scenario(const std::string &path_and_row, driver_script &script,
                         std::string &error);

// Every row's name and expectation, in file order.
bool list_scenarios(const std::string &path, std::vector<scenario_row> &rows, std::string &error);

#endif

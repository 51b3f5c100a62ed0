// The device file of the chip tests: a KR714, an FT232H whose EEPROM is the
// file kr714.eeprom beside it, with the faults given, and another chip.
#ifndef EMULATOR_TESTS_KR714_BENCH_H
#define EMULATOR_TESTS_KR714_BENCH_H

#include <string>

// A serial cable, an FT232R: full speed, its record presented as it is.
constexpr char FT232R_CABLE[] = R"([[device]]
name = "cable"
chip = "FT232R"
record = { SerialNumber = "A50285BI" }
)";

// A two-channel adapter, an FT2232H: listed once per interface.
constexpr char FT2232H_ADAPTER[] = R"([[device]]
chip = "FT2232H"
record = { SerialNumber = "FT4ZQ8LC" }
)";

// `faults` is a line of the KR714's table ("faults = { busy = true }"), or
// empty.
inline std::string kr714_bench(const std::string &faults, const char *other_chip)
{
    return "[[device]]\nname = \"kr714\"\neeprom = \"kr714.eeprom\"\n" + faults + "\n\n"
           + other_chip;
}

#endif

// The device file: what each emulator takes from it, and the messages for
// everything it refuses.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench_file.h"

namespace {

using emulator::bench_file;
using emulator::bench_reader;
using emulator::chip_kind;

bench_file parsed(const std::string &text, bench_reader reader)
{
    bench_file bench;
    std::string error;
    EXPECT_TRUE(emulator::parse_bench_file(text, "/bench/devices.toml", reader, bench, error))
        << error;
    return bench;
}

TEST(bench_file, an_emulated_chip_bench)
{
    const bench_file bench = parsed(R"(
[[device]]
name = "kr714"
eeprom = "kr714.eeprom"
faults = { stall_writes = true, pull_cable_after_writes = 40 }
user_area = "C0 C7 ce0A"
[device.record]
ProductId = 0x7FD0
SerialNumber = "VX7140425"
Cbus9H = 15

[[device]]
chip = "FT2232H"
[device.record]
SerialNumber = "FT4ZQ8LC"
)",
                                    bench_reader::EMULATED_CHIP);

    ASSERT_EQ(bench.devices.size(), 2U);
    const emulator::bench_device &kr714 = bench.devices[0];
    EXPECT_EQ(kr714.name, "kr714");
    EXPECT_EQ(kr714.chip, chip_kind::FT232H);
    EXPECT_EQ(kr714.eeprom_path, "/bench/kr714.eeprom");  // beside the device file
    EXPECT_TRUE(kr714.faults.stall_writes);
    EXPECT_FALSE(kr714.faults.busy);
    EXPECT_EQ(kr714.faults.pull_cable_after_writes, 40U);
    EXPECT_EQ(kr714.user_area, (std::vector<UCHAR>{0xC0, 0xC7, 0xCE, 0x0A}));
    // Given fields over the chip's defaults.
    EXPECT_EQ(kr714.record.numbers.VendorId, 0x0403);
    EXPECT_EQ(kr714.record.numbers.ProductId, 0x7FD0);
    EXPECT_EQ(kr714.record.numbers.Cbus9H, 15);
    EXPECT_EQ(kr714.record.strings[emulator::MANUFACTURER], "FTDI");
    EXPECT_EQ(kr714.record.strings[emulator::DESCRIPTION], "Single RS232-HS");
    EXPECT_EQ(kr714.record.strings[emulator::SERIAL_NUMBER], "VX7140425");

    const emulator::bench_device &adapter = bench.devices[1];
    EXPECT_EQ(adapter.name, "device 2");
    EXPECT_EQ(adapter.chip, chip_kind::FT2232H);
    EXPECT_EQ(adapter.record.numbers.ProductId, 0x6010);
    EXPECT_EQ(adapter.record.strings[emulator::DESCRIPTION], "Dual RS232-HS");
    EXPECT_TRUE(adapter.user_area.empty());
}

TEST(bench_file, a_stand_in_bench)
{
    const bench_file bench = parsed(R"(
[list]
status = 0x80000001
count = 3

[[device]]
chip = "FT232R"
unterminated_strings = true
null_strings = ["Manufacturer", "SerialNumber"]
fail = { detail = 4, open = 3, ee_read = 4294967295, ee_program = 12, close = 1 }

[[device]]
user_area = "00 11 22"
user_area_size = 4096
user_area_bytes_read = 2
fail = { ua_size = 18, ua_read = 0x80000004, ua_write = 12 }
)",
                                    bench_reader::STANDIN);

    EXPECT_EQ(bench.list_status, 0x80000001U);
    EXPECT_EQ(bench.list_count, 3U);
    ASSERT_EQ(bench.devices.size(), 2U);
    const emulator::bench_device &cable = bench.devices[0];
    EXPECT_EQ(cable.record.numbers.ProductId, 0x6001);
    EXPECT_TRUE(cable.unterminated_strings);
    EXPECT_TRUE(cable.null_strings[emulator::MANUFACTURER]);
    EXPECT_FALSE(cable.null_strings[emulator::DESCRIPTION]);
    EXPECT_TRUE(cable.null_strings[emulator::SERIAL_NUMBER]);
    EXPECT_EQ(cable.fail.detail, 4U);
    EXPECT_EQ(cable.fail.open, 3U);
    EXPECT_EQ(cable.fail.ee_read, 0xFFFFFFFFU);
    EXPECT_EQ(cable.fail.ee_program, 12U);
    EXPECT_EQ(cable.fail.close, 1U);
    EXPECT_FALSE(cable.fail.ua_size);
    EXPECT_FALSE(cable.user_area_size);
    EXPECT_FALSE(cable.user_area_bytes_read);

    const emulator::bench_device &kept = bench.devices[1];
    EXPECT_EQ(kept.user_area, (std::vector<UCHAR>{0x00, 0x11, 0x22}));
    EXPECT_EQ(kept.user_area_size, 4096U);
    EXPECT_EQ(kept.user_area_bytes_read, 2U);
    EXPECT_EQ(kept.fail.ua_size, 18U);
    EXPECT_EQ(kept.fail.ua_read, 0x80000004U);
    EXPECT_EQ(kept.fail.ua_write, 12U);
}

// Each fault and failure sets its own field and no other.
TEST(bench_file, each_setting_lands_in_its_own_field)
{
    using emulator::chip_faults;
    using emulator::standin_failures;
    const std::pair<const char *, bool chip_faults::*> faults[] = {
        {"busy", &chip_faults::busy},
        {"stall_reads", &chip_faults::stall_reads},
        {"stall_writes", &chip_faults::stall_writes},
    };
    for (const auto &[key, field] : faults) {
        const bench_file bench = parsed("[[device]]\neeprom = \"a.eeprom\"\nfaults = { "
                                            + std::string(key) + " = true }\n",
                                        bench_reader::EMULATED_CHIP);
        for (const auto &[other_key, other_field] : faults) {
            EXPECT_EQ(bench.devices.at(0).faults.*other_field, other_field == field)
                << key << " set, " << other_key << " read";
        }
    }
    const std::pair<const char *, std::optional<FT_STATUS> standin_failures::*> failures[] = {
        {"detail", &standin_failures::detail},   {"open", &standin_failures::open},
        {"ee_read", &standin_failures::ee_read}, {"ee_program", &standin_failures::ee_program},
        {"close", &standin_failures::close},     {"ua_size", &standin_failures::ua_size},
        {"ua_read", &standin_failures::ua_read}, {"ua_write", &standin_failures::ua_write},
    };
    for (const auto &[key, field] : failures) {
        const bench_file bench =
            parsed("[[device]]\nfail = { " + std::string(key) + " = 7 }\n", bench_reader::STANDIN);
        for (const auto &[other_key, other_field] : failures) {
            const std::optional<FT_STATUS> expected =
                other_field == field ? std::optional<FT_STATUS>(7) : std::nullopt;
            EXPECT_EQ(bench.devices.at(0).fail.*other_field, expected)
                << key << " set, " << other_key << " read";
        }
    }
}

struct refused_file {
    const char *what;
    bench_reader reader;
    std::string text;
    const char *error;
};

TEST(bench_file, every_mistake_is_named_with_its_line)
{
    constexpr bench_reader CHIP = bench_reader::EMULATED_CHIP;
    constexpr bench_reader STANDIN = bench_reader::STANDIN;
    const refused_file cases[] = {
        {"not TOML", STANDIN, "[[device]]\nname = \n", "/bench/devices.toml:2: "},
        {"unknown top-level key", STANDIN, "\nlsit = 1\n",
         "/bench/devices.toml:2: unknown key 'lsit' in the file"},
        {"unknown device key", STANDIN, "[[device]]\nfial = { open = 3 }\n",
         "/bench/devices.toml:2: unknown key 'fial' in [[device]]"},
        {"unknown record field", STANDIN, "[[device]]\n[device.record]\nProductID = 1\n",
         "/bench/devices.toml:3: unknown key 'ProductID' in [device.record] (FT_PROGRAM_DATA "
         "field names)"},
        {"the caller's header", STANDIN, "[[device]]\nrecord = { Version = 5 }\n",
         "/bench/devices.toml:2: 'Version' is set by the driver's caller, not the device"},
        {"a WORD too large", STANDIN, "[[device]]\nrecord = { ProductId = 0x10000 }\n",
         "/bench/devices.toml:2: 'ProductId' must be a whole number from 0 to 65535"},
        {"a string for a number", STANDIN, "[[device]]\nrecord = { MaxPower = \"90\" }\n",
         "/bench/devices.toml:2: 'MaxPower' must be a whole number from 0 to 65535"},
        {"a negative status", STANDIN, "[list]\nstatus = -1\n",
         "/bench/devices.toml:2: 'status' must be a whole number from 0 to 4294967295"},
        {"a number for a string", STANDIN, "[[device]]\nrecord = { SerialNumber = 7 }\n",
         "/bench/devices.toml:2: 'SerialNumber' must be a string"},
        {"a string no descriptor holds", STANDIN,
         "[[device]]\nrecord = { Description = \"" + std::string(127, 'x') + "\" }\n",
         "/bench/devices.toml:2: 'Description' is longer than 126 characters"},
        {"unknown chip", STANDIN, "[[device]]\nchip = \"FT4232H\"\n",
         "/bench/devices.toml:2: unknown chip 'FT4232H' (FT232H, FT232R or FT2232H)"},
        {"two devices, one name", STANDIN, "[[device]]\nname = \"a\"\n[[device]]\nname = \"a\"\n",
         "/bench/devices.toml:3: two devices named 'a'"},
        {"a chip fault for the stand-in", STANDIN, "[[device]]\nfaults = { busy = true }\n",
         "/bench/devices.toml:2: 'faults' is for the emulated chip; the stand-in does not "
         "model it"},
        {"a stand-in answer for the chip", CHIP,
         "[[device]]\neeprom = \"a.eeprom\"\nfail = { open = 3 }\n",
         "/bench/devices.toml:3: 'fail' is for the stand-in; the emulated chip does not model "
         "it"},
        {"a list setting for the chip", CHIP, "[list]\ncount = 2\n",
         "/bench/devices.toml:1: 'list' is for the stand-in; the emulated chip does not model "
         "it"},
        {"an FT232H without its EEPROM", CHIP, "[[device]]\nname = \"kr714\"\n",
         "/bench/devices.toml:1: an FT232H needs an 'eeprom' file"},
        {"an EEPROM for a chip whose EEPROM is not modelled", CHIP,
         "[[device]]\nchip = \"FT232R\"\neeprom = \"r.eeprom\"\n",
         "/bench/devices.toml:1: only an FT232H's EEPROM is modelled; an FT232R presents its "
         "record"},
        {"a fault that is not a flag", CHIP,
         "[[device]]\neeprom = \"a.eeprom\"\nfaults = { busy = 1 }\n",
         "/bench/devices.toml:3: 'busy' must be true or false"},
        {"an unknown fault", CHIP, "[[device]]\neeprom = \"a.eeprom\"\nfaults = { stall = true }\n",
         "/bench/devices.toml:3: unknown key 'stall' in [device.faults]"},
        {"a user area that is not hex", STANDIN, "[[device]]\nuser_area = \"C0 C\"\n",
         "/bench/devices.toml:2: 'user_area' must be bytes in hex, such as \"C0 C7 CE\""},
        {"a user area of numbers", CHIP, "[[device]]\neeprom = \"a.eeprom\"\nuser_area = [1, 2]\n",
         "/bench/devices.toml:3: 'user_area' must be a string"},
        {"a user area larger than any EEPROM", STANDIN,
         "[[device]]\nuser_area = \"" + std::string(1026, '0') + "\"\n",
         "/bench/devices.toml:2: 'user_area' holds more than 512 bytes"},
        {"a user area size for the chip", CHIP,
         "[[device]]\neeprom = \"a.eeprom\"\nuser_area_size = 4096\n",
         "/bench/devices.toml:3: 'user_area_size' is for the stand-in; the emulated chip does not "
         "model it"},
        {"a negative count of bytes read", STANDIN, "[[device]]\nuser_area_bytes_read = -1\n",
         "/bench/devices.toml:2: 'user_area_bytes_read' must be a whole number from 0 to "
         "4294967295"},
        {"an unknown failure", STANDIN, "[[device]]\nfail = { ua_wirte = 12 }\n",
         "/bench/devices.toml:2: unknown key 'ua_wirte' in [device.fail]"},
        {"null_strings naming no string", STANDIN, "[[device]]\nnull_strings = [\"Serial\"]\n",
         "/bench/devices.toml:2: null_strings names Manufacturer, ManufacturerId, Description "
         "or SerialNumber"},
    };
    for (const refused_file &c : cases) {
        bench_file bench;
        std::string error;
        EXPECT_FALSE(
            emulator::parse_bench_file(c.text, "/bench/devices.toml", c.reader, bench, error))
            << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0U) << c.what << ": " << error;
    }
}

}  // namespace

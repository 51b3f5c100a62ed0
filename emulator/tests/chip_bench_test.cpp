// An emulated chip's answers to the vendor requests, its faults, and what the
// bench keeps between processes: the EEPROM written through, the identity
// latched until a power cycle, a pulled cable.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "chip_bench.h"
#include "kr714_bench.h"
#include "test_folder.h"

namespace {

using emulator::chip_bench;
using emulator::emulated_chip;

constexpr std::uint8_t VENDOR_OUT = 0x40;
constexpr std::uint8_t VENDOR_IN = 0xC0;
constexpr std::uint8_t STANDARD_IN = 0x80;
constexpr std::uint8_t GET_DESCRIPTOR = 0x06;

struct bench_fixture : testing::Test {
    test_folder folder;
    std::string device_file;
    chip_bench bench;

    void load(const std::string &faults = "")
    {
        device_file = folder.write("bench.toml", kr714_bench(faults, FT232R_CABLE));
        std::string error;
        ASSERT_TRUE(bench.load(device_file, error)) << error;
    }
    // As a new process finds the bench.
    void reload()
    {
        bench = chip_bench{};
        std::string error;
        ASSERT_TRUE(bench.load(device_file, error)) << error;
    }
    emulated_chip &kr714() { return *bench.chips()[0]; }

    int read_word(unsigned address)
    {
        unsigned char data[2] = {};
        const int got = kr714().control_transfer(
            VENDOR_IN, 0x90, 0, static_cast<std::uint16_t>(address), data, sizeof data);
        return got == 2 ? data[0] | data[1] << 8 : got;
    }
    int write_word(unsigned address, unsigned value)
    {
        return kr714().control_transfer(VENDOR_OUT, 0x91, static_cast<std::uint16_t>(value),
                                        static_cast<std::uint16_t>(address), nullptr, 0);
    }
    int erase() { return kr714().control_transfer(VENDOR_OUT, 0x92, 0, 0, nullptr, 0); }

    // String descriptor `index` as the host reads it: its bytes as text, or
    // the error.
    static std::string string_descriptor(emulated_chip &chip, unsigned index)
    {
        unsigned char data[255] = {};
        const int got = chip.control_transfer(STANDARD_IN, GET_DESCRIPTOR,
                                              static_cast<std::uint16_t>(0x0300 | index), 0x0409,
                                              data, sizeof data);
        if (got < 0) {
            return "error " + std::to_string(got);
        }
        EXPECT_EQ(data[0], got);
        EXPECT_EQ(data[1], 3) << "a string descriptor";
        std::string text;
        for (int i = 2; i + 1 < got; i += 2) {
            text += static_cast<char>(data[i]);
        }
        return text;
    }

    // Writes a valid image presenting 0403:`product_id`, word by word, as the
    // vendor's driver does.
    void program(std::uint16_t product_id)
    {
        emulator::eeprom_words words{};
        words[1] = 0x0403;
        words[2] = product_id;
        words[127] = emulator::eeprom_checksum(words);
        ASSERT_EQ(erase(), 0);
        for (unsigned i = 0; i < 128; ++i) {
            ASSERT_EQ(write_word(i, words[i]), 0);
        }
    }
};

TEST_F(bench_fixture, the_requests_of_the_vendors_driver)
{
    load();
    unsigned char data[4] = {};
    EXPECT_EQ(kr714().control_transfer(VENDOR_OUT, 0x00, 1, 0, nullptr, 0), 0) << "reset";
    EXPECT_EQ(kr714().control_transfer(VENDOR_IN, 0x05, 0, 0, data, 2), 2) << "modem status";
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x60);
    EXPECT_EQ(kr714().control_transfer(VENDOR_OUT, 0x09, 2, 0, nullptr, 0), 0) << "set latency";
    EXPECT_EQ(kr714().control_transfer(VENDOR_IN, 0x0A, 0, 0, data, 1), 1) << "get latency";
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(kr714().control_transfer(VENDOR_IN, 0x42, 0, 0, data, 1), -EPIPE)
        << "a request the chip does not know stalls";
    EXPECT_EQ(kr714().bulk_transfer(0x81, data, 4), 2) << "bulk-in: the modem status";
    EXPECT_EQ(kr714().claim_interface(0), 0);
    EXPECT_EQ(kr714().claim_interface(1), -ENOENT);

    EXPECT_EQ(read_word(0x10), 0xFFFF) << "blank";
    EXPECT_EQ(write_word(0xC0, 0x1234), 0);
    EXPECT_EQ(read_word(0x40), 0x1234) << "a 93C56: word addresses wrap";
    EXPECT_EQ(erase(), 0);
    EXPECT_EQ(read_word(0x40), 0xFFFF);

    // The FT232R presents its record; its EEPROM is not modelled.
    emulated_chip &cable = *bench.chips()[1];
    EXPECT_EQ(string_descriptor(cable, 3), "A50285BI");
    EXPECT_EQ(string_descriptor(cable, 2), "FT232R USB UART");
    EXPECT_EQ(cable.control_transfer(VENDOR_IN, 0x90, 0, 0, data, 2), -EPIPE);
}

// What the kernel keeps in sysfs for the host, and what a GET_DESCRIPTOR
// request reads: the device descriptor, then the configuration.
TEST_F(bench_fixture, the_descriptors)
{
    load();
    const std::string kr714_descriptors = kr714().descriptors();
    ASSERT_EQ(kr714_descriptors.size(), 18U + 9 + 9 + 7 + 7);
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(kr714_descriptors[offset]);
    };
    EXPECT_EQ(byte(8) | byte(9) << 8, 0x0403) << "idVendor";
    EXPECT_EQ(byte(10) | byte(11) << 8, 0x6014) << "idProduct, blank: the chip's default";
    EXPECT_EQ(byte(12) | byte(13) << 8, 0x0900) << "bcdDevice of an FT232H";
    EXPECT_EQ(byte(16), 0) << "no serial number string";
    EXPECT_EQ(byte(18 + 4), 1) << "one interface";
    EXPECT_EQ(byte(18 + 9 + 9 + 2), 0x81) << "bulk in";
    EXPECT_EQ(byte(18 + 9 + 9 + 7 + 2), 0x02) << "bulk out";
    EXPECT_EQ(byte(18 + 9 + 9 + 4) | byte(18 + 9 + 9 + 5) << 8, 512) << "high speed";

    unsigned char data[64] = {};
    EXPECT_EQ(kr714().control_transfer(STANDARD_IN, GET_DESCRIPTOR, 0x0100, 0, data, 64), 18);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 18), kr714_descriptors.substr(0, 18));
    EXPECT_EQ(kr714().control_transfer(STANDARD_IN, GET_DESCRIPTOR, 0x0200, 0, data, 9), 9)
        << "as much of the configuration as asked for";
    EXPECT_EQ(kr714().control_transfer(STANDARD_IN, GET_DESCRIPTOR, 0x0300, 0, data, 64), 4);
    EXPECT_EQ(data[2] | data[3] << 8, 0x0409) << "the languages: en-US";

    // The FT232R: a full-speed chip, its serial number string present.
    const std::string cable = bench.chips()[1]->descriptors();
    EXPECT_EQ(static_cast<unsigned char>(cable[7]), 8) << "bMaxPacketSize0";
    EXPECT_EQ(static_cast<unsigned char>(cable[16]), 3);
    EXPECT_EQ(static_cast<unsigned char>(cable[18 + 9 + 9 + 4]), 64) << "full speed";
}

TEST_F(bench_fixture, a_program_shows_at_the_next_power_up_only)
{
    load();
    EXPECT_EQ(kr714().identity().product_id, 0x6014) << "blank: the chip's defaults";
    EXPECT_EQ(string_descriptor(kr714(), 3), "error " + std::to_string(-EPIPE))
        << "and no serial number";

    program(0x7FD0);
    EXPECT_EQ(kr714().identity().product_id, 0x6014);
    reload();  // a new process, the same power-up
    EXPECT_EQ(kr714().identity().product_id, 0x6014);
    EXPECT_EQ(read_word(2), 0x7FD0) << "the EEPROM was written through";

    std::string error;
    ASSERT_TRUE(bench.power_cycle(error)) << error;
    reload();
    EXPECT_EQ(kr714().identity().product_id, 0x7FD0);
    EXPECT_NE(folder.read("bench.toml.state").find("product_id = 0x7FD0"), std::string::npos);
}

TEST_F(bench_fixture, faults)
{
    load("faults = { busy = true, stall_reads = true }");
    EXPECT_EQ(kr714().claim_interface(0), -EBUSY);
    EXPECT_EQ(read_word(0), -EPIPE);
    EXPECT_EQ(write_word(0, 0), 0) << "writes still go through";

    load("faults = { stall_writes = true }");
    EXPECT_EQ(read_word(0), 0x0000);
    EXPECT_EQ(write_word(0, 1), -EPIPE);
    EXPECT_EQ(erase(), -EPIPE);
    EXPECT_EQ(read_word(0), 0x0000) << "nothing changed";
    EXPECT_EQ(folder.read("kr714.eeprom.writes"), "write 0x0000 0x0000\n") << "nor was logged";
}

TEST_F(bench_fixture, a_cable_pulled_in_the_middle_of_a_write)
{
    load();
    program(0x7FD0);
    std::string error;
    ASSERT_TRUE(bench.power_cycle(error)) << error;

    load("faults = { pull_cable_after_writes = 3 }");
    ASSERT_EQ(erase(), 0);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(write_word(i, 0x0101), 0);
    }
    EXPECT_EQ(write_word(3, 0x0101), -ENODEV);
    EXPECT_FALSE(kr714().connected());
    const std::string log = folder.read("kr714.eeprom.writes");
    EXPECT_EQ(log.substr(log.rfind("erase\n")),
              "erase\nwrite 0x0000 0x0101\nwrite 0x0001 0x0101\nwrite 0x0002 0x0101\n")
        << "the write log: what reached the EEPROM, not the write the pull refused";
    unsigned char status[2];
    EXPECT_EQ(kr714().bulk_transfer(0x81, status, 2), -ENODEV);

    reload();
    EXPECT_FALSE(kr714().connected()) << "still out in the next process";
    EXPECT_EQ(kr714().eeprom()[2], 0x0101) << "the words written before the pull stay";
    EXPECT_EQ(kr714().eeprom()[3], 0xFFFF);

    ASSERT_TRUE(bench.power_cycle(error)) << error;
    reload();
    EXPECT_TRUE(kr714().connected());
    EXPECT_EQ(kr714().identity().product_id, 0x6014) << "a torn image: the chip's defaults";
    EXPECT_FALSE(kr714().identity().has_serial);
}

TEST_F(bench_fixture, a_state_file_that_is_not_the_benchs)
{
    load();
    folder.write("bench.toml.state", "[[chip]]\nname = 3\n");
    chip_bench other;
    std::string error;
    EXPECT_FALSE(other.load(device_file, error));
    EXPECT_EQ(error, device_file
                         + ".state: not a state file of the emulated bench; delete it to "
                           "power the bench up anew");
}

}  // namespace

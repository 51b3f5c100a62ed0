// The read-modify-write of the record: what the read is given, what the
// program call gets back, and how unusual records are shown.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/find_target_device.h"
#include "device/rewrite_product_id.h"
#include "scripted_port.h"

namespace {

struct rewrite_fixture : testing::Test {
    std::vector<std::string> log;
    scripted_port port{log};
    recording_console out{log};

    int rewrite() { return rewrite_product_id(port, 0, out); }
};

TEST_F(rewrite_fixture, read_gets_a_cleared_version_5_record_with_four_distinct_buffers)
{
    rewrite();
    FT_PROGRAM_DATA expected{};
    expected.Signature2 = 0xFFFFFFFF;
    expected.Version = 5;
    FT_PROGRAM_DATA prepared = port.record_as_prepared;
    char *buffers[] = {prepared.Manufacturer, prepared.ManufacturerId, prepared.Description,
                       prepared.SerialNumber};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(buffers[i], nullptr);
        for (int j = i + 1; j < 4; ++j) {
            // The driver writes up to 127 bytes into each without being told a length.
            const auto distance =
                buffers[i] > buffers[j] ? buffers[i] - buffers[j] : buffers[j] - buffers[i];
            EXPECT_GE(distance, static_cast<std::ptrdiff_t>(EEPROM_STRING_SIZE));
        }
    }
    prepared.Manufacturer = prepared.ManufacturerId = prepared.Description = prepared.SerialNumber =
        nullptr;
    EXPECT_EQ(std::memcmp(&prepared, &expected, sizeof expected), 0);
}

TEST_F(rewrite_fixture, program_gets_the_record_as_read_but_for_the_product_id)
{
    port.fill_record = [](FT_PROGRAM_DATA &record) {
        scripted_port::fill_kr714_record(record);
        // Every byte of the record, padding aside, set to something the read could leave.
        unsigned char *bytes = reinterpret_cast<unsigned char *>(&record.MaxPower);
        const std::size_t tail = sizeof record - offsetof(FT_PROGRAM_DATA, MaxPower);
        for (std::size_t i = 0; i < tail; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        record.Signature1 = 0x12345678;
        record.Version = 4;
    };
    EXPECT_EQ(rewrite(), 0);

    FT_PROGRAM_DATA expected = port.record_as_read;
    expected.ProductId = 0x6014;
    EXPECT_EQ(std::memcmp(&port.record_as_programmed, &expected, sizeof expected), 0);
    const std::string strings[4] = {"VORTALEX", "VX", "KR714 Spectrometer", "VX7140425"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.strings_as_programmed[i], strings[i]);
}

TEST_F(rewrite_fixture, null_and_empty_strings_are_shown_and_passed_on_as_read)
{
    port.fill_record = [](FT_PROGRAM_DATA &record) {
        scripted_port::fill_kr714_record(record);
        record.Manufacturer = nullptr;
        record.SerialNumber[0] = '\0';
    };
    EXPECT_EQ(rewrite(), 0);

    EXPECT_NE(out.text.find("  Manufacturer: \"NULL\" (Ptr: 0000000000000000)\n"),
              std::string::npos);
    EXPECT_NE(out.text.find("  SerialNumber: \"\" (Ptr: "
                            + pointer_digits(port.record_as_read.SerialNumber) + ")\n"),
              std::string::npos);
    EXPECT_EQ(port.record_as_programmed.Manufacturer, nullptr);
    EXPECT_EQ(port.record_as_programmed.SerialNumber, port.record_as_read.SerialNumber);
}

TEST_F(rewrite_fixture, unexpected_header_and_ids_are_printed_as_read_and_programmed_anyway)
{
    port.fill_record = [](FT_PROGRAM_DATA &record) {
        scripted_port::fill_kr714_record(record);
        record.Signature1 = 0xDEADBEEF;
        record.Signature2 = 0x0000ABCD;
        record.Version = 0xFFFFFFFF;
        record.VendorId = 0x00A1;
        record.ProductId = 0x6014;
    };
    EXPECT_EQ(rewrite(), 0);

    for (const char *line : {"  Signature1: 0xDEADBEEF (Expected: 0x00000000)\n",
                             "  Signature2: 0x0000ABCD (Expected: 0xFFFFFFFF)\n",
                             "  Version: -1 (e.g., 0 for original, 2 for FT232R, 5 for FT232H)\n",
                             "  VendorId: 0x00A1\n", "  ProductId: 0x6014\n",
                             "PID successfully updated to 0x6014\n"}) {
        EXPECT_NE(out.text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(port.record_as_programmed.Signature1, 0xDEADBEEFu);
    EXPECT_EQ(port.record_as_programmed.Version, 0xFFFFFFFFu);
}

TEST_F(rewrite_fixture, unterminated_strings_are_printed_within_their_buffers)
{
    port.fill_record = [](FT_PROGRAM_DATA &record) {
        scripted_port::fill_kr714_record(record);
        std::memset(record.Manufacturer, 'M', EEPROM_STRING_SIZE);
    };
    rewrite();
    const std::string row =
        "  Manufacturer: \"" + std::string(EEPROM_STRING_SIZE - 1, 'M') + "\" (Ptr: ";
    EXPECT_NE(out.text.find(row), std::string::npos);
}

TEST(find_target_device, unterminated_serial_and_description_are_printed_within_their_buffers)
{
    std::vector<std::string> log;
    scripted_port port(log);
    recording_console out(log);
    scripted_device faulty{0x04037FD0};
    faulty.unterminated = true;
    port.devices = {faulty};

    const search_result found = find_target_device(port, out);

    EXPECT_EQ(found.outcome, EXACTLY_ONE);
    EXPECT_EQ(out.text, "Device 0: ID=0x04037FD0, Serial=" + std::string(16, 'S')
                            + ", Desc=" + std::string(64, 'D') + "\nChecking device ...\n");
}

}  // namespace

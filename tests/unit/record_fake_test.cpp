// The record-level fake on its own: a scenario row read into a script, and
// the scripted port answering from it as the D2XX interface describes, with
// the answers no real driver gives and the choices scripted_port.h writes
// down. The stand-in driver library is a shell over the same two.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "scenario_file.h"
#include "scripted_port.h"

namespace {

struct record_fake : testing::Test {
    driver_script script{};
    event_log log;
    scripted_port port{script, log};
    std::string path = testing::TempDir() + "record_fake_test.toml";

    void TearDown() override
    {
        std::remove(path.c_str());
        EXPECT_EQ(port.broken_contract, nullptr);
    }

    // Loads the row "r" of a scenario file of `text`; false with `error` set on failure.
    bool load(const std::string &text, std::string &error)
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return load_named_scenario(path + "#r", script, error);
    }
    void load(const std::string &text)
    {
        std::string error;
        ASSERT_TRUE(load(text, error)) << error;
    }
};

struct detail {
    FT_STATUS status;
    DWORD flags, type, id, location;
    char serial[DEVICE_SERIAL_SIZE];
    char description[DEVICE_DESCRIPTION_SIZE];
    FT_HANDLE handle;
};

detail detail_of(scripted_port &port, DWORD index)
{
    detail d{};
    d.status = port.FT_GetDeviceInfoDetail(index, &d.flags, &d.type, &d.id, &d.location, d.serial,
                                           d.description, &d.handle);
    return d;
}

TEST_F(record_fake, lists_each_device_and_nothing_past_them)
{
    load(R"(
[[row]]
name = "r"
devices = [
  { id = 0x04037FD0, serial = "VX7140425", description = "KR714 Spectrometer" },
  { id = 0x7FD06001, serial = "A50285BI", description = "FT232R USB UART" },
]
)");
    DWORD count = 99;
    ASSERT_EQ(port.FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 2U);
    const detail kr714 = detail_of(port, 0);
    EXPECT_EQ(kr714.id, 0x04037FD0U);
    EXPECT_STREQ(kr714.serial, "VX7140425");
    EXPECT_STREQ(kr714.description, "KR714 Spectrometer");
    const detail cable = detail_of(port, 1);
    EXPECT_EQ(cable.id, 0x7FD06001U) << "the product ID in the vendor half";
    EXPECT_STREQ(cable.serial, "A50285BI");
    EXPECT_EQ(detail_of(port, 2).status, FT_DEVICE_NOT_FOUND);
}

TEST_F(record_fake, answers_no_real_driver_gives)
{
    load(R"(
[[row]]
name = "r"
list_status = 0x80000001
phantom_count = 1
devices = [
  { id = 0x04036001, serial = "A50285BI********", description = "FT232R USB UART*************************************************" },
  { id = 0x04037FD0, serial = "VX7140425", status = 4 },
]
)");
    DWORD count = 0;
    EXPECT_EQ(port.FT_CreateDeviceInfoList(&count), 0x80000001U);
    EXPECT_EQ(count, 3U) << "a count although the call failed, one more than its devices";
    const detail hostile = detail_of(port, 0);
    EXPECT_EQ(std::string(hostile.serial, sizeof hostile.serial), "A50285BI********");
    EXPECT_EQ(std::string(hostile.description, sizeof hostile.description),
              "FT232R USB UART" + std::string(49, '*'));
    const detail failing = detail_of(port, 1);
    EXPECT_EQ(failing.status, 4U);
    EXPECT_EQ(failing.id, 0x04037FD0U) << "written although the query failed";
    EXPECT_EQ(detail_of(port, 2).status, FT_DEVICE_NOT_FOUND) << "counted, but not there";
}

TEST_F(record_fake, read_and_program)
{
    load(R"(
[defaults]
record = { ProductId = 0x7FD0, Cbus9H = 3 }
[[row]]
name = "r"
null_strings = ["ManufacturerId"]
program_status = 12
close_status = 1
[row.record]
Version = 5
ProductId = 0x7FD0
MaxPower = 200
Manufacturer = "VORTALEX"
SerialNumber = ""
)");
    FT_HANDLE handle = nullptr;
    char buffers[4][EEPROM_STRING_SIZE];
    std::memset(buffers, 'x', sizeof buffers);
    FT_PROGRAM_DATA record{};
    record.Manufacturer = buffers[0];
    record.ManufacturerId = buffers[1];
    record.Description = buffers[2];
    record.SerialNumber = buffers[3];
    EXPECT_EQ(port.FT_EE_Read(handle, &record), FT_INVALID_HANDLE) << "before FT_Open";
    EXPECT_EQ(record.Manufacturer[0], 'x') << "and nothing written";
    ASSERT_EQ(port.FT_Open(0, &handle), FT_OK);
    ASSERT_EQ(port.FT_EE_Read(handle, &record), FT_OK);
    EXPECT_EQ(record.Version, 5U);
    EXPECT_EQ(record.ProductId, 0x7FD0);
    EXPECT_EQ(record.MaxPower, 200);
    EXPECT_EQ(record.Cbus9H, 0) << "a row's record replaces the default's whole";
    EXPECT_STREQ(record.Manufacturer, "VORTALEX");
    EXPECT_EQ(record.ManufacturerId, nullptr);
    EXPECT_STREQ(record.SerialNumber, "");
    EXPECT_EQ(port.FT_EE_Program(handle, &record), 12U);
    EXPECT_EQ(port.record_as_programmed.MaxPower, 200);
    EXPECT_EQ(port.FT_Close(handle), 1U);
}

TEST_F(record_fake, the_user_area)
{
    load(R"(
[[row]]
name = "r"
user_area = "C0 C7 CE 01 02"
ua_size = 4096
ua_bytes_read = 3
ua_write_status = 0x80000004
)");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(port.FT_Open(0, &handle), FT_OK);
    DWORD size = 0;
    ASSERT_EQ(port.FT_EE_UASize(handle, &size), FT_OK);
    EXPECT_EQ(size, 4096U);
    UCHAR bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    DWORD got = 0;
    ASSERT_EQ(port.FT_EE_UARead(handle, bytes, 5, &got), FT_OK);
    EXPECT_EQ(got, 3U) << "a short read";
    EXPECT_EQ(bytes[2], 0xCE);
    EXPECT_EQ(bytes[3], 0xAA) << "only what it said it read";
    EXPECT_EQ(port.FT_EE_UAWrite(handle, bytes, 3), 0x80000004U);
    EXPECT_EQ(port.user_area_written_length, 3U);
}

TEST_F(record_fake, no_more_than_asked_and_no_more_written_than_it_holds)
{
    load(R"(
[[row]]
name = "r"
user_area = "C0 C7 CE 01 02"
)");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(port.FT_Open(0, &handle), FT_OK);
    DWORD size = 0;
    ASSERT_EQ(port.FT_EE_UASize(handle, &size), FT_OK);
    EXPECT_EQ(size, 5U);
    UCHAR bytes[8] = {};
    DWORD got = 0;
    ASSERT_EQ(port.FT_EE_UARead(handle, bytes, 4, &got), FT_OK);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0x00) << "no more than asked for";
    EXPECT_EQ(port.FT_EE_UAWrite(handle, bytes, 4), FT_OK);
    EXPECT_EQ(port.FT_EE_UAWrite(handle, bytes, 6), FT_INVALID_PARAMETER) << "more than it holds";
    EXPECT_EQ(port.user_area_written_length, 4U);
}

TEST_F(record_fake, a_bad_row_is_named)
{
    std::string error;
    EXPECT_FALSE(load("[[row]]\nname = \"r\"\nfial = 1\n", error));
    EXPECT_EQ(error, path + ": unknown key 'fial'");
    EXPECT_FALSE(load("[[row]]\nname = \"other\"\n", error));
    EXPECT_EQ(error, path + ": no row named 'r'");
    EXPECT_FALSE(load("[[row]]\nname = \"r\"\nrecord = { Cbus9H = 256 }\n", error));
    EXPECT_EQ(error, path + ": 'Cbus9H' does not fit its field");
    EXPECT_FALSE(load("[[row]]\nname = \"r\"\nnull_strings = [\"Serial\"]\n", error));
}

}  // namespace

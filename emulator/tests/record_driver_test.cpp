// The record-level stand-in: devices listed from their records, the answers
// no real driver gives, handles checked, and every call traced.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "record_driver.h"
#include "record_with_buffers.h"
#include "test_folder.h"

namespace {

using emulator::record_driver;

struct standin_fixture : testing::Test {
    test_folder folder;

    record_driver &driver(const std::string &bench)
    {
        // A second call in one test would replace the driver, leaving earlier references to it
        // dangling.
        driver_ = std::make_unique<record_driver>(folder.write("bench.toml", bench),
                                                  folder.path("trace.txt"));
        return *driver_;
    }
    [[nodiscard]] std::string trace() const { return folder.read("trace.txt"); }

private:
    std::unique_ptr<record_driver> driver_;
};

struct detail {
    FT_STATUS status;
    DWORD flags, type, id, location;
    char serial[DEVICE_SERIAL_SIZE];
    char description[DEVICE_DESCRIPTION_SIZE];
    FT_HANDLE handle;
};

detail detail_of(record_driver &driver, DWORD index)
{
    // Zeroed first, so a field that the call leaves alone reads as zero.
    detail d{};
    d.status = driver.FT_GetDeviceInfoDetail(index, &d.flags, &d.type, &d.id, &d.location, d.serial,
                                             d.description, &d.handle);
    return d;
}

TEST_F(standin_fixture, lists_each_record)
{
    record_driver &d2xx = driver(R"(
[[device]]
record = { ProductId = 0x7FD0, SerialNumber = "VX7140425", Description = "KR714 Spectrometer" }
[[device]]
chip = "FT232R"
record = { VendorId = 0x7FD0, ProductId = 0x6001, SerialNumber = "A50285BI" }
)");
    // The bench has a device 0, but no list has been made yet, and that is the answer expected.
    EXPECT_EQ(detail_of(d2xx, 0).status, FT_DEVICE_LIST_NOT_READY);
    DWORD count = 99;
    ASSERT_EQ(d2xx.FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 2U);

    const detail kr714 = detail_of(d2xx, 0);
    // The vendor ID fills the upper 16 bits and the product ID the lower. This record names no
    // vendor, so 0x0403 is the default.
    EXPECT_EQ(kr714.id, 0x04037FD0U);
    EXPECT_EQ(kr714.type, 8U);
    EXPECT_EQ(kr714.flags, 2U);
    EXPECT_STREQ(kr714.serial, "VX7140425");
    EXPECT_STREQ(kr714.description, "KR714 Spectrometer");
    const detail cable = detail_of(d2xx, 1);
    // The cable's vendor ID equals the KR714's product ID, so a match on 0x7FD0 that ignores the
    // halves would take the cable for a KR714.
    EXPECT_EQ(cable.id, 0x7FD06001U) << "the product ID in the vendor half";
    EXPECT_EQ(cable.type, 5U);
    EXPECT_EQ(cable.flags, 0U);
    EXPECT_STREQ(cable.description, "FT232R USB UART");
    EXPECT_EQ(detail_of(d2xx, 2).status, FT_DEVICE_NOT_FOUND);
}

TEST_F(standin_fixture, answers_no_real_driver_gives)
{
    record_driver &d2xx = driver(R"(
[list]
status = 0x80000001
count = 3
[[device]]
unterminated_strings = true
record = { SerialNumber = "A50285BI", Description = "FT232R USB UART" }
[[device]]
fail = { detail = 4 }
)");
    DWORD count = 0;
    EXPECT_EQ(d2xx.FT_CreateDeviceInfoList(&count), 0x80000001U);
    EXPECT_EQ(count, 3U) << "a count although the call failed";
    const detail hostile = detail_of(d2xx, 0);
    // Built with an explicit length because the array has no terminator: 8 characters and 8
    // asterisks fill the 16 bytes. The description likewise has 15 and 49, making 64.
    EXPECT_EQ(std::string(hostile.serial, sizeof hostile.serial), "A50285BI********");
    EXPECT_EQ(std::string(hostile.description, sizeof hostile.description),
              "FT232R USB UART" + std::string(49, '*'));
    EXPECT_EQ(detail_of(d2xx, 1).status, 4U);
    // The list claimed 3 devices, so a caller looping to that count reaches index 2, which has
    // nothing behind it.
    EXPECT_EQ(detail_of(d2xx, 2).status, FT_DEVICE_NOT_FOUND) << "past the real devices";
}

TEST_F(standin_fixture, read_and_program)
{
    record_driver &d2xx = driver(R"(
[[device]]
null_strings = ["ManufacturerId"]
fail = { ee_program = 12, close = 1 }
[device.record]
ProductId = 0x7FD0
MaxPower = 200
Cbus9H = 3
Manufacturer = "VORTALEX"
SerialNumber = ""
)");
    FT_HANDLE handle = nullptr;
    // Handle and record are both null here; the complaint has to be about the handle.
    EXPECT_EQ(d2xx.FT_EE_Read(handle, nullptr), FT_INVALID_HANDLE);
    ASSERT_EQ(d2xx.FT_Open(0, &handle), FT_OK);
    FT_HANDLE second = nullptr;
    EXPECT_EQ(d2xx.FT_Open(0, &second), FT_DEVICE_NOT_OPENED) << "one handle per device";

    record_with_buffers prepared;
    // The buffers start zeroed, so without this fill the empty SerialNumber below would pass even
    // if the read wrote nothing.
    std::memset(prepared.strings, 'x', sizeof prepared.strings);
    FT_PROGRAM_DATA &record = prepared.data;
    // Differs from the 5 that the constructor sets, so a read that filled in the usual version
    // would show.
    record.Version = 7;
    ASSERT_EQ(d2xx.FT_EE_Read(handle, &record), FT_OK);
    EXPECT_EQ(record.Version, 7U) << "the caller's header stays";
    EXPECT_EQ(record.ProductId, 0x7FD0);
    EXPECT_EQ(record.MaxPower, 200);
    EXPECT_EQ(record.Cbus9H, 3);
    EXPECT_STREQ(record.Manufacturer, "VORTALEX");
    // The caller's pointer to its own buffer has been replaced by null, as null_strings asks.
    EXPECT_EQ(record.ManufacturerId, nullptr);
    EXPECT_STREQ(record.Description, "Single RS232-HS");
    EXPECT_STREQ(record.SerialNumber, "");

    // The record still carries the null ManufacturerId from the read, which the trace has to print
    // as (null).
    EXPECT_EQ(d2xx.FT_EE_Program(handle, &record), 12U);
    EXPECT_EQ(d2xx.FT_Close(handle), 1U);
    EXPECT_EQ(d2xx.FT_EE_Read(handle, &record), FT_OK) << "a close that failed leaves it open";

    const std::string trace = this->trace();
    EXPECT_NE(trace.find("FT_EE_Program ftHandle="), std::string::npos);
    EXPECT_NE(trace.find(" ProductId=0x7FD0 Manufacturer="), std::string::npos);
    EXPECT_NE(trace.find(" Manufacturer.text=\"VORTALEX\" ManufacturerId=0000000000000000 "
                         "ManufacturerId.text=(null) "),
              std::string::npos);
    EXPECT_NE(trace.find(" Cbus9H=0x03 "), std::string::npos);
    // 12 is 0x0000000C, and FT_Close follows directly after the newline, so the status ends the
    // program call's line.
    EXPECT_NE(trace.find("status=0x0000000C\nFT_Close"), std::string::npos);
}

TEST_F(standin_fixture, the_user_area)
{
    record_driver &d2xx = driver(R"(
[[device]]
user_area = "C0 C7 CE 01 02"

[[device]]
user_area = "C0 C7 CE 01 02"
user_area_size = 4096
user_area_bytes_read = 3
fail = { ua_write = 0x80000004 }

[[device]]
fail = { ua_size = 18, ua_read = 4 }
)");
    FT_HANDLE kept = nullptr;
    FT_HANDLE hostile = nullptr;
    FT_HANDLE failing = nullptr;
    ASSERT_EQ(d2xx.FT_Open(0, &kept), FT_OK);
    ASSERT_EQ(d2xx.FT_Open(1, &hostile), FT_OK);
    ASSERT_EQ(d2xx.FT_Open(2, &failing), FT_OK);

    DWORD size = 0;
    ASSERT_EQ(d2xx.FT_EE_UASize(kept, &size), FT_OK);
    // With no user_area_size given, the size is the number of bytes in user_area; the second
    // device overrides it with 4096.
    EXPECT_EQ(size, 5U);
    UCHAR bytes[8] = {};
    DWORD got = 0;
    ASSERT_EQ(d2xx.FT_EE_UARead(kept, bytes, 4, &got), FT_OK);
    EXPECT_EQ(got, 4U) << "no more than asked for";
    EXPECT_EQ(bytes[3], 0x01);
    // The stored fifth byte is 0x02, so a zero here shows that the read stopped at 4.
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(d2xx.FT_EE_UAWrite(kept, bytes, 4), FT_OK);
    EXPECT_EQ(d2xx.FT_EE_UAWrite(kept, bytes, 6), FT_INVALID_PARAMETER) << "more than it holds";

    ASSERT_EQ(d2xx.FT_EE_UASize(hostile, &size), FT_OK);
    EXPECT_EQ(size, 4096U);
    // The device holds 0x01 at index 3, so a surviving 0xAA there proves the read wrote just 3
    // bytes.
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_EQ(d2xx.FT_EE_UARead(hostile, bytes, 5, &got), FT_OK);
    EXPECT_EQ(got, 3U) << "a short read";
    EXPECT_EQ(bytes[2], 0xCE);
    EXPECT_EQ(bytes[3], 0xAA) << "only what it said it read";
    EXPECT_EQ(d2xx.FT_EE_UAWrite(hostile, bytes, 3), 0x80000004U);

    EXPECT_EQ(d2xx.FT_EE_UASize(failing, &size), 18U);
    // The set failure is returned even for a request of zero bytes.
    EXPECT_EQ(d2xx.FT_EE_UARead(failing, bytes, 0, &got), 4U);
    EXPECT_EQ(d2xx.FT_EE_UASize(nullptr, &size), FT_INVALID_HANDLE);

    const std::string trace = this->trace();
    EXPECT_NE(trace.find(" size=5 status=0x00000000\n"), std::string::npos);
    EXPECT_NE(trace.find(" dwDataLen=4 lpdwBytesRead="), std::string::npos);
    EXPECT_NE(trace.find(" bytesRead=4 data=\"C0 C7 CE 01\" status=0x00000000\n"),
              std::string::npos);
    // A read has bytesRead between the length and the data, so this matches a write alone; the
    // next call's name ties it to the first of the two.
    EXPECT_NE(trace.find(" dwDataLen=4 data=\"C0 C7 CE 01\" status=0x00000000\nFT_EE_UAWrite"),
              std::string::npos)
        << "the bytes written, in order";
    // The refused write is traced with its length but without data.
    EXPECT_NE(trace.find(" dwDataLen=6 status=0x00000006\n"), std::string::npos);
    EXPECT_NE(trace.find(" bytesRead=3 data=\"C0 C7 CE\" status="), std::string::npos);
    EXPECT_NE(trace.find(" dwDataLen=3 data=\"C0 C7 CE\" status=0x80000004\n"), std::string::npos)
        << "what a failed write was given";
}

TEST_F(standin_fixture, a_malformed_device_file_fails_the_list)
{
    record_driver &d2xx = driver("[[device]]\nfial = 1\n");
    DWORD count = 5;
    // Capture begins after the driver is constructed, so the message has to come from the list
    // call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(d2xx.FT_CreateDeviceInfoList(&count), FT_OTHER_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ftd2xx emulator: " + folder.path("bench.toml")
                  + ":2: unknown key 'fial' in [[device]]\n");
    EXPECT_EQ(count, 0U);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(d2xx.FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    // The 24 characters are the function's name and one space: the trace opens with this call
    // although the device file was rejected.
    EXPECT_EQ(trace().substr(0, 24), "FT_CreateDeviceInfoList ");
}

}  // namespace

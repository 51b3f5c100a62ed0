// The emulated chips under the vendor's own D2XX code, linked into this test:
// what its listing, reads and programs make of them, with its reader thread
// running against the chip. Built a second time with ThreadSanitizer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chip_bench.h"
#include "d2xx_api.h"
#include "libusb_over_bench.h"
#include "record_with_buffers.h"
#include "test_folder.h"

namespace {

// Beside the KR714.
const char *const OTHERS = R"(
[[device]]
chip = "FT2232H"
record = { SerialNumber = "FT4ZQ8LC" }
)";

struct listed {
    DWORD id;
    std::string serial, description;
};

struct vendor_fixture : testing::Test {
    test_folder folder;
    std::string device_file;

    static void SetUpTestSuite() { FT_SetVIDPID(0x0403, 0x7FD0); }
    void TearDown() override
    {
        std::string error;
        use_emulated_bench("", error);
    }

    // A bench whose KR714 the vendor's code programmed at the factory.
    void factory(const std::string &faults = "")
    {
        use("");
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(FT_Open(0, &handle), FT_OK) << "a blank FT232H, listed as 0403:6014";
        record_with_buffers kr714;
        kr714.data.VendorId = 0x0403;
        kr714.data.ProductId = 0x7FD0;
        kr714.data.MaxPower = 200;
        kr714.data.SerNumEnableH = 1;
        kr714.data.IsFifoH = 1;
        kr714.set_strings("VORTALEX", "VX", "KR714 Spectrometer", "VX7140425");
        EXPECT_EQ(FT_EE_Program(handle, &kr714.data), FT_OK);
        EXPECT_EQ(FT_Close(handle), FT_OK);
        power_cycle();
        use(faults);
    }

    void use(const std::string &faults)
    {
        device_file = folder.write_kr714_bench(faults, OTHERS);
        std::string error;
        ASSERT_TRUE(use_emulated_bench(device_file, error)) << error;
    }

    void power_cycle() const
    {
        emulator::chip_bench bench;
        std::string error;
        ASSERT_TRUE(bench.load(device_file, error)) << error;
        ASSERT_TRUE(bench.power_cycle(error)) << error;
        ASSERT_TRUE(use_emulated_bench(device_file, error)) << error;
    }

    static std::vector<listed> list()
    {
        DWORD count = 0;
        EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
        std::vector<listed> devices;
        for (DWORD i = 0; i < count; ++i) {
            DWORD flags = 0;
            DWORD type = 0;
            DWORD id = 0;
            DWORD location = 0;
            char serial[16] = {};
            char description[64] = {};
            FT_HANDLE handle = nullptr;
            EXPECT_EQ(FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description,
                                             &handle),
                      FT_OK);
            devices.push_back({id, serial, description});
        }
        return devices;
    }
};

TEST_F(vendor_fixture, lists_what_the_chips_present)
{
    factory();
    const std::vector<listed> devices = list();
    ASSERT_EQ(devices.size(), 3U);
    EXPECT_EQ(devices[0].id, 0x04037FD0U);
    EXPECT_EQ(devices[0].serial, "VX7140425");
    EXPECT_EQ(devices[0].description, "KR714 Spectrometer");
    EXPECT_EQ(devices[1].serial, "FT4ZQ8LCA") << "one device per interface";
    EXPECT_EQ(devices[2].description, "Dual RS232-HS B");

    use("faults = { busy = true }");
    const std::vector<listed> busy = list();
    ASSERT_EQ(busy.size(), 3U);
    EXPECT_EQ(busy[0].id, 0U) << "held by another program";
    EXPECT_EQ(busy[0].serial, "");
}

TEST_F(vendor_fixture, reads_and_programs_while_its_reader_thread_runs)
{
    factory();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    // Long enough for the reader thread's bulk-in transfers to complete and
    // be submitted again a few times, beside the control requests below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record_with_buffers read;
    ASSERT_EQ(FT_EE_Read(handle, &read.data), FT_OK);
    EXPECT_EQ(read.data.ProductId, 0x7FD0);
    EXPECT_EQ(read.data.MaxPower, 200);
    EXPECT_EQ(read.data.IsFifoH, 1);
    EXPECT_STREQ(read.data.SerialNumber, "VX7140425");
    EXPECT_STREQ(read.data.ManufacturerId, "VX") << "the serial number's first two characters";

    read.data.ProductId = 0x6014;
    ASSERT_EQ(FT_EE_Program(handle, &read.data), FT_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(FT_Close(handle), FT_OK);

    EXPECT_EQ(list()[0].id, 0x04037FD0U) << "until the next power-up";
    power_cycle();
    EXPECT_EQ(list()[0].id, 0x04036014U);
}

TEST_F(vendor_fixture, a_cable_pulled_while_the_eeprom_is_written)
{
    factory("faults = { pull_cable_after_writes = 40 }");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    record_with_buffers read;
    ASSERT_EQ(FT_EE_Read(handle, &read.data), FT_OK);
    EXPECT_NE(FT_EE_Program(handle, &read.data), FT_OK);
    FT_Close(handle);
    EXPECT_EQ(list().size(), 2U) << "the KR714 is gone";

    power_cycle();
    const std::vector<listed> devices = list();
    ASSERT_EQ(devices.size(), 3U);
    EXPECT_EQ(devices[0].id, 0x04036014U) << "a torn image: the chip's defaults";
    EXPECT_EQ(devices[0].serial, "");
    EXPECT_EQ(devices[0].description, "Single RS232-HS");
}

}  // namespace

namespace {

// The user area lies in the words the configuration and the strings leave
// free, inside the checksum; the vendor's program rewrites every word.
TEST_F(vendor_fixture, the_user_area)
{
    use("");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    record_with_buffers kr714;
    kr714.data.VendorId = 0x0403;
    kr714.data.ProductId = 0x7FD0;
    kr714.set_strings("VORTALEX", "VX", "KR714", "VX123456");
    ASSERT_EQ(FT_EE_Program(handle, &kr714.data), FT_OK);
    DWORD size = 0;
    ASSERT_EQ(FT_EE_UASize(handle, &size), FT_OK);
    EXPECT_EQ(size, 138U) << "a 93C56 with these strings";

    UCHAR written[138];
    for (std::size_t i = 0; i < sizeof written; ++i) {
        written[i] = static_cast<UCHAR>(0xC0 + i);
    }
    ASSERT_EQ(FT_EE_UAWrite(handle, written, sizeof written), FT_OK);
    UCHAR read[138] = {};
    DWORD bytes_read = 0;
    ASSERT_EQ(FT_EE_UARead(handle, read, sizeof read, &bytes_read), FT_OK);
    EXPECT_EQ(bytes_read, 138U);
    EXPECT_EQ(std::memcmp(read, written, sizeof read), 0);

    const std::size_t logged = folder.read("kr714.eeprom.writes").size();
    ASSERT_EQ(FT_EE_Read(handle, &kr714.data), FT_OK);
    ASSERT_EQ(FT_EE_Program(handle, &kr714.data), FT_OK);
    ASSERT_EQ(FT_EE_UARead(handle, read, sizeof read, &bytes_read), FT_OK);
    EXPECT_EQ(std::count(read, read + sizeof read, 0), 138) << "a program zeroes the user area";
    EXPECT_EQ(FT_Close(handle), FT_OK);

    // One program cycle in the chip's write log: an erase, the size probe at
    // word 0xC0, another erase and all 128 words.
    const std::string log = folder.read("kr714.eeprom.writes").substr(logged);
    EXPECT_EQ(log.rfind("erase\nwrite 0x00C0 0x", 0), 0U) << log;
    EXPECT_EQ(log.find("\nerase\nwrite 0x0000 0x"), log.find('\n', 7)) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 131) << log;
}

}  // namespace

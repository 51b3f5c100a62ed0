// The emulated driver as the utility sees it: listing, opening, reading and
// programming the EEPROM, injected failures, hostile buffers and the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include "call_trace.h"
#include "emulated_driver.h"
#include "program_data_fields.h"
#include "test_folder.h"

using emulator::DriverOptions;
using emulator::EmulatedDriver;

namespace {

// Seconds since 2000-01-01 are 36^5 + 35: base-36 digits "10000Z".
constexpr std::time_t FIXED_NOW = 946684800 + 60466176 + 35;

constexpr DWORD KR714_ID = 0x04037FD0;
constexpr DWORD FACTORY_FT232H_ID = 0x04036014;

emulator::Ft232hImage kr714Image()
{
    emulator::Ft232hSettings settings;
    settings.productId = 0x7FD0;
    settings.manufacturer = "VORTALEX";
    settings.description = "KR714 Spectrometer";
    settings.serialNumber = "VX7140425";
    settings.maxPowerMilliamps = 200;
    emulator::Ft232hImage image = emulator::defaultFt232hImage();
    image[0x40] = 0xA5;  // an unmodelled byte that must survive programming
    emulator::encodeFt232hImage(settings, image);
    return image;
}

// A version-5 record with caller-owned string buffers, as the utility sets one up.
struct Record {
    char manufacturer[128] = "untouched";
    char manufacturerId[128] = "untouched";
    char description[128] = "untouched";
    char serialNumber[128] = "untouched";
    FT_PROGRAM_DATA data{};

    Record()
    {
        data.Signature1 = 0x00000000;
        data.Signature2 = 0xFFFFFFFF;
        data.Version = 5;
        data.Manufacturer = manufacturer;
        data.ManufacturerId = manufacturerId;
        data.Description = description;
        data.SerialNumber = serialNumber;
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

std::map<std::string, std::string> traceFields(const std::string &line)
{
    static const std::regex field(R"re(([A-Za-z0-9_.]+)=("(?:[^"\\]|\\.)*"|\S+))re");
    std::map<std::string, std::string> fields;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field);
         it != std::sregex_iterator(); ++it)
        fields[(*it)[1]] = (*it)[2];
    return fields;
}

}  // namespace

class EmulatedDriverTest : public testing::Test {
protected:
    // Writes kr714.bin and a device file with the given text; each call is a
    // new "process" with its own driver.
    std::unique_ptr<EmulatedDriver> start(const std::string &devices, bool filter = true)
    {
        if (!std::filesystem::exists(folder.file("kr714.bin")))
            folder.write("kr714.bin", kr714Image());
        DriverOptions options;
        options.devicesPath = folder.write("devices.ini", devices);
        options.tracePath = folder.file("trace.log");
        options.filterByVendorAndProduct = filter;
        options.clock = [] { return FIXED_NOW; };
        return std::make_unique<EmulatedDriver>(std::move(options));
    }

    // FT_SetVIDPID, list and open index 0, as the utility does.
    FT_HANDLE openFirst(EmulatedDriver &driver)
    {
        driver.setVidPid(0x0403, 0x7FD0);
        DWORD count = 0;
        EXPECT_EQ(driver.createDeviceInfoList(&count), FT_OK);
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(driver.open(0, &handle), FT_OK);
        return handle;
    }

    DWORD listedId(EmulatedDriver &driver, DWORD index)
    {
        DWORD id = 0;
        EXPECT_EQ(driver.getDeviceInfoDetail(index, nullptr, nullptr, &id, nullptr, nullptr,
                                             nullptr, nullptr),
                  FT_OK);
        return id;
    }

    std::vector<std::string> traceLines()
    {
        std::ifstream in(folder.file("trace.log"), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TestFolder folder;
};

const char *const KR714_DEVICE = "[device]\neeprom = kr714.bin\nmanufacturer_id = VX\n";

struct FilterCase {
    const char *name;
    bool filter;
    bool setVidPid;
    std::vector<DWORD> listed;
};

TEST_F(EmulatedDriverTest, ListsDefaultIdsPlusTheNamedPairWhenFiltering)
{
    const std::string devices = std::string(KR714_DEVICE)
                                + "[device]\ntype = 5\nid = 0x04036001\n"
                                  "[device]\ntype = 3\nid = 0x12345678\n"
                                  "[device]\ntype = 6\nid = 0x04036010\n";
    const FilterCase cases[] = {
        {"Linux/macOS, before FT_SetVIDPID", true, false, {0x04036001, 0x04036010}},
        {"Linux/macOS, after FT_SetVIDPID(0x0403, 0x7FD0)",
         true,
         true,
         {KR714_ID, 0x04036001, 0x04036010}},
        {"Windows: the installed driver lists all",
         false,
         false,
         {KR714_ID, 0x04036001, 0x12345678, 0x04036010}},
    };
    for (const FilterCase &c : cases) {
        auto driver = start(devices, c.filter);
        if (c.setVidPid) driver->setVidPid(0x0403, 0x7FD0);
        DWORD count = 99;
        ASSERT_EQ(driver->createDeviceInfoList(&count), FT_OK) << c.name;
        ASSERT_EQ(count, c.listed.size()) << c.name;
        for (DWORD i = 0; i < count; ++i)
            EXPECT_EQ(listedId(*driver, i), c.listed[i]) << c.name << " #" << i;
    }
}

TEST_F(EmulatedDriverTest, DetailShowsTheDeviceAsPluggedInAndOpened)
{
    auto driver = start(std::string(KR714_DEVICE)
                        + "location = 0x1011\n[device]\ntype = 5\nid = 0x04036001\n");
    FT_HANDLE handle = openFirst(*driver);

    struct Expected {
        DWORD flags, type, id, locationId;
        const char *serial, *description;
        FT_HANDLE handle;
    };
    const Expected expected[] = {
        {0x3, 8, KR714_ID, 0x1011, "VX7140425", "KR714 Spectrometer",
         handle},                                       // high-speed, opened
        {0x0, 5, 0x04036001, 0x1002, "", "", nullptr},  // full speed, default location
    };
    for (DWORD i = 0; i < 2; ++i) {
        DWORD flags = 0, type = 0, id = 0, locationId = 0;
        char serial[16], description[64];
        FT_HANDLE listedHandle = &flags;
        ASSERT_EQ(driver->getDeviceInfoDetail(i, &flags, &type, &id, &locationId, serial,
                                              description, &listedHandle),
                  FT_OK);
        EXPECT_EQ(flags, expected[i].flags) << i;
        EXPECT_EQ(type, expected[i].type) << i;
        EXPECT_EQ(id, expected[i].id) << i;
        EXPECT_EQ(locationId, expected[i].locationId) << i;
        EXPECT_STREQ(serial, expected[i].serial) << i;
        EXPECT_STREQ(description, expected[i].description) << i;
        EXPECT_EQ(listedHandle, expected[i].handle) << i;
    }
}

TEST_F(EmulatedDriverTest, ReadFillsTheRecordFromTheImage)
{
    auto driver = start(KR714_DEVICE);
    FT_HANDLE handle = openFirst(*driver);
    Record record;
    record.data.Rev4 = 0x77;  // fields of other chips: the driver clears them
    record.data.PnP = 9;
    record.data.Description = nullptr;  // skipped, never written through
    ASSERT_EQ(driver->eeRead(handle, &record.data), FT_OK);

    EXPECT_EQ(record.data.Signature2, 0xFFFFFFFFu);
    EXPECT_EQ(record.data.Version, 5u);
    EXPECT_EQ(record.data.VendorId, 0x0403);
    EXPECT_EQ(record.data.ProductId, 0x7FD0);
    EXPECT_EQ(record.data.MaxPower, 200);
    EXPECT_EQ(record.data.SelfPowered, 0);
    EXPECT_EQ(record.data.SerNumEnableH, 1);
    EXPECT_EQ(record.data.ACDriveCurrentH, 4);
    EXPECT_EQ(record.data.Cbus8H, 1);
    EXPECT_EQ(record.data.Cbus9H, 2);
    EXPECT_EQ(record.data.IsVCPH, 1);
    EXPECT_EQ(record.data.Rev4, 0);
    EXPECT_EQ(record.data.PnP, 0);
    EXPECT_STREQ(record.manufacturer, "VORTALEX");
    EXPECT_STREQ(record.manufacturerId, "VX");
    EXPECT_STREQ(record.description, "untouched");
    EXPECT_EQ(record.data.Description, nullptr);
    EXPECT_STREQ(record.serialNumber, "VX7140425");
}

TEST_F(EmulatedDriverTest, ProgramChangesOnlyTheProductIdAndTheNextProcessSeesIt)
{
    const std::vector<std::uint8_t> before = [&] {
        auto driver = start(KR714_DEVICE);
        FT_HANDLE handle = openFirst(*driver);
        Record record;
        EXPECT_EQ(driver->eeRead(handle, &record.data), FT_OK);
        const std::vector<std::uint8_t> original = folder.read("kr714.bin");
        record.data.ProductId = 0x6014;
        EXPECT_EQ(driver->eeProgram(handle, &record.data), FT_OK);
        EXPECT_EQ(listedId(*driver, 0), KR714_ID) << "the chip reads its EEPROM at power-up only";
        EXPECT_EQ(driver->close(handle), FT_OK);
        return original;
    }();

    const std::vector<std::uint8_t> after = folder.read("kr714.bin");
    ASSERT_EQ(after.size(), 256u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool productIdOrChecksum = i == 0x04 || i == 0x05 || i == 0xFE || i == 0xFF;
        if (!productIdOrChecksum) {
            EXPECT_EQ(after[i], before[i]) << "byte 0x" << std::hex << i;
        }
    }
    EXPECT_EQ(after[0x04], 0x14);
    EXPECT_EQ(after[0x05], 0x60);
    EXPECT_FALSE(std::filesystem::exists(folder.file("kr714.bin.new")));

    auto nextProcess = start(KR714_DEVICE);
    DWORD count = 0;
    ASSERT_EQ(nextProcess->createDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 1u) << "0x6014 is listed without FT_SetVIDPID";
    EXPECT_EQ(listedId(*nextProcess, 0), FACTORY_FT232H_ID);
}

struct RefusalCase {
    const char *name;
    const char *deviceLines;
    void (*change)(Record &);
    FT_STATUS expected;
};

TEST_F(EmulatedDriverTest, RefusedProgramChangesNothing)
{
    const RefusalCase cases[] = {
        {"manufacturer + description over 40", "",
         [](Record &r) { std::strcpy(r.description, "KR714 Spectrometer with a long name"); },
         FT_INVALID_PARAMETER},
        {"three strings over 44", "",
         [](Record &r) { std::strcpy(r.serialNumber, "VX71404250000000000"); },
         FT_INVALID_PARAMETER},
        {"null manufacturer", "", [](Record &r) { r.data.Manufacturer = nullptr; },
         FT_INVALID_PARAMETER},
        {"description without NUL", "",
         [](Record &r) { std::memset(r.description, 'D', sizeof r.description); },
         FT_INVALID_PARAMETER},
        {"record version 4", "", [](Record &r) { r.data.Version = 4; }, FT_INVALID_PARAMETER},
        {"bad signature", "", [](Record &r) { r.data.Signature2 = 0; }, FT_INVALID_PARAMETER},
        {"max power over 500 mA", "", [](Record &r) { r.data.MaxPower = 600; },
         FT_INVALID_PARAMETER},
        {"injected failure", "fail_ee_program = 0x80000001\n", [](Record &) {}, 0x80000001},
    };
    for (const RefusalCase &c : cases) {
        folder.write("kr714.bin", kr714Image());
        auto driver = start(std::string(KR714_DEVICE) + c.deviceLines);
        FT_HANDLE handle = openFirst(*driver);
        Record record;
        ASSERT_EQ(driver->eeRead(handle, &record.data), FT_OK) << c.name;
        record.data.ProductId = 0x6014;
        c.change(record);
        EXPECT_EQ(driver->eeProgram(handle, &record.data), c.expected) << c.name;

        const std::vector<std::uint8_t> stored = folder.read("kr714.bin");
        const emulator::Ft232hImage original = kr714Image();
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), original.begin(), original.end()))
            << c.name;
        Record reread;
        ASSERT_EQ(driver->eeRead(handle, &reread.data), FT_OK) << c.name;
        EXPECT_EQ(reread.data.ProductId, 0x7FD0) << c.name;
    }
}

struct SerialCase {
    const char *name;
    bool serialIsNull;
    const char *manufacturerId;  // null: a null pointer
    const char *expected;
};

TEST_F(EmulatedDriverTest, ProgramMakesUpASerialFromManufacturerIdAndTime)
{
    const SerialCase cases[] = {
        {"empty serial", false, "VX", "VX10000Z"},
        {"null serial", true, "VX", "VX10000Z"},
        {"no manufacturer ID", false, nullptr, "FT10000Z"},
        {"long manufacturer ID is cut to 8", true, "ABCDEFGHIJ", "ABCDEFGH10000Z"},
    };
    for (const SerialCase &c : cases) {
        folder.write("kr714.bin", kr714Image());
        auto driver = start(KR714_DEVICE);
        FT_HANDLE handle = openFirst(*driver);
        Record record;
        ASSERT_EQ(driver->eeRead(handle, &record.data), FT_OK) << c.name;
        record.serialNumber[0] = '\0';
        if (c.serialIsNull) record.data.SerialNumber = nullptr;
        if (c.manufacturerId == nullptr)
            record.data.ManufacturerId = nullptr;
        else
            std::strcpy(record.manufacturerId, c.manufacturerId);
        ASSERT_EQ(driver->eeProgram(handle, &record.data), FT_OK) << c.name;

        Record reread;
        ASSERT_EQ(driver->eeRead(handle, &reread.data), FT_OK) << c.name;
        EXPECT_STREQ(reread.serialNumber, c.expected) << c.name;
        const std::vector<std::string> lines = traceLines();
        const std::string programLine = lines[lines.size() - 2];
        ASSERT_EQ(programLine.rfind("FT_EE_Program ", 0), 0u) << programLine;
        EXPECT_EQ(traceFields(programLine)["generatedSerialNumber"],
                  std::string("\"") + c.expected + "\"")
            << c.name;
    }
}

struct ReadFailureCase {
    const char *name;
    const char *deviceLines;
    DWORD recordVersion;
    FT_STATUS expected;
    DWORD listedId;
};

TEST_F(EmulatedDriverTest, ReadFailsOnBadImagesAndRecordsAndLeavesTheRecordAlone)
{
    emulator::Ft232hImage blank;
    blank.fill(0xFF);
    folder.write("blank.bin", blank);
    emulator::Ft232hImage corrupt = kr714Image();
    corrupt[0x05] ^= 0x01;
    folder.write("corrupt.bin", corrupt);
    const ReadFailureCase cases[] = {
        {"blank EEPROM", "[device]\neeprom = blank.bin\n", 5, FT_EEPROM_NOT_PROGRAMMED,
         FACTORY_FT232H_ID},
        {"bad checksum", "[device]\neeprom = corrupt.bin\n", 5, FT_EEPROM_READ_FAILED,
         FACTORY_FT232H_ID},
        {"no EEPROM fitted", "[device]\n", 5, FT_EEPROM_NOT_PRESENT, FACTORY_FT232H_ID},
        {"record version 4", KR714_DEVICE, 4, FT_INVALID_PARAMETER, KR714_ID},
        {"injected failure", "[device]\neeprom = kr714.bin\nfail_ee_read = 0x80000001\n", 5,
         0x80000001, KR714_ID},
    };
    for (const ReadFailureCase &c : cases) {
        auto driver = start(c.deviceLines, false);
        FT_HANDLE handle = openFirst(*driver);
        EXPECT_EQ(listedId(*driver, 0), c.listedId) << c.name;
        Record record;
        record.data.Version = c.recordVersion;
        record.data.ProductId = 0xBEEF;
        EXPECT_EQ(driver->eeRead(handle, &record.data), c.expected) << c.name;
        EXPECT_EQ(record.data.ProductId, 0xBEEF) << c.name;
        EXPECT_STREQ(record.manufacturer, "untouched") << c.name;
    }
}

TEST_F(EmulatedDriverTest, RefusesBadHandlesIndicesAndNullPointers)
{
    auto driver = start(KR714_DEVICE);
    driver->setVidPid(0x0403, 0x7FD0);
    DWORD notAHandle = 0;
    Record record;
    EXPECT_EQ(driver->getDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              FT_DEVICE_LIST_NOT_READY);
    EXPECT_EQ(driver->createDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
    DWORD count = 0;
    ASSERT_EQ(driver->createDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(driver->getDeviceInfoDetail(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver->getDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              FT_OK);

    FT_HANDLE handle = nullptr;
    EXPECT_EQ(driver->open(-1, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver->open(1, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver->open(0, nullptr), FT_INVALID_PARAMETER);
    for (FT_HANDLE bad : {static_cast<FT_HANDLE>(nullptr), static_cast<FT_HANDLE>(&notAHandle)}) {
        EXPECT_EQ(driver->close(bad), FT_INVALID_HANDLE);
        EXPECT_EQ(driver->eeRead(bad, &record.data), FT_INVALID_HANDLE);
        EXPECT_EQ(driver->eeProgram(bad, &record.data), FT_INVALID_HANDLE);
    }

    ASSERT_EQ(driver->open(0, &handle), FT_OK);
    ASSERT_NE(handle, nullptr);
    FT_HANDLE second = nullptr;
    EXPECT_EQ(driver->open(0, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(driver->eeRead(handle, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver->eeProgram(handle, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver->close(handle), FT_OK);
    EXPECT_EQ(driver->close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->eeRead(handle, &record.data), FT_INVALID_HANDLE);
}

TEST_F(EmulatedDriverTest, InjectedFailuresReturnTheirStatus)
{
    auto driver = start("[list]\nfail_create_list = 0x80000001\nreported_count = 3\n"
                        "[device]\neeprom = kr714.bin\nfail_close = 4\n"
                        "[device]\nid = 0x04036001\nfail_get_info_detail = 0xFFFFFFFF\n"
                        "[device]\nid = 0x04036010\nfail_open = 3\n");
    driver->setVidPid(0x0403, 0x7FD0);
    DWORD count = 0;
    EXPECT_EQ(driver->createDeviceInfoList(&count), 0x80000001u);
    EXPECT_EQ(count, 3u);

    DWORD id = 0;
    EXPECT_EQ(
        driver->getDeviceInfoDetail(1, nullptr, nullptr, &id, nullptr, nullptr, nullptr, nullptr),
        0xFFFFFFFFu);
    EXPECT_EQ(id, 0u) << "nothing written on failure";
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(driver->open(2, &handle), 3u);
    ASSERT_EQ(driver->open(0, &handle), FT_OK);
    EXPECT_EQ(driver->close(handle), 4u);
    DWORD flags = 0;
    ASSERT_EQ(driver->getDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              FT_OK);
    EXPECT_EQ(flags & 0x1, 0x1u) << "a failed close leaves the device open";

    auto quiet = start("[list]\nfail_create_list = 4\n[device]\nid = 0x04036001\n");
    count = 77;
    EXPECT_EQ(quiet->createDeviceInfoList(&count), FT_IO_ERROR);
    EXPECT_EQ(count, 77u) << "a failing list call reports no count unless told to";
}

TEST_F(EmulatedDriverTest, MalformedDeviceFileFailsTheListAndSaysWhere)
{
    auto driver = start("[device]\neeprom = kr714.bin\nfail_opn = 4\n");
    testing::internal::CaptureStderr();
    DWORD count = 5;
    EXPECT_EQ(driver->createDeviceInfoList(&count), FT_OTHER_ERROR);
    EXPECT_EQ(driver->createDeviceInfoList(&count), FT_OTHER_ERROR);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(message, "ftd2xx emulator: " + folder.file("devices.ini")
                           + ":3: unknown key 'fail_opn' in [device]\n")
        << "one line, once";
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(driver->open(0, &handle), FT_DEVICE_NOT_FOUND);

    DriverOptions noFile;
    noFile.devicesPath = folder.file("missing.ini");
    EmulatedDriver unplugged(noFile);
    EXPECT_EQ(unplugged.createDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 0u);
}

struct BufferCase {
    const char *name;
    bool unterminated;
    const char *serial;
    std::string expectedSerial;       // up to its NUL, or all 16 bytes
    std::string expectedDescription;  // up to its NUL, or all 64 bytes
};

TEST_F(EmulatedDriverTest, FillsListBuffersBoundedOrToTheBrimWhenHostile)
{
    const std::string description = "FT232R USB UART";
    const std::string terminatedDescription(description.c_str(), description.size() + 1);
    const std::string hostileDescription = description + std::string(64 - description.size(), '*');
    const BufferCase cases[] = {
        {"short serial", false, "A50285BI", std::string("A50285BI\0", 9), terminatedDescription},
        {"serial longer than the buffer is cut", false, "ABCDEFGHIJKLMNOPQRS",
         std::string("ABCDEFGHIJKLMNO\0", 16), terminatedDescription},
        {"hostile: padded, no NUL", true, "A50285BI", "A50285BI********", hostileDescription},
        {"hostile: long serial, no NUL", true, "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP",
         hostileDescription},
    };
    for (const BufferCase &c : cases) {
        auto driver = start(
            std::string("[device]\nid = 0x04036001\ndescription = FT232R USB UART\nserial = ")
            + c.serial + "\nunterminated_strings = " + (c.unterminated ? "yes" : "no") + "\n");
        DWORD count = 0;
        ASSERT_EQ(driver->createDeviceInfoList(&count), FT_OK);
        char serial[20], descriptionBuffer[68];
        std::memset(serial, 0x55, sizeof serial);
        std::memset(descriptionBuffer, 0x55, sizeof descriptionBuffer);
        ASSERT_EQ(driver->getDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, serial,
                                              descriptionBuffer, nullptr),
                  FT_OK);
        EXPECT_EQ(std::string(serial, c.expectedSerial.size()), c.expectedSerial) << c.name;
        EXPECT_EQ(std::string(descriptionBuffer, c.expectedDescription.size()),
                  c.expectedDescription)
            << c.name;
        for (std::size_t i = 16; i < sizeof serial; ++i)
            EXPECT_EQ(serial[i], 0x55) << c.name << ": overrun";
        for (std::size_t i = 64; i < sizeof descriptionBuffer; ++i)
            EXPECT_EQ(descriptionBuffer[i], 0x55) << c.name << ": overrun";
    }
}

TEST_F(EmulatedDriverTest, TraceRecordsEveryCallAndTheWholeRecord)
{
    auto driver = start(std::string(KR714_DEVICE) + "fail_close = 0x80000001\n");
    FT_HANDLE handle = openFirst(*driver);
    EXPECT_EQ(driver->getDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              FT_OK);
    Record record;
    ASSERT_EQ(driver->eeRead(handle, &record.data), FT_OK);
    record.data.ProductId = 0x6014;
    ASSERT_EQ(driver->eeProgram(handle, &record.data), FT_OK);
    EXPECT_EQ(driver->close(handle), 0x80000001u);

    const std::vector<std::string> lines = traceLines();
    const char *const operations[] = {
        "FT_SetVIDPID", "FT_CreateDeviceInfoList", "FT_Open", "FT_GetDeviceInfoDetail",
        "FT_EE_Read",   "FT_EE_Program",           "FT_Close"};
    ASSERT_EQ(lines.size(), std::size(operations));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), operations[i]) << lines[i];

    EXPECT_EQ(traceFields(lines[0]),
              (std::map<std::string, std::string>{
                  {"dwVID", "0x0403"}, {"dwPID", "0x7FD0"}, {"status", "0x00000000"}}));
    const std::string handleText = emulator::formatPointer(handle);
    EXPECT_TRUE(std::regex_match(handleText, std::regex("[0-9A-F]{16}"))) << handleText;
    EXPECT_EQ(traceFields(lines[2])["ftHandle"], handleText);
    EXPECT_EQ(traceFields(lines[6])["status"], "0x80000001");

    auto read = traceFields(lines[4]);
    auto programmed = traceFields(lines[5]);
    EXPECT_EQ(read["Manufacturer"], emulator::formatPointer(record.manufacturer));
    EXPECT_EQ(read["Manufacturer.text"], "\"VORTALEX\"");
    EXPECT_EQ(read["Description.text"], "\"KR714 Spectrometer\"");
    EXPECT_EQ(read["PowerSaveEnableH"], "0x00");
    EXPECT_EQ(read["Version"], "0x00000005");
    // ftHandle, pData, status, 130 fields and the 4 ".text" values.
    EXPECT_EQ(read.size(), 3u + emulator::PROGRAM_DATA_FIELD_COUNT + 4u);
    ASSERT_EQ(programmed.size(), read.size());
    for (const auto &[key, value] : read) {
        if (key != "ProductId") {
            EXPECT_EQ(programmed[key], value) << key;
        }
    }
    EXPECT_EQ(read["ProductId"], "0x7FD0");
    EXPECT_EQ(programmed["ProductId"], "0x6014");
}

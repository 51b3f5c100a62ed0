// The device file parser: what a good file yields, and that every kind of
// mistake is reported with the file and the line.
#include <gtest/gtest.h>

#include "device_file.h"
#include "test_folder.h"

using emulator::DeviceFile;

TEST(DeviceFile, ReadsListSettingsDevicesAndImages)
{
    TestFolder folder;
    emulator::Ft232hImage image = emulator::defaultFt232hImage();
    image[0x40] = 0x5A;  // a marker to recognise the image by
    folder.write("kr714.bin", image);
    const std::string path = folder.write("devices.ini", "# bench\r\n"
                                                         "[list]\r\n"
                                                         "fail_create_list = 0x80000001\n"
                                                         "reported_count = 3\n"
                                                         "\n"
                                                         "[device]\n"
                                                         "  eeprom = kr714.bin  \n"
                                                         "location = 0x1011\n"
                                                         "manufacturer_id = VX\n"
                                                         "fail_ee_program = 4294967295\n"
                                                         "[device]\n"
                                                         "type = 5\n"
                                                         "id = 0x04036001\n"
                                                         "serial = A50285BI\n"
                                                         "description = FT232R USB UART\n"
                                                         "flags = 0\n"
                                                         "unterminated_strings = yes\n"
                                                         "fail_get_info_detail = 4\n"
                                                         "fail_open = 0x3\n"
                                                         "fail_ee_read = 11\n"
                                                         "fail_close = 0xFFFFFFFF\n");
    const std::vector<std::uint8_t> bytes = folder.read("devices.ini");
    DeviceFile file;
    std::string error;
    ASSERT_TRUE(
        emulator::parseDeviceFile(std::string(bytes.begin(), bytes.end()), path, file, error))
        << error;

    EXPECT_EQ(file.list.createListStatus, 0x80000001u);
    EXPECT_EQ(file.list.reportedCount, 3u);
    ASSERT_EQ(file.devices.size(), 2u);

    const emulator::DeviceEntry &kr714 = file.devices[0];
    EXPECT_EQ(kr714.type, 8u) << "FT232H unless told otherwise";
    EXPECT_EQ(kr714.eepromPath, folder.file("kr714.bin")) << "found beside the device file";
    EXPECT_EQ(kr714.eeprom, image);
    EXPECT_EQ(kr714.locationId, 0x1011u);
    EXPECT_EQ(kr714.manufacturerId, "VX");
    EXPECT_FALSE(kr714.flags.has_value());
    EXPECT_EQ(kr714.failures.eeProgram, 0xFFFFFFFFu);
    EXPECT_FALSE(kr714.failures.open.has_value());

    const emulator::DeviceEntry &cable = file.devices[1];
    EXPECT_EQ(cable.type, 5u);
    EXPECT_EQ(cable.id, 0x04036001u);
    EXPECT_EQ(cable.serialNumber, "A50285BI");
    EXPECT_EQ(cable.description, "FT232R USB UART") << "spaces inside a value are kept";
    EXPECT_EQ(cable.flags, 0u);
    EXPECT_TRUE(cable.eepromPath.empty());
    EXPECT_TRUE(cable.unterminatedStrings);
    EXPECT_EQ(cable.failures.getDeviceInfoDetail, 4u);
    EXPECT_EQ(cable.failures.open, 3u);
    EXPECT_EQ(cable.failures.eeRead, 11u);
    EXPECT_EQ(cable.failures.close, 0xFFFFFFFFu);
}

struct MalformedCase {
    const char *name;
    const char *text;
    int line;
    const char *message;
};

TEST(DeviceFile, ReportsEachMistakeWithFileAndLine)
{
    TestFolder folder;
    folder.write("short.bin", std::string(255, '\0'));
    folder.write("good.bin", emulator::defaultFt232hImage());
    const MalformedCase cases[] = {
        {"unknown key", "[device]\n# comment\nfial_open = 4\n", 3, "unknown key 'fial_open'"},
        {"number with junk", "[device]\nfail_open = 12z\n", 2, "'fail_open' needs a number"},
        {"bare 0x", "[device]\nlocation = 0x\n", 2, "'location' needs a number"},
        {"number past 32 bits", "[device]\nfail_ee_read = 4294967296\n", 2, "needs a number"},
        {"negative number", "[device]\ntype = -1\n", 2, "needs a number"},
        {"missing image", "[device]\neeprom = nowhere.bin\n", 2, "cannot read EEPROM image"},
        {"image of the wrong size", "[device]\n\neeprom = short.bin\n", 3,
         "has 255 bytes, not 256"},
        {"unknown section", "[device]\n[devices]\n", 2, "unknown section [devices]"},
        {"key before any section", "type = 8\n", 1, "outside a section"},
        {"key given twice", "[device]\ntype = 8\ntype = 5\n", 3, "given twice"},
        {"id beside an image", "[device]\neeprom = good.bin\nid = 0x04036014\n", 3,
         "comes from the EEPROM image"},
        {"image after a serial", "[device]\nserial = X\neeprom = good.bin\n", 3,
         "'serial' and 'eeprom' both given"},
        {"second list section", "[list]\n[device]\n[list]\n", 3, "a second [list]"},
        {"line without =", "[device]\nunterminated_strings\n", 2, "expected 'key = value'"},
        {"unknown list key", "[list]\ncount = 3\n", 2, "unknown key 'count' in [list]"},
        {"not a yes or no", "[device]\nunterminated_strings = maybe\n", 2, "needs yes or no"},
        {"string too long",
         "[device]\nserial = " /* 127 characters */
         "0123456789012345678901234567890123456789012345678901234567890123"
         "456789012345678901234567890123456789012345678901234567890123456\n",
         2, "longer than 126"},
    };
    for (const MalformedCase &c : cases) {
        const std::string path = folder.file("devices.ini");
        DeviceFile file;
        std::string error;
        EXPECT_FALSE(emulator::parseDeviceFile(c.text, path, file, error)) << c.name;
        const std::string where = path + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

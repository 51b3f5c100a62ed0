// What an FT232H makes of its EEPROM at power-up, the checksum rule, the
// 93C56's address wrap, and the EEPROM file.
#include <string>

#include <gtest/gtest.h>

#include "ft232h_eeprom.h"
#include "test_folder.h"

namespace {

using emulator::eeprom_words;

// Gives byte access to the word array: an even offset is the low half of its word, an odd one the
// high half, so 0x0B lands in bits 8 to 15 of words[5]. The value has to be below 0x100, or at an
// even offset it would spill into the other half.
void put_byte(eeprom_words &words, unsigned offset, unsigned value)
{
    std::uint16_t &word = words[offset / 2];
    word = offset % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00U) | value)
                           : static_cast<std::uint16_t>((word & 0x00FFU) | value << 8U);
}

// Lays out only what the chip reads at power-up: the IDs, the serial enable
// bit, three string descriptors from 0xA0 with their pointers, the checksum.
eeprom_words image(std::uint16_t vendor_id, std::uint16_t product_id, const std::string &maker,
                   const std::string &product, const std::string &serial, bool serial_enabled)
{
    eeprom_words words{};
    words[1] = vendor_id;
    words[2] = product_id;
    put_byte(words, 0x0A, serial_enabled ? 0x08 : 0x00);
    unsigned offset = 0xA0;
    unsigned pointer = 0x0E;
    for (const std::string &text : {maker, product, serial}) {
        // The length counts two header bytes and two bytes a character: "VORTALEX" takes 18, so
        // the next descriptor starts at 0xB2. With three headers, the texts may hold 44 characters
        // in all before they reach the checksum at byte 254.
        const auto length = static_cast<unsigned>(2 + 2 * text.size());
        put_byte(words, pointer, offset | 0x80U);
        put_byte(words, pointer + 1, length);
        put_byte(words, offset, length);
        put_byte(words, offset + 1, 0x03);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, 0xE9 without the cast would become 0xFFFFFFE9, and its upper
            // bits would fill the high byte, which has to stay zero.
            put_byte(words, offset + 2 + 2 * static_cast<unsigned>(i),
                     static_cast<unsigned char>(text[i]));
        }
        offset += length;
        pointer += 2;
    }
    // Comes last because it covers the words written above; a caller that changes one of them
    // afterwards has to compute it again.
    words[127] = emulator::eeprom_checksum(words);
    return words;
}

TEST(ft232h_eeprom, checksum_by_hand)
{
    // From 0xAAAA, 127 rotations left are one rotation right.
    eeprom_words words{};
    EXPECT_EQ(emulator::eeprom_checksum(words), 0x5555);
    words[0] = 0x0001;  // 0xAAAB, rotated right once
    EXPECT_EQ(emulator::eeprom_checksum(words), 0xD555);
    words[127] = 0x1234;  // the checksum word itself is not summed
    EXPECT_EQ(emulator::eeprom_checksum(words), 0xD555);
    // words[0] is still 1, so the sum starts from 0xD555; in the one rotation left, bit 15 wraps
    // round to bit 0 and flips it.
    words[126] = 0x8000;  // the last word summed, rotated once
    EXPECT_EQ(emulator::eeprom_checksum(words), 0xD554);
}

TEST(ft232h_eeprom, word_addresses_wrap_on_a_93c56)
{
    // With 128 words, just the low seven bits of an address count: 0xC0 & 0x7F is 0x40.
    EXPECT_EQ(emulator::eeprom_address(0x00), 0x00);
    EXPECT_EQ(emulator::eeprom_address(0x7F), 0x7F);
    EXPECT_EQ(emulator::eeprom_address(0xC0), 0x40);  // the vendor's size probe
    EXPECT_EQ(emulator::eeprom_address(0x1FF), 0x7F);
}

struct power_up_case {
    const char *what;
    eeprom_words words;
    const char *presented;  // "VID:PID manufacturer/product/serial", '-' for no serial
};

std::string presented(const emulator::usb_identity &identity)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X ", identity.vendor_id, identity.product_id);
    return ids + identity.manufacturer + "/" + identity.product + "/"
           + (identity.has_serial ? identity.serial : "-");
}

TEST(ft232h_eeprom, what_the_chip_presents_at_power_up)
{
    const eeprom_words kr714 =
        image(0x0403, 0x7FD0, "VORTALEX", "KR714 Spectrometer", "VX7140425", true);
    eeprom_words torn = kr714;
    // The stored checksum stays as it was. Rotation and XOR lose no bits, so a single flipped bit
    // is certain to change the computed one.
    torn[60] ^= 0x0100;  // one bit off, anywhere the checksum covers
    eeprom_words foreign = image(0x1234, 0x5678, "Ma\xE9ker", "", "", true);
    put_byte(foreign, 0xA3, 0x01);  // 'M' becomes U+014D
    // put_byte changed a summed word; with the old checksum the chip would present its default
    // identity, as for the torn image, and not these strings.
    foreign[127] = emulator::eeprom_checksum(foreign);
    const power_up_case cases[] = {
        {"a valid image", kr714, "0403:7FD0 VORTALEX/KR714 Spectrometer/VX7140425"},
        {"serial number disabled",
         image(0x0403, 0x7FD0, "VORTALEX", "KR714 Spectrometer", "VX7140425", false),
         "0403:7FD0 VORTALEX/KR714 Spectrometer/-"},
        {"an empty serial number", image(0x0403, 0x7FD0, "V", "K", "", true), "0403:7FD0 V/K/"},
        {"blank", emulator::blank_eeprom(), "0403:6014 FTDI/Single RS232-HS/-"},
        {"a torn image", torn, "0403:6014 FTDI/Single RS232-HS/-"},
        {"any vendor; what is not ASCII", foreign, "1234:5678 ?a?ker//"},
    };
    for (const power_up_case &c : cases) {
        EXPECT_EQ(presented(emulator::ft232h_power_up(c.words)), c.presented) << c.what;
    }
}

TEST(ft232h_eeprom, the_file_holds_the_words_little_endian)
{
    test_folder folder;
    eeprom_words words{};
    std::string error;
    ASSERT_TRUE(emulator::load_eeprom(folder.path("none.eeprom"), words, error));
    EXPECT_EQ(words, emulator::blank_eeprom()) << "no file yet: a blank part";

    // The two halves of each word differ, so a swapped byte order shows, and none of these bytes
    // is zero, since the C strings compared below would end there. The first and last word pin
    // both ends of the file.
    words[0] = 0x0201;
    words[127] = 0xFFFE;
    ASSERT_TRUE(emulator::save_eeprom(folder.path("kr714.eeprom"), words));
    const std::string bytes = folder.read("kr714.eeprom");
    ASSERT_EQ(bytes.size(), 256U);
    EXPECT_EQ(bytes.substr(0, 2), "\x01\x02");
    EXPECT_EQ(bytes.substr(254), "\xFE\xFF");
    EXPECT_FALSE(std::filesystem::exists(folder.path("kr714.eeprom.new")));
    eeprom_words again{};
    ASSERT_TRUE(emulator::load_eeprom(folder.path("kr714.eeprom"), again, error));
    EXPECT_EQ(again, words);

    folder.write("short.eeprom", std::string(255, '\0'));
    EXPECT_FALSE(emulator::load_eeprom(folder.path("short.eeprom"), again, error));
    EXPECT_EQ(error,
              folder.path("short.eeprom") + ": an EEPROM file holds 256 bytes, this one 255");
}

}  // namespace

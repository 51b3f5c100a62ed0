#include "ft232h_eeprom.h"

#include <algorithm>

#include "file_io.h"

namespace emulator {
namespace {

constexpr std::size_t EEPROM_BYTES = std::size_t{2} * EEPROM_WORDS;

// Bytes of the image that the chip itself reads at power-up.
constexpr unsigned VENDOR_ID_WORD = 1;
constexpr unsigned PRODUCT_ID_WORD = 2;
constexpr unsigned SERIAL_ENABLE_BYTE = 0x0A;
constexpr unsigned SERIAL_ENABLE_BIT = 0x08;
// Offset bytes of the manufacturer, product and serial string descriptors;
// each is followed by the descriptor's length. The offset is stored | 0x80,
// which for a 256-byte part is the offset itself.
constexpr unsigned MANUFACTURER_POINTER = 0x0E;
constexpr unsigned PRODUCT_POINTER = 0x10;
constexpr unsigned SERIAL_POINTER = 0x12;
constexpr unsigned CHECKSUM_WORD = EEPROM_WORDS - 1;

std::uint8_t byte_at(const eeprom_words &words, unsigned offset)
{
    const std::uint16_t word = words[static_cast<std::size_t>(eeprom_address(offset / 2))];
    return static_cast<std::uint8_t>(offset % 2 == 0 ? word & 0xFFU : word >> 8U);
}

bool is_blank(const eeprom_words &words)
{
    return std::all_of(words.begin(), words.end(),
                       [](std::uint16_t word) { return word == 0xFFFF; });
}

usb_identity ft232h_defaults()
{
    usb_identity identity;
    identity.vendor_id = 0x0403;
    identity.product_id = 0x6014;
    identity.manufacturer = "FTDI";
    identity.product = "Single RS232-HS";
    return identity;
}

}  // namespace

eeprom_words blank_eeprom()
{
    eeprom_words words;
    words.fill(0xFFFF);
    return words;
}

std::uint16_t eeprom_checksum(const eeprom_words &words)
{
    std::uint16_t checksum = 0xAAAA;
    for (unsigned i = 0; i < CHECKSUM_WORD; ++i) {
        checksum ^= words[i];
        checksum = static_cast<std::uint16_t>((checksum << 1U) | (checksum >> 15U));
    }
    return checksum;
}

bool load_eeprom(const std::string &path, eeprom_words &words, std::string &error)
{
    std::string bytes;
    if (!read_whole_file(path, bytes)) {
        words = blank_eeprom();  // no file yet: a part never written
        return true;
    }
    if (bytes.size() != EEPROM_BYTES) {
        error = path + ": an EEPROM file holds 256 bytes, this one " + std::to_string(bytes.size());
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i])
                                              | static_cast<unsigned char>(bytes[2 * i + 1]) << 8U);
    }
    return true;
}

bool save_eeprom(const std::string &path, const eeprom_words &words)
{
    std::string bytes(EEPROM_BYTES, '\0');
    for (std::size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<char>(words[i] & 0xFFU);
        bytes[2 * i + 1] = static_cast<char>(words[i] >> 8U);
    }
    return replace_file_atomically(path, bytes);
}

std::string descriptor_text(const eeprom_words &words, unsigned byte_offset)
{
    // A descriptor: its length in bytes, type 3, then UTF-16LE units.
    const unsigned length = byte_at(words, byte_offset);
    std::string text;
    for (unsigned unit = 2; unit + 1 < length; unit += 2) {
        const unsigned low = byte_at(words, byte_offset + unit);
        const unsigned high = byte_at(words, byte_offset + unit + 1);
        text += high == 0 && low < 0x80 ? static_cast<char>(low) : '?';
    }
    return text;
}

usb_identity ft232h_power_up(const eeprom_words &words)
{
    if (is_blank(words) || words[CHECKSUM_WORD] != eeprom_checksum(words)) {
        return ft232h_defaults();
    }
    usb_identity identity;
    identity.vendor_id = words[VENDOR_ID_WORD];
    identity.product_id = words[PRODUCT_ID_WORD];
    identity.manufacturer = descriptor_text(words, byte_at(words, MANUFACTURER_POINTER));
    identity.product = descriptor_text(words, byte_at(words, PRODUCT_POINTER));
    identity.has_serial = (byte_at(words, SERIAL_ENABLE_BYTE) & SERIAL_ENABLE_BIT) != 0;
    if (identity.has_serial) {
        identity.serial = descriptor_text(words, byte_at(words, SERIAL_POINTER));
    }
    return identity;
}

}  // namespace emulator

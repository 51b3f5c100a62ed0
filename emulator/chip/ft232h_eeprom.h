// The configuration EEPROM of an FT232H, as a 93C56: 128 little-endian
// 16-bit words, addressed modulo 128 (the vendor's driver writes word 0xC0
// and reads word 0x40 back to learn the part's size). And what the chip
// makes of it at power-up: only the parts a chip needs to present itself,
// since everything else in the image is the vendor's driver's business.
#ifndef EMULATOR_CHIP_FT232H_EEPROM_H
#define EMULATOR_CHIP_FT232H_EEPROM_H

#include <array>
#include <cstdint>
#include <string>

namespace emulator {

constexpr int EEPROM_WORDS = 128;
using eeprom_words = std::array<std::uint16_t, EEPROM_WORDS>;

inline int eeprom_address(unsigned word_address)
{
    return static_cast<int>(word_address & (EEPROM_WORDS - 1));
}

// A blank part reads as all ones.
eeprom_words blank_eeprom();

// The checksum word 127 must hold: from 0xAAAA, for each of words 0 to 126,
// XOR the word in, then rotate left by one bit.
std::uint16_t eeprom_checksum(const eeprom_words &words);

// A missing file is a blank part. False, with `error`, for an unreadable
// file or one that is not 256 bytes.
bool load_eeprom(const std::string &path, eeprom_words &words, std::string &error);
bool save_eeprom(const std::string &path, const eeprom_words &words);

// Where the chip logs each erase and word write of the EEPROM at `eeprom_path`,
// across processes: "<eeprom file>.writes", one line each, "erase" or
// "write 0xADDRESS 0xVALUE" (the word address as the request gave it).
inline std::string write_log_path(const std::string &eeprom_path)
{
    return eeprom_path + ".writes";
}

// What a USB device tells the host about itself until its next power-up.
struct usb_identity {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string manufacturer;
    std::string product;
    bool has_serial = false;  // without, the device has no serial number string
    std::string serial;
};

// An FT232H at power-up: the EEPROM's IDs and strings when its checksum is
// valid, the chip's defaults (0403:6014 "Single RS232-HS", no serial) when
// it is blank or the checksum is wrong.
usb_identity ft232h_power_up(const eeprom_words &words);

// The host's reading of a string descriptor at a byte offset of the image:
// UTF-16 units as ASCII, anything else as '?' (libusb's *_ascii reading).
std::string descriptor_text(const eeprom_words &words, unsigned byte_offset);

}  // namespace emulator

#endif

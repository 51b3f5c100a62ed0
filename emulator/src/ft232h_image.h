// The FT232H configuration EEPROM image: 256 bytes of a 93C56-class part,
// read and written as 128 little-endian words, the last one a checksum.
// One encoder, one decoder and one checksum, shared by the emulated driver
// and the ft232h_image tool.
#ifndef EMULATOR_FT232H_IMAGE_H
#define EMULATOR_FT232H_IMAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace emulator {

constexpr std::size_t FT232H_IMAGE_SIZE = 256;
using Ft232hImage = std::array<std::uint8_t, FT232H_IMAGE_SIZE>;

// The three string descriptors share bytes 0xA0..0xFD: 94 bytes including
// their 2-byte headers, so 44 characters together.
constexpr std::size_t STRING_AREA_BEGIN = 0xA0;
constexpr std::size_t STRING_AREA_END = 0xFE;
constexpr std::size_t MAX_STRING_CHARACTERS_TOTAL =
    (STRING_AREA_END - STRING_AREA_BEGIN - 3 * 2) / 2;
// The driver documents this bound on manufacturer + description.
constexpr std::size_t MAX_MANUFACTURER_AND_DESCRIPTION_CHARACTERS = 40;
// A descriptor's length byte caps it at 126 UTF-16 characters.
constexpr std::size_t MAX_DESCRIPTOR_CHARACTERS = 126;

// Output pins of the ACBUS or ADBUS group.
struct PinGroupDrive {
    bool slowSlew = false;
    bool schmittInput = false;
    unsigned driveCurrentMilliamps = 4;  // 4, 8, 12 or 16
};

// Every field of the image the emulator models. Everything else in the image
// (device release, chip type, unused words) is kept as it is.
struct Ft232hSettings {
    std::uint16_t vendorId = 0x0403;
    std::uint16_t productId = 0x6014;
    unsigned maxPowerMilliamps = 90;  // stored in 2 mA units, at most 500 mA
    bool selfPowered = false;
    bool remoteWakeup = false;
    bool pullDownEnable = false;
    bool serialNumberEnable = true;
    PinGroupDrive acBus;
    PinGroupDrive adBus;
    // ACBUS0..9 functions, 0..15 each: all tristate except ACBUS8/9, which
    // drive the TX/RX activity LEDs on most FT232H boards.
    std::array<std::uint8_t, 10> cbus{0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    bool isFifo = false;
    bool isFifoTarget = false;
    bool isFastSerial = false;
    bool isFt1248 = false;
    bool ft1248ClockPolarityHigh = false;
    bool ft1248LsbFirst = false;
    bool ft1248FlowControl = false;
    bool isVcp = true;
    bool powerSaveEnable = false;
    // Stored as UTF-16LE; each char here is one code unit (Latin-1).
    std::string manufacturer = "FTDI";
    std::string description = "Single RS232-HS";
    std::string serialNumber;
};

enum class DecodeResult {
    ok,
    blank,                // all 0xFF: the part was never programmed
    badChecksum,          // last word does not match words 0..126
    badStringDescriptor,  // a descriptor pointer, length or type is off
};

enum class EncodeResult {
    ok,
    manufacturerAndDescriptionTooLong,  // over 40 characters together
    stringsTooLong,                     // do not fit bytes 0xA0..0xFD
    valueOutOfRange,                    // max power, drive current or CBUS function
};

// Checksum over words 0..126: start from 0xAAAA, XOR each word in, rotate
// the 16-bit value left by one bit.
std::uint16_t ft232hChecksum(const Ft232hImage &image);
bool isBlank(const Ft232hImage &image);

// An image as a fresh FT232H leaves FT_PROG with the defaults above
// (release 0x0900, bus powered, 90 mA) and a valid checksum.
Ft232hImage defaultFt232hImage();

// Stores the checksum of words 0..126 in the last word.
void updateFt232hChecksum(Ft232hImage &image);

DecodeResult decodeFt232hImage(const Ft232hImage &image, Ft232hSettings &settings);

// Writes the modelled fields into the image, keeps every other byte, and
// recomputes the checksum. On any failure the image is left untouched.
EncodeResult encodeFt232hImage(const Ft232hSettings &settings, Ft232hImage &image);

}  // namespace emulator

#endif

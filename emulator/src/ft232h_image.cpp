/*
 * Translates between the 256-byte EEPROM image and Ft232hSettings, keeping no state between calls.
 * Decoding rejects a blank image, then a wrong checksum, then a malformed string descriptor, and
 * hands over settings only when all three tests pass. Encoding validates first, then patches the
 * modelled bits into the image it is given, lays the strings out anew and stores the checksum
 * last. The helpers for words, bits, drive bytes and strings come in mirrored pairs, so a change
 * to one side needs the same change on the other.
 */
#include "ft232h_image.h"

#include <algorithm>

namespace emulator {
namespace {

// Byte offsets in the image.
constexpr std::size_t CHANNEL_TYPE = 0x00;    // FIFO / FT1248 / fast serial / VCP bits
constexpr std::size_t FT1248_OPTIONS = 0x01;  // FT1248 mode and power save bits
constexpr std::size_t VENDOR_ID = 0x02;
constexpr std::size_t PRODUCT_ID = 0x04;
constexpr std::size_t DEVICE_RELEASE = 0x06;
constexpr std::size_t CONFIG_ATTRIBUTES = 0x08;
constexpr std::size_t MAX_POWER = 0x09;
constexpr std::size_t CHIP_OPTIONS = 0x0A;  // pull-down in suspend, serial number enable
constexpr std::size_t ACBUS_DRIVE = 0x0C;
constexpr std::size_t ADBUS_DRIVE = 0x0D;
constexpr std::size_t MANUFACTURER_POINTER = 0x0E;  // offset byte, then length byte
constexpr std::size_t DESCRIPTION_POINTER = 0x10;
constexpr std::size_t SERIAL_POINTER = 0x12;
constexpr std::size_t CBUS_FUNCTIONS = 0x14;  // ten nibbles, ACBUS0 in the low nibble of 0x14
constexpr std::size_t CHIP_TYPE = 0x1E;
// The last word, directly behind the string area; it is left out of its own sum.
constexpr std::size_t CHECKSUM = 0xFE;

// Masks for the byte at CHANNEL_TYPE. Its top three bits have no name here and survive an encode.
constexpr std::uint8_t IS_FIFO = 0x01;
constexpr std::uint8_t IS_FIFO_TARGET = 0x02;
constexpr std::uint8_t IS_FAST_SERIAL = 0x04;
constexpr std::uint8_t IS_FT1248 = 0x08;
constexpr std::uint8_t IS_VCP = 0x10;

// Masks for the byte at FT1248_OPTIONS, which power save shares. The low four bits are carried
// over unchanged.
constexpr std::uint8_t FT1248_CLOCK_POLARITY_HIGH = 0x10;
constexpr std::uint8_t FT1248_LSB_FIRST = 0x20;
constexpr std::uint8_t FT1248_FLOW_CONTROL = 0x40;
constexpr std::uint8_t POWER_SAVE_ENABLE = 0x80;

constexpr std::uint8_t ALWAYS_SET_ATTRIBUTE = 0x80;  // USB 1.0 "bus powered", must be 1
constexpr std::uint8_t SELF_POWERED = 0x40;
constexpr std::uint8_t REMOTE_WAKEUP = 0x20;

constexpr std::uint8_t PULL_DOWN_ENABLE = 0x04;
constexpr std::uint8_t SERIAL_NUMBER_ENABLE = 0x08;

constexpr std::uint8_t DRIVE_CURRENT_MASK = 0x03;  // 4, 8, 12, 16 mA
constexpr std::uint8_t SLOW_SLEW = 0x04;
constexpr std::uint8_t SCHMITT_INPUT = 0x08;

constexpr std::uint8_t STRING_DESCRIPTOR_TYPE = 0x03;
constexpr unsigned MAX_POWER_MILLIAMPS = 500;  // USB 2.0 bus-powered limit

std::uint16_t wordAt(const Ft232hImage &image, std::size_t offset)
{
    // Low byte first: 0x03 followed by 0x04 reads as 0x0403. The offset may be at most 0xFE, since
    // two bytes are read.
    return static_cast<std::uint16_t>(image[offset] | (image[offset + 1] << 8));
}

void putWord(Ft232hImage &image, std::size_t offset, std::uint16_t value)
{
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

bool bit(std::uint8_t byte, std::uint8_t mask)
{
    return (byte & mask) != 0;
}

std::uint8_t withBit(std::uint8_t byte, std::uint8_t mask, bool on)
{
    // Touches the masked bit alone, which is how the encoder keeps bits it does not model.
    return static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

PinGroupDrive decodeDrive(std::uint8_t byte)
{
    PinGroupDrive drive;
    drive.slowSlew = bit(byte, SLOW_SLEW);
    drive.schmittInput = bit(byte, SCHMITT_INPUT);
    // The two-bit code 0..3 stands for 4..16 mA in steps of 4: code 2 gives 4 * (2 + 1) = 12.
    drive.driveCurrentMilliamps = 4u * ((byte & DRIVE_CURRENT_MASK) + 1u);
    return drive;
}

bool isValidDriveCurrent(unsigned milliamps)
{
    return milliamps == 4 || milliamps == 8 || milliamps == 12 || milliamps == 16;
}

std::uint8_t encodeDrive(std::uint8_t byte, const PinGroupDrive &drive)
{
    // Relies on validate having accepted the current: 12 becomes 12 / 4 - 1 = 2, but 0 would wrap
    // around in unsigned arithmetic and spill over the other bits.
    byte = static_cast<std::uint8_t>((byte & ~DRIVE_CURRENT_MASK)
                                     | (drive.driveCurrentMilliamps / 4 - 1));
    byte = withBit(byte, SLOW_SLEW, drive.slowSlew);
    return withBit(byte, SCHMITT_INPUT, drive.schmittInput);
}

bool decodeString(const Ft232hImage &image, std::size_t pointer, std::string &text)
{
    const std::size_t offset = image[pointer];
    const std::size_t length = image[pointer + 1];
    // The pointer pair is checked before the descriptor is read, so the reads below stay inside
    // the string area. The length counts the two header bytes plus two per character, so it must
    // be even, and exactly 2 means an empty string.
    if (offset < STRING_AREA_BEGIN || length < 2 || length % 2 != 0
        || offset + length > STRING_AREA_END)
        return false;
    // The length is stored twice, beside the pointer and in the descriptor's first byte; both
    // copies must agree.
    if (image[offset] != length || image[offset + 1] != STRING_DESCRIPTOR_TYPE) return false;
    text.clear();
    for (std::size_t at = offset + 2; at < offset + length; at += 2) {
        const std::uint16_t unit = wordAt(image, at);
        // The driver hands out 8-bit strings; anything beyond Latin-1 cannot
        // be represented there.
        text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    }
    return true;
}

std::size_t encodeString(Ft232hImage &image, std::size_t pointer, std::size_t offset,
                         const std::string &text)
{
    // "FTDI" takes 2 + 2 * 4 = 10 bytes, so at 0xA0 the returned offset for the next descriptor is
    // 0xAA. Nothing is bounds-checked here: validate must have limited the sizes, which also keeps
    // offset and length within one byte.
    const std::size_t length = 2 + 2 * text.size();
    image[pointer] = static_cast<std::uint8_t>(offset);
    image[pointer + 1] = static_cast<std::uint8_t>(length);
    image[offset] = static_cast<std::uint8_t>(length);
    image[offset + 1] = STRING_DESCRIPTOR_TYPE;
    // Going through unsigned char keeps Latin-1 characters above 0x7F from being sign-extended
    // where char is signed: 0xE9 is stored as 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < text.size(); ++i)
        putWord(image, offset + 2 + 2 * i, static_cast<unsigned char>(text[i]));
    return offset + length;
}

EncodeResult validate(const Ft232hSettings &settings)
{
    // The first failing test decides the result. Manufacturer and description together may take 40
    // characters, which then leaves 4 of the 44 for the serial number.
    if (settings.manufacturer.size() + settings.description.size()
        > MAX_MANUFACTURER_AND_DESCRIPTION_CHARACTERS)
        return EncodeResult::manufacturerAndDescriptionTooLong;
    if (settings.manufacturer.size() + settings.description.size() + settings.serialNumber.size()
        > MAX_STRING_CHARACTERS_TOTAL)
        return EncodeResult::stringsTooLong;
    if (settings.maxPowerMilliamps > MAX_POWER_MILLIAMPS) return EncodeResult::valueOutOfRange;
    if (!isValidDriveCurrent(settings.acBus.driveCurrentMilliamps)
        || !isValidDriveCurrent(settings.adBus.driveCurrentMilliamps))
        return EncodeResult::valueOutOfRange;
    // Each function gets one nibble; a larger value would run into the neighbouring pin's nibble
    // when two are packed into a byte.
    for (std::uint8_t function : settings.cbus)
        if (function > 0x0F) return EncodeResult::valueOutOfRange;
    return EncodeResult::ok;
}

}  // namespace

std::uint16_t ft232hChecksum(const Ft232hImage &image)
{
    std::uint16_t checksum = 0xAAAA;
    for (std::size_t offset = 0; offset < CHECKSUM; offset += 2) {
        checksum = static_cast<std::uint16_t>(checksum ^ wordAt(image, offset));
        // The shift runs in int, so the cast drops the bit pushed out at the top while checksum >>
        // 15 brings it back at the bottom: 0xAAAA becomes 0x5555.
        checksum = static_cast<std::uint16_t>((checksum << 1) | (checksum >> 15));
    }
    return checksum;
}

void updateFt232hChecksum(Ft232hImage &image)
{
    putWord(image, CHECKSUM, ft232hChecksum(image));
}

bool isBlank(const Ft232hImage &image)
{
    return std::all_of(image.begin(), image.end(), [](std::uint8_t byte) { return byte == 0xFF; });
}

Ft232hImage defaultFt232hImage()
{
    Ft232hImage image{};
    // Both values are set before encoding, because the encoder leaves them alone but includes them
    // in the checksum.
    putWord(image, DEVICE_RELEASE, 0x0900);  // FT232H
    image[CHIP_TYPE] = 0x56;                 // 93C56 EEPROM
    encodeFt232hImage(Ft232hSettings{}, image);
    return image;
}

DecodeResult decodeFt232hImage(const Ft232hImage &image, Ft232hSettings &settings)
{
    // Tested before the checksum, which a blank image would fail too: its computed sum is 0xAAAA,
    // while the stored word is 0xFFFF.
    if (isBlank(image)) return DecodeResult::blank;
    if (ft232hChecksum(image) != wordAt(image, CHECKSUM)) return DecodeResult::badChecksum;
    // Decoded into a local so that a failure further down leaves the caller's settings as they
    // were.
    Ft232hSettings decoded;
    if (!decodeString(image, MANUFACTURER_POINTER, decoded.manufacturer)
        || !decodeString(image, DESCRIPTION_POINTER, decoded.description)
        || !decodeString(image, SERIAL_POINTER, decoded.serialNumber))
        return DecodeResult::badStringDescriptor;

    decoded.vendorId = wordAt(image, VENDOR_ID);
    decoded.productId = wordAt(image, PRODUCT_ID);
    decoded.maxPowerMilliamps = 2u * image[MAX_POWER];
    decoded.selfPowered = bit(image[CONFIG_ATTRIBUTES], SELF_POWERED);
    decoded.remoteWakeup = bit(image[CONFIG_ATTRIBUTES], REMOTE_WAKEUP);
    decoded.pullDownEnable = bit(image[CHIP_OPTIONS], PULL_DOWN_ENABLE);
    decoded.serialNumberEnable = bit(image[CHIP_OPTIONS], SERIAL_NUMBER_ENABLE);
    decoded.acBus = decodeDrive(image[ACBUS_DRIVE]);
    decoded.adBus = decodeDrive(image[ADBUS_DRIVE]);
    // Two pins per byte, the even pin in the low nibble: 0x21 at 0x18 means function 1 for ACBUS8
    // and 2 for ACBUS9.
    for (std::size_t pin = 0; pin < decoded.cbus.size(); ++pin) {
        const std::uint8_t byte = image[CBUS_FUNCTIONS + pin / 2];
        decoded.cbus[pin] = static_cast<std::uint8_t>(pin % 2 == 0 ? byte & 0x0F : byte >> 4);
    }
    const std::uint8_t channel = image[CHANNEL_TYPE];
    decoded.isFifo = bit(channel, IS_FIFO);
    decoded.isFifoTarget = bit(channel, IS_FIFO_TARGET);
    decoded.isFastSerial = bit(channel, IS_FAST_SERIAL);
    decoded.isFt1248 = bit(channel, IS_FT1248);
    decoded.isVcp = bit(channel, IS_VCP);
    const std::uint8_t ft1248 = image[FT1248_OPTIONS];
    decoded.ft1248ClockPolarityHigh = bit(ft1248, FT1248_CLOCK_POLARITY_HIGH);
    decoded.ft1248LsbFirst = bit(ft1248, FT1248_LSB_FIRST);
    decoded.ft1248FlowControl = bit(ft1248, FT1248_FLOW_CONTROL);
    decoded.powerSaveEnable = bit(ft1248, POWER_SAVE_ENABLE);
    settings = decoded;
    return DecodeResult::ok;
}

EncodeResult encodeFt232hImage(const Ft232hSettings &settings, Ft232hImage &image)
{
    // Must come before the first write: this is what leaves the image untouched on failure, and
    // the packing below depends on the ranges it checks.
    const EncodeResult valid = validate(settings);
    if (valid != EncodeResult::ok) return valid;

    putWord(image, VENDOR_ID, settings.vendorId);
    putWord(image, PRODUCT_ID, settings.productId);
    std::uint8_t attributes = ALWAYS_SET_ATTRIBUTE;
    attributes = withBit(attributes, SELF_POWERED, settings.selfPowered);
    attributes = withBit(attributes, REMOTE_WAKEUP, settings.remoteWakeup);
    // The low five bits are kept and the top three come from the settings: a self-powered device
    // without remote wakeup gets 0x80 | 0x40 = 0xC0 there.
    image[CONFIG_ATTRIBUTES] =
        static_cast<std::uint8_t>((image[CONFIG_ATTRIBUTES] & 0x1F) | attributes);
    // Stored in 2 mA units, so 90 becomes 45 and the 500 mA limit becomes 250, which fits the
    // byte. An odd value rounds down: 91 reads back as 90.
    image[MAX_POWER] = static_cast<std::uint8_t>(settings.maxPowerMilliamps / 2);
    image[CHIP_OPTIONS] = withBit(image[CHIP_OPTIONS], PULL_DOWN_ENABLE, settings.pullDownEnable);
    image[CHIP_OPTIONS] =
        withBit(image[CHIP_OPTIONS], SERIAL_NUMBER_ENABLE, settings.serialNumberEnable);
    image[ACBUS_DRIVE] = encodeDrive(image[ACBUS_DRIVE], settings.acBus);
    image[ADBUS_DRIVE] = encodeDrive(image[ADBUS_DRIVE], settings.adBus);
    // Takes the pins in pairs, which needs an even number of them; ten pins fill the five bytes
    // 0x14..0x18.
    for (std::size_t pin = 0; pin < settings.cbus.size(); pin += 2)
        image[CBUS_FUNCTIONS + pin / 2] =
            static_cast<std::uint8_t>(settings.cbus[pin] | (settings.cbus[pin + 1] << 4));

    std::uint8_t channel = image[CHANNEL_TYPE];
    channel = withBit(channel, IS_FIFO, settings.isFifo);
    channel = withBit(channel, IS_FIFO_TARGET, settings.isFifoTarget);
    channel = withBit(channel, IS_FAST_SERIAL, settings.isFastSerial);
    channel = withBit(channel, IS_FT1248, settings.isFt1248);
    image[CHANNEL_TYPE] = withBit(channel, IS_VCP, settings.isVcp);
    std::uint8_t ft1248 = image[FT1248_OPTIONS];
    ft1248 = withBit(ft1248, FT1248_CLOCK_POLARITY_HIGH, settings.ft1248ClockPolarityHigh);
    ft1248 = withBit(ft1248, FT1248_LSB_FIRST, settings.ft1248LsbFirst);
    ft1248 = withBit(ft1248, FT1248_FLOW_CONTROL, settings.ft1248FlowControl);
    image[FT1248_OPTIONS] = withBit(ft1248, POWER_SAVE_ENABLE, settings.powerSaveEnable);

    // The string area belongs to the descriptors: rewrite it whole.
    std::fill(image.begin() + STRING_AREA_BEGIN, image.begin() + STRING_AREA_END, 0);
    // Each call returns where the next descriptor starts. With the default strings they begin at
    // 0xA0, 0xAA and 0xCA; the empty serial number still gets its two-byte header.
    std::size_t next =
        encodeString(image, MANUFACTURER_POINTER, STRING_AREA_BEGIN, settings.manufacturer);
    next = encodeString(image, DESCRIPTION_POINTER, next, settings.description);
    encodeString(image, SERIAL_POINTER, next, settings.serialNumber);

    // Has to stay the last write, since the sum covers all the bytes changed above.
    updateFt232hChecksum(image);
    return EncodeResult::ok;
}

}  // namespace emulator

// The FT232H EEPROM image: checksum, byte layout, and that encoding keeps
// what it does not model and refuses what does not fit.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "ft232h_image.h"

using emulator::DecodeResult;
using emulator::EncodeResult;
using emulator::Ft232hImage;
using emulator::Ft232hSettings;

namespace {

// Copies the fields into one tuple, so that a single == compares them all. A field added to
// Ft232hSettings has to be added here too, or the round-trip tests won't notice when it is lost.
auto allFields(const Ft232hSettings &s)
{
    return std::make_tuple(s.vendorId, s.productId, s.maxPowerMilliamps, s.selfPowered,
                           s.remoteWakeup, s.pullDownEnable, s.serialNumberEnable, s.acBus.slowSlew,
                           s.acBus.schmittInput, s.acBus.driveCurrentMilliamps, s.adBus.slowSlew,
                           s.adBus.schmittInput, s.adBus.driveCurrentMilliamps, s.cbus, s.isFifo,
                           s.isFifoTarget, s.isFastSerial, s.isFt1248, s.ft1248ClockPolarityHigh,
                           s.ft1248LsbFirst, s.ft1248FlowControl, s.isVcp, s.powerSaveEnable,
                           s.manufacturer, s.description, s.serialNumber);
}

// Every field away from its default, so a swapped or dropped field shows.
Ft232hSettings kr714Settings()
{
    Ft232hSettings s;
    s.vendorId = 0x0403;
    s.productId = 0x7FD0;
    s.maxPowerMilliamps = 200;
    s.selfPowered = true;
    s.remoteWakeup = true;
    s.pullDownEnable = true;
    s.serialNumberEnable = true;
    // The two buses get opposite flags and different currents, so an exchange of one for the other
    // shows.
    s.acBus = {true, false, 12};
    s.adBus = {false, true, 16};
    // Ten different values, none of them zero, up to 15, the highest function the encoder accepts.
    s.cbus = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15};
    // From here to powerSaveEnable the flags alternate, so a swap of two neighbours shows.
    s.isFifo = true;
    s.isFifoTarget = false;
    s.isFastSerial = true;
    s.isFt1248 = false;
    s.ft1248ClockPolarityHigh = true;
    s.ft1248LsbFirst = false;
    s.ft1248FlowControl = true;
    s.isVcp = false;
    s.powerSaveEnable = true;
    s.manufacturer = "VORTALEX";
    s.description = "KR714 Spectrometer";
    s.serialNumber = "VX7140425";
    return s;
}

}  // namespace

struct ChecksumCase {
    const char *name;
    std::uint8_t fill;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    std::uint16_t expected;
};

// Expected values worked out by hand from the rule (start 0xAAAA, XOR each
// little-endian word in, rotate left by one) over words 0..126.
TEST(Ft232hChecksum, MatchesHandComputedVectors)
{
    // Byte 0x01 at offset 1 makes word 0 0x0100: 0xAAAA becomes 0xABAA, and 127 rotations left,
    // the same as one right, give 0x55D5. With every byte 0xFF, each step inverts 0xAAAA to 0x5555
    // and rotates it back to 0xAAAA. Word 126 is rotated just once, so its bit 0 flips bit 1 of
    // the result and 0x5555 becomes 0x5557.
    const ChecksumCase cases[] = {
        {"all zero: 0xAAAA rotated 127 times", 0x00, {}, 0x5555},
        {"all 0xFF: XOR and rotate cancel out", 0xFF, {}, 0xAAAA},
        {"low byte of word 0 comes first", 0x00, {{0x00, 0x01}}, 0xD555},
        {"high byte of word 0 comes second", 0x00, {{0x01, 0x01}}, 0x55D5},
        {"word 126 is the last one summed", 0x00, {{0xFC, 0x01}}, 0x5557},
        {"the checksum word itself is not summed", 0x00, {{0xFE, 0x12}, {0xFF, 0x34}}, 0x5555},
    };
    for (const ChecksumCase &c : cases) {
        Ft232hImage image;
        image.fill(c.fill);
        for (const auto &[offset, value] : c.bytes) image[offset] = value;
        EXPECT_EQ(emulator::ft232hChecksum(image), c.expected) << c.name;
    }
}

TEST(Ft232hImageCodec, LaysOutFieldsWhereTheChipReadsThem)
{
    Ft232hImage image = emulator::defaultFt232hImage();
    ASSERT_EQ(emulator::encodeFt232hImage(kr714Settings(), image), EncodeResult::ok);

    EXPECT_EQ(image[0x02], 0x03);  // vendor ID, little-endian
    EXPECT_EQ(image[0x03], 0x04);
    EXPECT_EQ(image[0x04], 0xD0);  // product ID
    EXPECT_EQ(image[0x05], 0x7F);
    EXPECT_EQ(image[0x06], 0x00);  // device release 0x0900 of the default image, kept
    EXPECT_EQ(image[0x07], 0x09);
    EXPECT_EQ(image[0x08], 0x80 | 0x40 | 0x20);  // always-set, self-powered, remote wake-up
    EXPECT_EQ(image[0x09], 100);                 // 200 mA in 2 mA units
    // Manufacturer descriptor first at 0xA0: length 2 + 2 * 8, type 3, UTF-16LE.
    EXPECT_EQ(image[0x0E], 0xA0);
    EXPECT_EQ(image[0x0F], 18);
    EXPECT_EQ(image[0xA0], 18);
    EXPECT_EQ(image[0xA1], 0x03);
    EXPECT_EQ(image[0xA2], 'V');
    EXPECT_EQ(image[0xA3], 0x00);
    // Description right after it, then the serial number.
    EXPECT_EQ(image[0x10], 0xA0 + 18);
    EXPECT_EQ(image[0x11], 2 + 2 * 18);
    EXPECT_EQ(image[0x12], 0xA0 + 18 + 38);
    EXPECT_EQ(image[0x13], 2 + 2 * 9);
    // The checksum can be recomputed over the finished image because its own word isn't part of
    // the sum.
    const std::uint16_t stored = static_cast<std::uint16_t>(image[0xFE] | (image[0xFF] << 8));
    EXPECT_EQ(stored, emulator::ft232hChecksum(image));
}

TEST(Ft232hImageCodec, DecodesWhatItEncoded)
{
    Ft232hImage image = emulator::defaultFt232hImage();
    ASSERT_EQ(emulator::encodeFt232hImage(kr714Settings(), image), EncodeResult::ok);
    // A position wrong in the same way in encoder and decoder would cancel out here; the layout
    // test above pins the bytes themselves for the IDs, the power and the strings.
    Ft232hSettings decoded;
    ASSERT_EQ(emulator::decodeFt232hImage(image, decoded), DecodeResult::ok);
    EXPECT_EQ(allFields(decoded), allFields(kr714Settings()));
}

TEST(Ft232hImageCodec, EncodingKeepsEveryBitItDoesNotModel)
{
    // Bits the encoder owns, per byte; everything else must survive.
    std::array<std::uint8_t, 256> modelled{};
    modelled[0x00] = 0x1F;  // channel type and VCP
    modelled[0x01] = 0xF0;  // FT1248 options and power save
    for (std::size_t offset : {0x02, 0x03, 0x04, 0x05, 0x09}) modelled[offset] = 0xFF;
    modelled[0x08] = 0xE0;  // configuration attributes
    modelled[0x0A] = 0x0C;  // pull-down, serial number enable
    modelled[0x0C] = modelled[0x0D] = 0x0F;
    for (std::size_t offset = 0x0E; offset <= 0x18; ++offset) modelled[offset] = 0xFF;
    for (std::size_t offset = 0xA0; offset <= 0xFF; ++offset) modelled[offset] = 0xFF;

    Ft232hImage original;
    // Since 37 is odd, the 256 bytes all get different values, so a byte copied from elsewhere
    // shows.
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<std::uint8_t>(i * 37 + 11);
    Ft232hImage image = original;
    ASSERT_EQ(emulator::encodeFt232hImage(kr714Settings(), image), EncodeResult::ok);
    // The mask takes the encoder's bits out of both sides. Byte 0x0A starts as 0x7D; without the
    // bits in 0x0C, what has to survive is 0x71.
    for (std::size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(image[i] & ~modelled[i], original[i] & ~modelled[i])
            << "byte 0x" << std::hex << i;
}

// Each case puts these fields into kr714Settings() and leaves the rest valid, so the result
// depends on them alone.
struct EncodeCase {
    const char *name;
    std::string manufacturer, description, serial;
    unsigned maxPower, acDrive;
    std::uint8_t cbus0;
    EncodeResult expected;
};

TEST(Ft232hImageCodec, RefusesWhatDoesNotFitAndLeavesTheImageAlone)
{
    const std::string twenty(20, 'M');
    // From 0xA0 to the checksum at 0xFE there are 94 bytes: three headers of 2 and 44 characters
    // of 2. The first two strings have their own limit of 40, so 41 fails although 44 isn't
    // reached. 502 mA would be 251 units and still fit in its byte, so it is the 500 mA limit that
    // refuses it.
    const EncodeCase cases[] = {
        {"manufacturer + description at 40, all three at 44", twenty, twenty, "SN12", 90, 4, 0,
         EncodeResult::ok},
        {"manufacturer + description at 41", twenty, twenty + "D", "", 90, 4, 0,
         EncodeResult::manufacturerAndDescriptionTooLong},
        {"all three at 45", twenty, twenty, "SN123", 90, 4, 0, EncodeResult::stringsTooLong},
        {"long serial alone", "", "", std::string(45, 'S'), 90, 4, 0, EncodeResult::stringsTooLong},
        {"max power at 500 mA", "A", "B", "C", 500, 4, 0, EncodeResult::ok},
        {"max power over 500 mA", "A", "B", "C", 502, 4, 0, EncodeResult::valueOutOfRange},
        {"drive current not 4/8/12/16", "A", "B", "C", 90, 6, 0, EncodeResult::valueOutOfRange},
        {"CBUS function over 15", "A", "B", "C", 90, 4, 16, EncodeResult::valueOutOfRange},
    };
    for (const EncodeCase &c : cases) {
        Ft232hSettings settings = kr714Settings();
        settings.manufacturer = c.manufacturer;
        settings.description = c.description;
        settings.serialNumber = c.serial;
        settings.maxPowerMilliamps = c.maxPower;
        settings.acBus.driveCurrentMilliamps = c.acDrive;
        settings.cbus[0] = c.cbus0;
        const Ft232hImage before = emulator::defaultFt232hImage();
        Ft232hImage image = before;
        ASSERT_EQ(emulator::encodeFt232hImage(settings, image), c.expected) << c.name;
        // A refusal must not leave a half-written image, whichever field caused it, so the whole
        // image is compared with the copy taken before.
        if (c.expected != EncodeResult::ok) {
            EXPECT_EQ(image, before) << c.name;
            continue;
        }
        Ft232hSettings decoded;
        ASSERT_EQ(emulator::decodeFt232hImage(image, decoded), DecodeResult::ok) << c.name;
        EXPECT_EQ(allFields(decoded), allFields(settings)) << c.name;
    }
}

struct DecodeCase {
    const char *name;
    // A plain function pointer, so the lambdas below can't capture anything.
    void (*damage)(Ft232hImage &);
    DecodeResult expected;
};

TEST(Ft232hImageCodec, RefusesBlankAndDamagedImages)
{
    // All 0xFF sums to 0xAAAA but stores 0xFFFF, so the decoder has to recognise a blank part
    // before it judges the checksum. The flipped data bit turns product ID 0x7FD0 into 0x7FC0,
    // which is just as plausible; only the checksum tells.
    const DecodeCase cases[] = {
        {"blank part", [](Ft232hImage &image) { image.fill(0xFF); }, DecodeResult::blank},
        {"one bit of the checksum off", [](Ft232hImage &image) { image[0xFE] ^= 0x01; },
         DecodeResult::badChecksum},
        {"a data bit flipped", [](Ft232hImage &image) { image[0x04] ^= 0x10; },
         DecodeResult::badChecksum},
        {"descriptor type not 3",
         [](Ft232hImage &image) {
             image[0xA1] = 0x02;
             // Makes the checksum right again; otherwise the result would be badChecksum and say
             // nothing about the descriptor.
             emulator::updateFt232hChecksum(image);
         },
         DecodeResult::badStringDescriptor},
        {"descriptor runs into the checksum",
         [](Ft232hImage &image) {
             // Moves the serial number's 20 bytes from 0xD8 to 0xF0, so they would end at 0x104,
             // past the checksum at 0xFE.
             image[0x12] = 0xF0;
             emulator::updateFt232hChecksum(image);
         },
         DecodeResult::badStringDescriptor},
        {"odd descriptor length",
         [](Ft232hImage &image) {
             // Both copies of the length change, so they still agree and the odd value alone is
             // wrong: the 15 bytes after the header can't be whole UTF-16 units.
             image[0x0F] = 17;
             image[0xA0] = 17;
             emulator::updateFt232hChecksum(image);
         },
         DecodeResult::badStringDescriptor},
    };
    for (const DecodeCase &c : cases) {
        Ft232hImage image = emulator::defaultFt232hImage();
        ASSERT_EQ(emulator::encodeFt232hImage(kr714Settings(), image), EncodeResult::ok);
        c.damage(image);
        Ft232hSettings decoded = kr714Settings();
        // Differs from the product ID in the image, so a decoder that stores it before it fails is
        // caught.
        decoded.productId = 0x1234;
        EXPECT_EQ(emulator::decodeFt232hImage(image, decoded), c.expected) << c.name;
        EXPECT_EQ(decoded.productId, 0x1234) << c.name << ": settings touched on failure";
    }
}

// ft232h_image: writes a fresh 256-byte FT232H EEPROM image for the emulated
// instrument, or shows what an image holds. Tests and the demo lay out their
// devices with it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_file.h"
#include "ft232h_image.h"
#include "number_text.h"

namespace {

using emulator::Ft232hImage;
using emulator::Ft232hSettings;

// The defaults in parentheses are plain text, not taken from Ft232hSettings, so a changed default
// has to be edited here as well. usageError prints this to stderr, --help to stdout.
const char *const USAGE = "usage: ft232h_image OUTPUT [options]   write a new FT232H EEPROM image\n"
                          "       ft232h_image --show IMAGE       print the fields of an image\n"
                          "options (defaults are those of a factory-fresh FT232H):\n"
                          "  --vid N               vendor ID (0x0403)\n"
                          "  --pid N               product ID (0x6014)\n"
                          "  --manufacturer TEXT   manufacturer string (FTDI)\n"
                          "  --description TEXT    product description (Single RS232-HS)\n"
                          "  --serial TEXT         serial number (empty)\n"
                          "  --max-power MA        maximum bus current in mA, 0..500 (90)\n"
                          "  --self-powered        set the self-powered attribute\n"
                          "  --remote-wakeup       set the remote wake-up attribute\n"
                          "  --no-serial-enable    the chip then reports no serial number\n"
                          "  --set-byte OFF=VAL    put a raw byte after encoding (repeatable)\n"
                          "  --bad-checksum        store a wrong checksum\n"
                          "  --blank               write an unprogrammed part (all 0xFF)\n"
                          "numbers are decimal or 0x hex; manufacturer + description hold at most\n"
                          "40 characters, all three strings at most 44.\n";

// Returns 2 for main to pass on, which tells a wrong command line from status 1, used when a file
// cannot be read or written or an image does not decode.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "ft232h_image: %s\n%s", message.c_str(), USAGE);
    return 2;
}

const char *describe(emulator::EncodeResult result)
{
    switch (result) {
    case emulator::EncodeResult::ok:
        return "ok";
    case emulator::EncodeResult::manufacturerAndDescriptionTooLong:
        return "manufacturer and description hold more than 40 characters together";
    case emulator::EncodeResult::stringsTooLong:
        return "the three strings do not fit the 94 bytes from 0xA0 to 0xFD";
    case emulator::EncodeResult::valueOutOfRange:
        return "max power above 500 mA";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new result has no text.
    return "?";
}

const char *describe(emulator::DecodeResult result)
{
    switch (result) {
    case emulator::DecodeResult::ok:
        return "ok";
    case emulator::DecodeResult::blank:
        return "blank (all 0xFF)";
    case emulator::DecodeResult::badChecksum:
        return "bad checksum";
    case emulator::DecodeResult::badStringDescriptor:
        return "bad string descriptor";
    }
    return "?";
}

int show(const std::string &path)
{
    std::vector<std::uint8_t> bytes;
    // The size test has to come before the copy below, which writes bytes.size() elements into a
    // fixed-size image without a bounds check: a longer file would run past its end, a shorter one
    // would leave the tail unset.
    if (!emulator::readWholeFile(path, bytes) || bytes.size() != emulator::FT232H_IMAGE_SIZE) {
        std::fprintf(stderr, "ft232h_image: %s is not a readable 256-byte image\n", path.c_str());
        return 1;
    }
    Ft232hImage image;
    std::copy(bytes.begin(), bytes.end(), image.begin());
    Ft232hSettings settings;
    const emulator::DecodeResult result = emulator::decodeFt232hImage(image, settings);
    if (result != emulator::DecodeResult::ok) {
        std::printf("image = %s\n", describe(result));
        return 1;
    }
    std::printf("image = ok\n");
    std::printf("vid = 0x%04X\npid = 0x%04X\n", settings.vendorId, settings.productId);
    std::printf("manufacturer = %s\ndescription = %s\nserial = %s\n", settings.manufacturer.c_str(),
                settings.description.c_str(), settings.serialNumber.c_str());
    std::printf("max_power_ma = %u\nself_powered = %d\nremote_wakeup = %d\n",
                settings.maxPowerMilliamps, settings.selfPowered, settings.remoteWakeup);
    std::printf("serial_enable = %d\npull_down_enable = %d\n", settings.serialNumberEnable,
                settings.pullDownEnable);
    return 0;
}

// What parseArguments collects and main carries out. An empty output means no file has been named
// yet; the settings begin at the defaults of Ft232hSettings and options overwrite them.
struct Request {
    std::string output;
    Ft232hSettings settings;
    // Offset and value pairs in command-line order, so for a repeated offset the last one wins.
    // parseArguments has range-checked both, which is why main indexes and narrows without
    // testing.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rawBytes;
    bool badChecksum = false;
    bool blank = false;
};

// Returns an empty string on success, else what is wrong.
std::string parseArguments(int argc, char **argv, Request &request)
{
    Ft232hSettings &settings = request.settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument and moves the loop's own i past it, whatever that argument looks
        // like: `--serial --blank` sets the serial to "--blank" and leaves blank unset. Fails when
        // the option is the last argument.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // When this fails, out may already hold the parsed number, as with 0x10000 against a max
        // of 0xFFFF, so callers return at once and do not use it.
        auto number = [&](std::uint32_t &out, std::uint32_t max) {
            std::string text;
            return value(text) && emulator::parseNumber(text, out) && out <= max;
        };
        std::uint32_t parsed = 0;
        std::string text;
        if (option == "--vid") {
            if (!number(parsed, 0xFFFF)) return "--vid needs a 16-bit number";
            settings.vendorId = static_cast<std::uint16_t>(parsed);
        } else if (option == "--pid") {
            if (!number(parsed, 0xFFFF)) return "--pid needs a 16-bit number";
            settings.productId = static_cast<std::uint16_t>(parsed);
        } else if (option == "--manufacturer") {
            if (!value(settings.manufacturer)) return "--manufacturer needs text";
        } else if (option == "--description") {
            if (!value(settings.description)) return "--description needs text";
        } else if (option == "--serial") {
            if (!value(settings.serialNumber)) return "--serial needs text";
        } else if (option == "--max-power") {
            // This is just a 16-bit limit. The 500 mA limit is the encoder's: 600 passes here and
            // comes back to main as valueOutOfRange.
            if (!number(parsed, 0xFFFF)) return "--max-power needs a number of mA";
            settings.maxPowerMilliamps = parsed;
        } else if (option == "--self-powered") {
            settings.selfPowered = true;
        } else if (option == "--remote-wakeup") {
            settings.remoteWakeup = true;
        } else if (option == "--no-serial-enable") {
            settings.serialNumberEnable = false;
        } else if (option == "--set-byte") {
            std::uint32_t offset = 0, byte = 0;
            if (!value(text)) return "--set-byte needs OFFSET=VALUE";
            const std::size_t equals = text.find('=');
            // npos must be tested first: npos + 1 wraps to 0, and the value would be parsed from
            // the whole text. `0x10=0xAB` gives offset 16 and byte 171; with nothing after the '='
            // the second substr is an empty string and does not throw.
            if (equals == std::string::npos
                || !emulator::parseNumber(text.substr(0, equals), offset)
                || !emulator::parseNumber(text.substr(equals + 1), byte)
                || offset >= emulator::FT232H_IMAGE_SIZE || byte > 0xFF)
                return "--set-byte needs OFFSET=VALUE with OFFSET below 256 and VALUE below 256";
            request.rawBytes.emplace_back(offset, byte);
        } else if (option == "--bad-checksum") {
            request.badChecksum = true;
        } else if (option == "--blank") {
            request.blank = true;
        } else if (!option.empty() && option[0] == '-') {
            // --show and --help land here too when main did not take them because of the argument
            // count, as in `--show` without an image.
            return "unknown option " + option;
        } else if (request.output.empty()) {
            request.output = option;
        } else {
            return "more than one output file given";
        }
    }
    if (request.output.empty()) return "no output file given";
    return "";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--show") == 0) return show(argv[2]);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    Request request;
    const std::string problem = parseArguments(argc, argv, request);
    if (!problem.empty()) return usageError(problem);

    Ft232hImage image;
    if (request.blank) {
        // A blank part gets no encoding, raw bytes or checksum, so the other options do not change
        // it and a max power above 500 goes unreported.
        image.fill(0xFF);
    } else {
        image = emulator::defaultFt232hImage();
        const emulator::EncodeResult result = emulator::encodeFt232hImage(request.settings, image);
        if (result != emulator::EncodeResult::ok) return usageError(describe(result));
        // After the encoder, so that a raw byte overrides what it wrote, and before the checksum,
        // so that the checksum is computed with the changed bytes in place.
        for (const auto &[offset, byte] : request.rawBytes)
            image[offset] = static_cast<std::uint8_t>(byte);
        emulator::updateFt232hChecksum(image);
        // Has to follow the update, which would otherwise replace the altered value. Flipping one
        // bit gives a different byte whatever it was: 0x3C becomes 0x3D and 0x3D becomes 0x3C.
        if (request.badChecksum) image[0xFE] = static_cast<std::uint8_t>(image[0xFE] ^ 0x01);
    }
    // Rejected command lines have returned by now, so they leave an existing output file
    // untouched.
    if (!emulator::replaceFileAtomically(request.output,
                                         std::vector<std::uint8_t>(image.begin(), image.end()))) {
        std::fprintf(stderr, "ft232h_image: cannot write %s\n", request.output.c_str());
        return 1;
    }
    return 0;
}

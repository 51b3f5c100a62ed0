// The key decoders over arbitrary input, split into key presses the way the
// consoles' pauses do, with the rules the pauses rely on checked per key.
//
// The input: a selector byte, then the stream. An even selector sends the
// bytes to posix_key_decoder; an odd one reads 5-byte Windows console records
// (flags: bit 0 key event, bit 1 key down; virtual key code and UTF-16 unit,
// 2 bytes each, little-endian) for windows_key_decoder.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/posix_key_decoder.h"
#include "console/windows_key_decoder.h"

namespace {

// ESC [ and 32 parameter or intermediate bytes: the decoder ends a longer
// sequence there, so a hostile terminal cannot keep a pause reading.
constexpr std::size_t LONGEST_POSIX_KEY = 34;
// A character beyond the BMP: a high and a low surrogate.
constexpr std::size_t LONGEST_WINDOWS_KEY = 2;
constexpr std::size_t WINDOWS_RECORD_SIZE = 5;

void expect(bool holds, const char *promise)
{
    if (!holds) {
        std::fprintf(stderr, "key decoder broke a promise: %s\n", promise);
        __builtin_trap();
    }
}

// As the POSIX terminal's pause: a fresh decoder per key; a byte that ends the key
// before itself starts the next one; the end of input (no byte in time) ends
// a key that wanted more.
void split_posix_bytes(const std::uint8_t *bytes, std::size_t size)
{
    std::size_t position = 0;
    while (position < size) {
        posix_key_decoder decoder;
        std::size_t taken = 0;
        while (position < size) {
            const key_step step = decoder.feed(bytes[position]);
            expect(step != key_step::SKIP, "every terminal byte belongs to a key");
            if (step == key_step::DONE_BEFORE) {
                expect(taken > 0, "DONE_BEFORE never on a key's first byte");
                break;
            }
            ++taken;
            ++position;
            expect(taken <= LONGEST_POSIX_KEY, "a POSIX terminal key is at most 34 bytes");
            if (step == key_step::DONE) {
                break;
            }
        }
    }
}

windows_key_event record_at(const std::uint8_t *record)
{
    windows_key_event event{};
    event.is_key_event = (record[0] & 1) != 0;
    event.key_down = (record[0] & 2) != 0;
    event.virtual_key_code = static_cast<std::uint16_t>(record[1] | record[2] << 8);
    event.unicode_char = static_cast<std::uint16_t>(record[3] | record[4] << 8);
    return event;
}

// As the Windows console's pause: records that are not key presses are
// passed over, and a record that ends the key before itself is kept.
void split_windows_records(const std::uint8_t *bytes, std::size_t size)
{
    const std::size_t count = size / WINDOWS_RECORD_SIZE;
    std::size_t position = 0;
    while (position < count) {
        windows_key_decoder decoder;
        std::size_t taken = 0;
        while (position < count) {
            const windows_key_event event = record_at(bytes + position * WINDOWS_RECORD_SIZE);
            const key_step step = decoder.feed(event);
            if (!event.is_key_event || !event.key_down) {
                expect(step == key_step::SKIP, "releases and other records are passed over");
            }
            if (step == key_step::SKIP) {
                ++position;
                continue;
            }
            if (step == key_step::DONE_BEFORE) {
                expect(taken > 0, "DONE_BEFORE never on a key's first record");
                break;
            }
            ++taken;
            ++position;
            expect(taken <= LONGEST_WINDOWS_KEY, "a Windows console key is at most two records");
            if (step == key_step::DONE) {
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        split_posix_bytes(data + 1, size - 1);
    } else {
        split_windows_records(data + 1, size - 1);
    }
    return 0;
}

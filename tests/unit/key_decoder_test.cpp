// Where one key press ends, for a terminal's bytes and a Windows console's
// records.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "key_decoder.h"

namespace {

// Splits a burst of terminal bytes into key presses as the pause would: a
// byte that ends a key before itself starts the next one, and the end of the
// burst ends a key that still wanted more (no byte came in time).
std::vector<std::string> split_keys(const std::string &bytes)
{
    std::vector<std::string> keys;
    terminal_key_decoder decoder;
    std::string key;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const key_step step = decoder.feed(static_cast<unsigned char>(bytes[i]));
        if (step == key_step::DONE_BEFORE) {
            keys.push_back(key);
            key.clear();
            decoder = terminal_key_decoder{};
            --i;
            continue;
        }
        key += bytes[i];
        if (step == key_step::DONE) {
            keys.push_back(key);
            key.clear();
            decoder = terminal_key_decoder{};
        }
    }
    if (!key.empty()) keys.push_back(key);
    return keys;
}

struct terminal_case {
    const char *what;
    std::string bytes;
    std::vector<std::string> keys;
};

TEST(terminal_key_decoder, one_key_press_is_one_key)
{
    const terminal_case cases[] = {
        {"letter", "a", {"a"}},
        {"Enter", "\r", {"\r"}},
        {"Ctrl+C", "\x03", {"\x03"}},
        {"Ctrl+S", "\x13", {"\x13"}},
        {"lone Esc", "\x1b", {"\x1b"}},
        {"arrow", "\x1b[A", {"\x1b[A"}},
        {"Ctrl+arrow", "\x1b[1;5A", {"\x1b[1;5A"}},
        {"F5", "\x1b[15~", {"\x1b[15~"}},
        {"F1 as SS3", "\x1bOP", {"\x1bOP"}},
        {"F1 on the Linux console", "\x1b[[A", {"\x1b[[A"}},
        {"Alt+x", "\x1bx", {"\x1bx"}},
        {"2-byte UTF-8", "\xc3\xa9", {"\xc3\xa9"}},
        {"3-byte UTF-8", "\xe2\x82\xac", {"\xe2\x82\xac"}},
        {"4-byte UTF-8", "\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80"}},
        {"stray continuation byte", "\x80", {"\x80"}},
        {"truncated UTF-8 at the end", "\xe2\x82", {"\xe2\x82"}},
    };
    for (const terminal_case &c : cases) {
        EXPECT_EQ(split_keys(c.bytes), c.keys) << c.what;
    }
}

TEST(terminal_key_decoder, the_next_key_is_never_taken)
{
    const terminal_case cases[] = {
        {"two letters", "ab", {"a", "b"}},
        {"two Esc presses", "\x1b\x1b", {"\x1b", "\x1b"}},
        {"arrow then letter", "\x1b[Ab", {"\x1b[A", "b"}},
        {"Esc then arrow", "\x1b\x1b[B", {"\x1b", "\x1b[B"}},
        {"UTF-8 cut short by a letter", "\xc3z", {"\xc3", "z"}},
        {"UTF-8 cut short by Esc", "\xe2\x82\x1b", {"\xe2\x82", "\x1b"}},
        {"CSI cut short by a control", "\x1b[1\r", {"\x1b[1", "\r"}},
        {"Linux console sequence with a bad final", "\x1b[[z", {"\x1b[[", "z"}},
        {"SS3 cut short", "\x1bO\x03", {"\x1bO", "\x03"}},
        {"three UTF-8 characters",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}},
    };
    for (const terminal_case &c : cases) {
        EXPECT_EQ(split_keys(c.bytes), c.keys) << c.what;
    }
}

TEST(terminal_key_decoder, an_endless_sequence_ends_all_the_same)
{
    const std::vector<std::string> keys = split_keys("\x1b[" + std::string(100, '1') + "A");
    ASSERT_FALSE(keys.empty());
    EXPECT_LE(keys.front().size(), 40u);
}

console_input_event key_down(std::uint16_t virtual_key, std::uint16_t unit)
{
    return {true, true, virtual_key, unit};
}
console_input_event key_up(std::uint16_t virtual_key, std::uint16_t unit)
{
    return {true, false, virtual_key, unit};
}
const console_input_event NOT_A_KEY{false, false, 0, 0};

struct console_case {
    const char *what;
    std::vector<console_input_event> events;
    std::vector<key_step> steps;
};

TEST(console_key_decoder, records_of_one_key_press)
{
    using s = key_step;
    const console_case cases[] = {
        {"letter", {key_down('A', 'a')}, {s::DONE}},
        {"Enter, Esc, Tab, Backspace",
         {key_down(0x0D, '\r'), key_down(0x1B, 0x1B), key_down(0x09, '\t'), key_down(0x08, 0x08)},
         {s::DONE, s::DONE, s::DONE, s::DONE}},
        {"Ctrl+C as a key", {key_down(0x11, 0), key_down('C', 0x03)}, {s::SKIP, s::DONE}},
        {"release, mouse and focus events", {key_up('A', 'a'), NOT_A_KEY}, {s::SKIP, s::SKIP}},
        {"modifiers and locks alone",
         {key_down(0x10, 0), key_down(0x11, 0), key_down(0x12, 0), key_down(0x14, 0),
          key_down(0x90, 0), key_down(0x91, 0), key_down(0x5B, 0)},
         {s::SKIP, s::SKIP, s::SKIP, s::SKIP, s::SKIP, s::SKIP, s::SKIP}},
        {"keys outside the special set",
         {key_down(0x13, 0), key_down(0x7C, 0)},
         {s::SKIP, s::SKIP}},
        {"F1, F12, arrows",
         {key_down(0x70, 0), key_down(0x7B, 0), key_down(0x25, 0), key_down(0x28, 0)},
         {s::DONE, s::DONE, s::DONE, s::DONE}},
        {"Home, End, Page Up, Page Down, Insert, Delete",
         {key_down(0x24, 0), key_down(0x23, 0), key_down(0x21, 0), key_down(0x22, 0),
          key_down(0x2D, 0), key_down(0x2E, 0)},
         {s::DONE, s::DONE, s::DONE, s::DONE, s::DONE, s::DONE}},
    };
    for (const console_case &c : cases) {
        std::vector<key_step> steps;
        for (const console_input_event &event : c.events) {
            steps.push_back(console_key_decoder{}.feed(event));  // each record on its own
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

TEST(console_key_decoder, a_surrogate_pair_is_one_key)
{
    using s = key_step;
    const console_case cases[] = {
        {"pair", {key_down(0, 0xD83D), key_down(0, 0xDE00)}, {s::MORE, s::DONE}},
        {"pair with releases and a modifier between",
         {key_down(0, 0xD83D), key_up(0, 0xD83D), key_down(0x10, 0), key_down(0, 0xDE00)},
         {s::MORE, s::SKIP, s::SKIP, s::DONE}},
        {"lone high half, then a letter",
         {key_down(0, 0xD83D), key_down('A', 'a')},
         {s::MORE, s::DONE_BEFORE}},
        {"lone low half", {key_down(0, 0xDE00)}, {s::DONE}},
    };
    for (const console_case &c : cases) {
        console_key_decoder decoder;
        std::vector<key_step> steps;
        for (const console_input_event &event : c.events) steps.push_back(decoder.feed(event));
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

}  // namespace

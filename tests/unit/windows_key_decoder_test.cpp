// Where one key press ends in a Windows console's input records.
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "console/windows_key_decoder.h"

// Steps print by name when a table row fails.
void PrintTo(key_step step, std::ostream *out)
{
    // The enumerator's value is the index, so these names must stay in the order key_step declares
    // its values, and a new step needs a name here or the lookup runs past the array.
    const char *const names[] = {"MORE", "DONE", "DONE_BEFORE", "SKIP"};
    *out << names[static_cast<int>(step)];
}

namespace {

windows_key_event key_down(std::uint16_t virtual_key, std::uint16_t unit)
{
    return {true, true, virtual_key, unit};
}
windows_key_event key_up(std::uint16_t virtual_key, std::uint16_t unit)
{
    return {true, false, virtual_key, unit};
}
// Both flags are false, unlike a release, which is still a key event and clears only the second
// flag.
const windows_key_event NOT_A_KEY{false, false, 0, 0};

// Step i is the answer expected for event i, so both lists need the same length.
struct windows_case {
    const char *what;
    std::vector<windows_key_event> events;
    std::vector<key_step> steps;
};

TEST(windows_key_decoder, records_of_one_key_press)
{
    using s = key_step;
    // With unit 0 the virtual key decides the result: 0x7B gives DONE, while the next code, 0x7C,
    // gives SKIP.
    const windows_case cases[] = {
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
    for (const windows_case &c : cases) {
        std::vector<key_step> steps;
        for (const windows_key_event &event : c.events) {
            // A fresh decoder per record means no half pair can carry over, so keys that span
            // records need the other test.
            steps.push_back(windows_key_decoder{}.feed(event));  // each record on its own
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

TEST(windows_key_decoder, a_surrogate_pair_is_one_key)
{
    using s = key_step;
    // 0xD83D and 0xDE00 together encode U+1F600: 0x10000 + (0x3D << 10) + 0x200. Skipped records
    // between the halves must not drop the waiting first half.
    const windows_case cases[] = {
        {"pair", {key_down(0, 0xD83D), key_down(0, 0xDE00)}, {s::MORE, s::DONE}},
        {"pair with releases and a modifier between",
         {key_down(0, 0xD83D), key_up(0, 0xD83D), key_down(0x10, 0), key_down(0, 0xDE00)},
         {s::MORE, s::SKIP, s::SKIP, s::DONE}},
        {"lone high half, then a letter",
         {key_down(0, 0xD83D), key_down('A', 'a')},
         {s::MORE, s::DONE_BEFORE}},
        {"lone low half", {key_down(0, 0xDE00)}, {s::DONE}},
    };
    for (const windows_case &c : cases) {
        // One decoder serves the whole row so that a high half survives until the next feed, and a
        // new one per row keeps an unfinished half out of the next case.
        windows_key_decoder decoder;
        std::vector<key_step> steps;
        for (const windows_key_event &event : c.events) {
            steps.push_back(decoder.feed(event));
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

}  // namespace

#include "windows_key_decoder.h"

namespace {

bool in_range(unsigned value, unsigned low, unsigned high)
{
    return value >= low && value <= high;
}

bool is_special_key(std::uint16_t virtual_key_code)
{
    return in_range(virtual_key_code, 0x21, 0x28)      // Page Up, Page Down, End, Home, arrows
           || in_range(virtual_key_code, 0x2D, 0x2E)   // Insert, Delete
           || in_range(virtual_key_code, 0x70, 0x7B);  // F1 to F12
}

}  // namespace

key_step windows_key_decoder::feed(const windows_key_event &event)
{
    if (!event.is_key_event || !event.key_down) {
        return key_step::SKIP;
    }
    const std::uint16_t unit = event.unicode_char;
    if (high_surrogate_seen_) {
        // The low half completes the character; another key starts a new one.
        if (in_range(unit, 0xDC00, 0xDFFF)) {
            return key_step::DONE;
        }
        return unit != 0 || is_special_key(event.virtual_key_code) ? key_step::DONE_BEFORE
                                                                   : key_step::SKIP;
    }
    if (in_range(unit, 0xD800, 0xDBFF)) {
        high_surrogate_seen_ = true;
        return key_step::MORE;
    }
    if (unit != 0 || is_special_key(event.virtual_key_code)) {
        return key_step::DONE;
    }
    return key_step::SKIP;  // Shift, Ctrl, Alt, Caps Lock and the like alone
}

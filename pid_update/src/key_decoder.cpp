#include "key_decoder.h"

namespace {

constexpr unsigned char ESC = 0x1B;

// Longer escape sequences than this are not keys; end them rather than wait
// on a stream that never sends a final byte.
constexpr int MAX_SEQUENCE_LENGTH = 32;

bool in_range(unsigned value, unsigned low, unsigned high)
{
    return value >= low && value <= high;
}

key_step final_byte(unsigned char byte)
{
    return in_range(byte, 0x40, 0x7E) ? key_step::DONE : key_step::DONE_BEFORE;
}

bool is_special_key(std::uint16_t virtual_key_code)
{
    return in_range(virtual_key_code, 0x21, 0x28)      // Page Up, Page Down, End, Home, arrows
           || in_range(virtual_key_code, 0x2D, 0x2E)   // Insert, Delete
           || in_range(virtual_key_code, 0x70, 0x7B);  // F1 to F12
}

}  // namespace

key_step terminal_key_decoder::start(unsigned char byte)
{
    if (in_range(byte, 0xC2, 0xDF)) {
        continuation_bytes_left_ = 1;
    } else if (in_range(byte, 0xE0, 0xEF)) {
        continuation_bytes_left_ = 2;
    } else if (in_range(byte, 0xF0, 0xF4)) {
        continuation_bytes_left_ = 3;
    } else {
        return key_step::DONE;
    }
    state_ = state::UTF8;
    return key_step::MORE;
}

key_step terminal_key_decoder::sequence_byte(key_step step)
{
    if (step == key_step::MORE && ++sequence_length_ >= MAX_SEQUENCE_LENGTH) {
        return key_step::DONE;
    }
    return step;
}

key_step terminal_key_decoder::escape(unsigned char byte)
{
    if (byte == '[') {
        state_ = state::CSI_FIRST;
        return key_step::MORE;
    }
    if (byte == 'O') {
        state_ = state::SS3;
        return key_step::MORE;
    }
    if (byte == ESC) {
        return key_step::DONE_BEFORE;  // two Esc presses
    }
    return start(byte);  // Alt with a key: ESC then the key's own bytes
}

// ESC [, parameters 0x30-0x3F, intermediates 0x20-0x2F, one final byte.
key_step terminal_key_decoder::control_sequence(unsigned char byte)
{
    if (state_ == state::CSI_FIRST && byte == '[') {
        state_ = state::LINUX_CONSOLE;  // ESC [ [ A..E: F1-F5 on the Linux console
        return key_step::MORE;
    }
    if (state_ != state::CSI_INTERMEDIATES && in_range(byte, 0x30, 0x3F)) {
        state_ = state::CSI_PARAMETERS;
        return sequence_byte(key_step::MORE);
    }
    if (in_range(byte, 0x20, 0x2F)) {
        state_ = state::CSI_INTERMEDIATES;
        return sequence_byte(key_step::MORE);
    }
    return final_byte(byte);
}

key_step terminal_key_decoder::feed(unsigned char byte)
{
    switch (state_) {
    case state::START:
        if (byte == ESC) {
            state_ = state::ESCAPE;
            return key_step::MORE;
        }
        return start(byte);
    case state::ESCAPE:
        return escape(byte);
    case state::CSI_FIRST:
    case state::CSI_PARAMETERS:
    case state::CSI_INTERMEDIATES:
        return control_sequence(byte);
    case state::LINUX_CONSOLE:
        return in_range(byte, 'A', 'E') ? key_step::DONE : key_step::DONE_BEFORE;
    case state::SS3:
        if (in_range(byte, 0x30, 0x3F)) {  // a modifier digit, as some terminals send
            return sequence_byte(key_step::MORE);
        }
        return final_byte(byte);
    case state::UTF8:
        if (!in_range(byte, 0x80, 0xBF)) {
            return key_step::DONE_BEFORE;
        }
        return --continuation_bytes_left_ == 0 ? key_step::DONE : key_step::MORE;
    }
    return key_step::DONE;
}

key_step console_key_decoder::feed(const console_input_event &event)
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

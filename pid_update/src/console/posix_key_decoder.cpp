#include "posix_key_decoder.h"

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

}  // namespace

key_step posix_key_decoder::start(unsigned char byte)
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

key_step posix_key_decoder::sequence_byte(key_step step)
{
    if (step == key_step::MORE && ++sequence_length_ >= MAX_SEQUENCE_LENGTH) {
        return key_step::DONE;
    }
    return step;
}

key_step posix_key_decoder::escape(unsigned char byte)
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
key_step posix_key_decoder::control_sequence(unsigned char byte)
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

key_step posix_key_decoder::feed(unsigned char byte)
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

// Where one key press ends in the input records of a Windows console.
// Platform-free: the console reduces each INPUT_RECORD to a windows_key_event,
// so that these rules are tested and fuzzed as tables on any machine.
#ifndef PID_UPDATE_CONSOLE_WINDOWS_KEY_DECODER_H
#define PID_UPDATE_CONSOLE_WINDOWS_KEY_DECODER_H

#include <cstdint>

#include "key_step.h"

// One input record of a Windows console, reduced to what decides a key press.
struct windows_key_event {
    bool is_key_event;
    bool key_down;
    std::uint16_t virtual_key_code;
    std::uint16_t unicode_char;  // UTF-16 code unit, 0 when the key yields no character
};

// Records from ReadConsoleInputW: a key press that yields a character or is
// one of the special keys (F1-F12, arrows, Home, End, Page Up/Down, Insert,
// Delete). A high surrogate waits for its low half.
class windows_key_decoder {
public:
    key_step feed(const windows_key_event &event);

private:
    bool high_surrogate_seen_ = false;
};

#endif

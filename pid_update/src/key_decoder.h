// Tells where one key press ends in what the console delivers. A key can
// arrive as several codes (an arrow as ESC [ A, a character as several UTF-8
// bytes, a character beyond the BMP as two UTF-16 records); a pause must take
// all of them and nothing of the next key. Platform-free, so that both
// consoles' rules are tested as tables.
#ifndef PID_UPDATE_KEY_DECODER_H
#define PID_UPDATE_KEY_DECODER_H

#include <cstdint>

enum class key_step {
    MORE,         // the key goes on: take the next code
    DONE,         // this code ends the key
    DONE_BEFORE,  // the key ended before this code, which starts the next key: keep it
    SKIP,         // not a key press (release, mouse, modifier alone): pass over it
};

// Bytes from a terminal: CSI (ESC [ params intermediates final), SS3 (ESC O x),
// the Linux console's ESC [ [ A..E, Alt as an ESC prefix, and UTF-8
// characters. The caller ends the key itself when no further byte comes
// within a short interval, so that a lone Esc is a key.
class terminal_key_decoder {
public:
    key_step feed(unsigned char byte);

private:
    enum class state {
        START,
        ESCAPE,
        CSI_FIRST,
        CSI_PARAMETERS,
        CSI_INTERMEDIATES,
        LINUX_CONSOLE,
        SS3,
        UTF8
    };
    key_step start(unsigned char byte);
    key_step escape(unsigned char byte);
    key_step control_sequence(unsigned char byte);
    key_step sequence_byte(key_step step);

    state state_ = state::START;
    int continuation_bytes_left_ = 0;
    int sequence_length_ = 0;
};

// One input record of a Windows console, reduced to what decides a key press.
struct console_input_event {
    bool is_key_event;
    bool key_down;
    std::uint16_t virtual_key_code;
    std::uint16_t unicode_char;  // UTF-16 code unit, 0 when the key yields no character
};

// Records from ReadConsoleInputW: a key press that yields a character or is
// one of the special keys (F1-F12, arrows, Home, End, Page Up/Down, Insert,
// Delete). A high surrogate waits for its low half.
class console_key_decoder {
public:
    key_step feed(const console_input_event &event);

private:
    bool high_surrogate_seen_ = false;
};

#endif

// Where one key press ends in the bytes a POSIX terminal sends. Platform-free,
// so that its rules are tested and fuzzed as tables on any machine.
#ifndef PID_UPDATE_CONSOLE_POSIX_KEY_DECODER_H
#define PID_UPDATE_CONSOLE_POSIX_KEY_DECODER_H

#include "key_step.h"

// CSI (ESC [ params intermediates final), SS3 (ESC O x), the Linux console's
// ESC [ [ A..E, Alt as an ESC prefix, and UTF-8 characters. The caller ends
// the key itself when no further byte comes within a short interval, so that
// a lone Esc is a key.
class posix_key_decoder {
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

#endif

// What one input code means for the key press it belongs to. A key can arrive
// as several codes (an arrow as ESC [ A, a character as several UTF-8 bytes,
// a character beyond the BMP as two UTF-16 records); a pause must take all of
// them and nothing of the next key. Each platform's decoder answers with a
// key_step per code.
#ifndef PID_UPDATE_CONSOLE_KEY_STEP_H
#define PID_UPDATE_CONSOLE_KEY_STEP_H

enum class key_step {
    MORE,         // the key goes on: take the next code
    DONE,         // this code ends the key
    DONE_BEFORE,  // the key ended before this code, which starts the next key: keep it
    SKIP,         // not a key press (release, mouse, modifier alone): pass over it
};

#endif

// The console on Windows: standard output, and keys read from the console
// input device CONIN$, never from standard input.

#include <windows.h>

#include "stdout_console.h"
#include "windows_key_decoder.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace {

windows_key_event reduce(const INPUT_RECORD &record)
{
    windows_key_event event{};
    if (record.EventType == KEY_EVENT) {
        event.is_key_event = true;
        event.key_down = record.Event.KeyEvent.bKeyDown != FALSE;
        event.virtual_key_code = record.Event.KeyEvent.wVirtualKeyCode;
        event.unicode_char = record.Event.KeyEvent.uChar.UnicodeChar;
    }
    return event;
}

bool stdout_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

// Standard output stays in text mode: "\n" goes out as CR LF.
class windows_console final : public stdout_console {
public:
    windows_console() : stdout_console(stdout_is_console()) {}

    void wait_for_key() override
    {
        if (!input_opened_) {
            input_ =
                CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            input_opened_ = true;
        }
        DWORD saved = 0;
        if (input_ == INVALID_HANDLE_VALUE || GetConsoleMode(input_, &saved) == FALSE) {
            return;
        }
        // Raw input: no line editing, no echo, and Ctrl+C arrives as a key.
        const DWORD raw =
            saved
            & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT
                                  | ENABLE_VIRTUAL_TERMINAL_INPUT);
        if (SetConsoleMode(input_, raw) != FALSE) {
            read_one_key();
        }
        SetConsoleMode(input_, saved);
    }

private:
    bool read_record(INPUT_RECORD &record)
    {
        DWORD count = 0;
        return ReadConsoleInputW(input_, &record, 1, &count) != FALSE && count == 1;
    }

    void read_one_key()
    {
        windows_key_decoder decoder;
        INPUT_RECORD record{};
        key_step step = key_step::SKIP;
        if (has_kept_record_) {
            has_kept_record_ = false;
            record = kept_record_;
            step = decoder.feed(reduce(record));
        }
        while (step == key_step::SKIP || step == key_step::MORE) {
            if (!read_record(record)) {
                return;
            }
            step = decoder.feed(reduce(record));
        }
        if (step == key_step::DONE_BEFORE) {
            kept_record_ = record;
            has_kept_record_ = true;
        }
    }

    bool input_opened_ = false;
    HANDLE input_ = INVALID_HANDLE_VALUE;
    bool has_kept_record_ = false;
    INPUT_RECORD kept_record_{};
};

}  // namespace

console &system_console()
{
    static windows_console the_console;
    return the_console;
}

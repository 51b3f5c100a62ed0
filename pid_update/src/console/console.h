// The console as the run sees it: printf-style text to standard output and
// the wait for one key press. The run reaches it only through this seam, so
// tests and fuzzers can drive a whole run without a terminal.
#ifndef PID_UPDATE_CONSOLE_CONSOLE_H
#define PID_UPDATE_CONSOLE_CONSOLE_H

#include <cstdarg>

#if defined(__GNUC__)
#define PRINTF_LIKE(format_index, first_arg)                                                       \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define PRINTF_LIKE(format_index, first_arg)
#endif

class console {
public:
    virtual void print(const char *format, va_list args) = 0;
    // Returns after one key press at the console, or at once when there is none to read.
    virtual void wait_for_key() = 0;

protected:
    console() = default;
    ~console() = default;
};

void console_printf(console &out, const char *format, ...) PRINTF_LIKE(2, 3);

// The process's own console: standard output and the terminal or console
// input. Set up on first use, which must come before any other output.
console &system_console();

#endif

// Standard-output printing, the part of the console both platforms share.
#ifndef PID_UPDATE_CONSOLE_STDOUT_CONSOLE_H
#define PID_UPDATE_CONSOLE_STDOUT_CONSOLE_H

#include "console.h"

// Printing as both platforms' consoles do it: standard output fully buffered
// in a static 4096-byte buffer, and written out after every print when it is
// a console, so that each line is on screen before the next step. Construct
// before any output.
class stdout_console : public console {
public:
    void print(const char *format, va_list args) override;

protected:
    explicit stdout_console(bool stdout_is_console);
    ~stdout_console() = default;

private:
    bool flush_each_print_;
};

#endif

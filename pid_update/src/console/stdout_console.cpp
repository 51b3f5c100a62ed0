// Printing: console_printf, through which the run prints to any console, and
// stdout_console, which both platforms' consoles print with.
#include "stdout_console.h"

#include <cstdio>

namespace {
char output_buffer[4096];
}  // namespace

void console_printf(console &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    out.print(format, args);
    va_end(args);
}

stdout_console::stdout_console(bool stdout_is_console) : flush_each_print_(stdout_is_console)
{
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void stdout_console::print(const char *format, va_list args)
{
    std::vfprintf(stdout, format, args);
    if (flush_each_print_) {
        std::fflush(stdout);
    }
}

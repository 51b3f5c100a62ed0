#include "console.h"

void console_printf(console &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    out.print(format, args);
    va_end(args);
}

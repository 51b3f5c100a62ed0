// The fake driver library's call trace: one line per driver call, appended to
// the file named by D2XX_FAKE_TRACE and flushed at once, since the process
// under test may end abruptly. README.md describes the format.
#ifndef D2XX_FAKE_CALL_TRACE_H
#define D2XX_FAKE_CALL_TRACE_H

#include <cstdio>
#include <string>

#include "event_log.h"

// One line: "<call> key=value key=value ... status=0x%08X", the call as
// call_text writes it.
class trace_line {
public:
    explicit trace_line(const logged_event &call) : text_(call_text(call)) {}

    trace_line &add(const char *key, const std::string &value);
    trace_line &decimal(const char *key, unsigned long long value);
    trace_line &hex(const char *key, unsigned long long value, int digits);
    trace_line &pointer(const char *key, const void *value);
    trace_line &text(const char *key, const std::string &value);  // quoted, escaped
    // Quoted, two upper-case hex digits a byte, one space between: "C0 C7 CE".
    trace_line &bytes(const char *key, const UCHAR *data, std::size_t size);
    // pData=<pointer> and, unless it is null, all 130 fields by name.
    trace_line &program_data(const FT_PROGRAM_DATA *data);
    [[nodiscard]] std::string finish(FT_STATUS status) const;

private:
    std::string text_;
};

// `text` in double quotes: printable ASCII as is, the quote and the backslash
// escaped with a backslash, any other byte as `other_byte` formats it.
std::string quoted(const std::string &text, const char *other_byte);

// 16 upper-case hex digits, no prefix; the utility prints pointers the same way.
std::string pointer_digits(const void *value);

class call_trace {
public:
    explicit call_trace(std::string path) : path_(std::move(path)) {}
    ~call_trace();
    call_trace(const call_trace &) = delete;
    call_trace &operator=(const call_trace &) = delete;

    void record(const trace_line &line, FT_STATUS status);

private:
    std::string path_;
    std::FILE *file_ = nullptr;
    bool open_failed_ = false;
};

#endif

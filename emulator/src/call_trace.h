// The call trace: one line per driver call, appended to the file named by
// FTD2XX_EMULATOR_TRACE and flushed at once, since the process under test may
// end abruptly. README.md describes the format.
#ifndef EMULATOR_CALL_TRACE_H
#define EMULATOR_CALL_TRACE_H

#include <cstdio>
#include <string>

#include "d2xx_types.h"

namespace emulator {

// One line: "<operation> key=value key=value ... status=0x%08X".
class TraceLine {
public:
    explicit TraceLine(const char *operation) : text_(operation) {}

    TraceLine &add(const char *key, const std::string &value);
    TraceLine &decimal(const char *key, unsigned long long value);
    TraceLine &hex(const char *key, unsigned long long value, int digits);
    TraceLine &pointer(const char *key, const void *value);
    TraceLine &text(const char *key, const std::string &value);  // quoted, escaped
    // pData=<pointer> and, unless it is null, all 130 fields by name.
    TraceLine &programData(const FT_PROGRAM_DATA *data);
    std::string finish(FT_STATUS status) const;

private:
    std::string text_;
};

// 16 upper-case hex digits, no prefix; the utility prints pointers the same way.
std::string formatPointer(const void *value);

class CallTrace {
public:
    explicit CallTrace(std::string path) : path_(std::move(path)) {}
    ~CallTrace();
    CallTrace(const CallTrace &) = delete;
    CallTrace &operator=(const CallTrace &) = delete;

    bool enabled() const { return !path_.empty(); }
    void record(const TraceLine &line, FT_STATUS status);

private:
    std::string path_;
    std::FILE *file_ = nullptr;
    bool openFailed_ = false;
};

}  // namespace emulator

#endif

// The one log that the fake's port and the capturing console both write
// into, so that checks see the order of pauses and driver calls, and the one
// way a call is written out (call_text), which the unit tables, the fake's
// driver library and, through its trace, the end-to-end suites all use.
// Fixed size: the fuzzer and the no-heap test must not touch the heap.
#ifndef D2XX_FAKE_EVENT_LOG_H
#define D2XX_FAKE_EVENT_LOG_H

#include <cstddef>
#include <string>

#include "driver/d2xx_types.h"

// A pause, or a call of the driver: FT_SetVIDPID (the Linux library's only)
// or one of the operations of d2xx_operations.def, by its C name.
enum class event_kind {
    WAIT_FOR_KEY,
    FT_SetVIDPID,
#define D2XX_OPERATION(name, ordinal, parameters, arguments) name,
#include "driver/d2xx_operations.def"
};

struct logged_event {
    event_kind kind;
    // The argument that tells the calls of a row apart, when the call has one
    // (shows_number): the detail query's index, FT_Open's device number, the
    // user-area length asked for or written. For a pause, how much had been
    // printed when it began.
    long long number;
    bool shows_number;
    FT_HANDLE handle;     // the handle passed in, or the one FT_Open handed out
    bool foreign_handle;  // passed in, but never handed out by FT_Open
    FT_STATUS status;     // what the fake answered
};

class event_log {
public:
    // A run that keeps to its promises makes at most 1 + 128 + 7 calls (the
    // list, a detail query for each of up to 64 devices and 64 more the list
    // may count, the update) and one pause; the room beyond that shows a run
    // that makes too many.
    static constexpr std::size_t CAPACITY = 160;

    void add(const logged_event &event)
    {
        if (size_ == CAPACITY) {
            overflowed_ = true;
            return;
        }
        events_[size_++] = event;
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    const logged_event &operator[](std::size_t position) const { return events_[position]; }
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    void clear()
    {
        size_ = 0;
        overflowed_ = false;
    }

private:
    logged_event events_[CAPACITY]{};
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

// A call as a scenario row lists it: its C name, with the number it shows in
// parentheses ("FT_Open(2)", "FT_EE_UARead(138)", "FT_EE_Read"); one on a
// handle that FT_Open never handed out says so ("FT_EE_Read(foreign_handle)"),
// which no row expects. No spaces, so that it begins a trace line as one word.
inline std::string call_text(const logged_event &event)
{
    const char *name = "wait_for_key";
    switch (event.kind) {
    case event_kind::WAIT_FOR_KEY:
        break;
    case event_kind::FT_SetVIDPID:
        name = "FT_SetVIDPID";
        break;
#define D2XX_OPERATION(operation, ordinal, parameters, arguments)                                  \
    case event_kind::operation:                                                                    \
        name = #operation;                                                                         \
        break;
#include "driver/d2xx_operations.def"
    }
    std::string text = name;
    if (event.shows_number || event.foreign_handle) {
        text += '(';
        if (event.shows_number) {
            text += std::to_string(event.number);
        }
        if (event.foreign_handle) {
            text += event.shows_number ? ",foreign_handle" : "foreign_handle";
        }
        text += ')';
    }
    return text;
}

#endif

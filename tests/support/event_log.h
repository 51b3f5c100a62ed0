// The one log that the scripted port and the capturing console both write
// into, so that checks see the order of pauses and driver calls. Fixed size:
// the fuzzer and the no-heap test must not touch the heap.
#ifndef TESTS_SUPPORT_EVENT_LOG_H
#define TESTS_SUPPORT_EVENT_LOG_H

#include <cstddef>

#include "driver/ftdi_port.h"

enum class event_kind {
    WAIT_FOR_KEY,
    CREATE_DEVICE_INFO_LIST,
    GET_DEVICE_INFO_DETAIL,
    OPEN,
    CLOSE,
    EE_READ,
    EE_PROGRAM,
    EE_UA_SIZE,
    EE_UA_READ,
    EE_UA_WRITE
};

struct logged_event {
    event_kind kind;
    // The count FT_CreateDeviceInfoList found in its argument, the detail
    // query's index, FT_Open's device number, the user-area length asked for
    // or written.
    long long number;
    FT_HANDLE handle;  // the handle passed in, or the one FT_Open handed out
    FT_STATUS status;  // what the double answered
};

class event_log {
public:
    // A run that keeps to its promises makes at most 1 + 64 + 7 calls and one
    // pause; the room beyond that shows a run that makes too many.
    static constexpr std::size_t CAPACITY = 144;

    void add(event_kind kind, long long number, FT_HANDLE handle, FT_STATUS status)
    {
        if (size_ == CAPACITY) {
            overflowed_ = true;
            return;
        }
        events_[size_++] = logged_event{kind, number, handle, status};
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    const logged_event &operator[](std::size_t position) const { return events_[position]; }
    [[nodiscard]] bool overflowed() const { return overflowed_; }

private:
    logged_event events_[CAPACITY]{};
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

#endif

// Finds the one connected KR714 among the devices the driver lists.
#ifndef PID_UPDATE_DEVICE_FIND_TARGET_DEVICE_H
#define PID_UPDATE_DEVICE_FIND_TARGET_DEVICE_H

#include <cstdint>

#include "../console/console.h"
#include "../driver/ftdi_port.h"

enum search_outcome { NO_DEVICES, NO_MATCH, MORE_THAN_ONE, EXACTLY_ONE };

struct search_result {
    search_outcome outcome;
    std::uint32_t index;  // the matching device's index; meaningful with EXACTLY_ONE only
};

// One device's details as the detail query returns them.
struct device_info {
    DWORD flags;
    DWORD type;
    DWORD id;  // vendor ID in the high 16 bits, product ID in the low 16
    DWORD location_id;
    char serial[DEVICE_SERIAL_SIZE];
    char description[DEVICE_DESCRIPTION_SIZE];
    FT_HANDLE handle;
};

// Lists every device whose details can be read and reports whether exactly
// one has product ID TARGET_PID. Prints the reason for every other outcome.
// Opens nothing.
search_result find_target_device(ftdi_port &port, console &out);

#endif

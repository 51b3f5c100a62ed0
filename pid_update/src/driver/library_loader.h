// The system's dynamic loader as the binding by ordinal sees it: the driver
// library and its functions by ordinal, as plain addresses. Kept apart from
// the D2XX declarations, whose DWORD <windows.h> declares differently.
#ifndef PID_UPDATE_DRIVER_LIBRARY_LOADER_H
#define PID_UPDATE_DRIVER_LIBRARY_LOADER_H

#include "driver_load_failure.h"

// Any function's address; the binding casts it back to the operation's type.
using library_function = void (*)();

class library_loader {
public:
    // Loads the driver library: NONE, or why it cannot be loaded, with the
    // loader's own code in error_code.
    virtual driver_load_failure load(unsigned long &error_code) = 0;
    // The loaded library's export at `ordinal`, or null when it has none there.
    virtual library_function function_at(unsigned ordinal) = 0;

protected:
    library_loader() = default;
    ~library_loader() = default;
};

// Windows' loader, held to the system folder (library_loader_windows.cpp).
library_loader &system_folder_loader();

#endif

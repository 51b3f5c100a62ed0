// Binds ftdi_port to the installed D2XX library, once, before any driver
// call: one implementation per platform, chosen by the build
// (d2xx_binding_posix.cpp, d2xx_binding_windows.cpp).
#ifndef PID_UPDATE_DRIVER_D2XX_BINDING_H
#define PID_UPDATE_DRIVER_D2XX_BINDING_H

#include "ftdi_port.h"

enum class driver_load_failure {
    NONE,
    LIBRARY_NOT_LOADED,  // the system's loader refused it; error_code says why
    FUNCTION_MISSING,    // loaded, but it lacks one of the operations
};

struct driver_binding {
    ftdi_port *port;  // null unless failure is NONE; lives as long as the process
    driver_load_failure failure;
    unsigned long error_code;  // the loader's error code for LIBRARY_NOT_LOADED, else 0
};

driver_binding bind_d2xx_library();

#endif

// Binds ftdi_port to the installed D2XX library, once, before any driver
// call: one implementation per platform, chosen by the build
// (d2xx_binding_posix.cpp, d2xx_binding_windows.cpp).
#ifndef PID_UPDATE_DRIVER_D2XX_BINDING_H
#define PID_UPDATE_DRIVER_D2XX_BINDING_H

#include "driver_load_failure.h"
#include "ftdi_port.h"

struct driver_binding {
    ftdi_port *port;  // null unless failure is NONE; lives as long as the process
    driver_load_failure failure;
    unsigned long error_code;  // the loader's own code when it refused the library, else 0
};

driver_binding bind_d2xx_library();

#endif

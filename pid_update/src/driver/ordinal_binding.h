// Binds ftdi_port to a D2XX library by the vendor's export ordinals, through
// the loader it is given: Windows' own in the utility, a fake in the tests.
#ifndef PID_UPDATE_DRIVER_ORDINAL_BINDING_H
#define PID_UPDATE_DRIVER_ORDINAL_BINDING_H

#include "d2xx_binding.h"
#include "library_loader.h"

// Loads the library and binds every operation of d2xx_operations.def at its
// ordinal, or none: a library that lacks one is not used at all.
driver_binding bind_by_ordinal(library_loader &loader);

#endif

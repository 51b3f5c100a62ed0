// The D2XX operations as the vendor's library exports them, with C linkage,
// declared from their list (d2xx_operations.def). On Windows the utility
// binds them at run time by the list's ordinals (ordinal_binding.cpp); on
// Linux and macOS it links them by these C names.
#ifndef PID_UPDATE_DRIVER_D2XX_API_H
#define PID_UPDATE_DRIVER_D2XX_API_H

#include "d2xx_types.h"

extern "C" {
#define D2XX_OPERATION(name, ordinal, parameters, arguments) FT_STATUS FT_API name parameters;
#include "d2xx_operations.def"

#if !defined(_WIN32)
// Linux and macOS only: the library lists its default IDs plus this one pair.
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID);
#endif
}

#endif

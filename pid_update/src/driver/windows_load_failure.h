// Why Windows' loader could not load FTD2XX.dll, in the owner's terms, from
// its error code and the PC's processor. Platform-free, like the Windows key
// decoder, so that every answer is tested on any machine.
#ifndef PID_UPDATE_DRIVER_WINDOWS_LOAD_FAILURE_H
#define PID_UPDATE_DRIVER_WINDOWS_LOAD_FAILURE_H

#include "driver_load_failure.h"

// The PC's processor as IsWow64Process2 reports it (its native machine, an
// IMAGE_FILE_MACHINE_* value), or MACHINE_UNKNOWN when Windows cannot say.
constexpr unsigned short MACHINE_UNKNOWN = 0x0000;
constexpr unsigned short MACHINE_AMD64 = 0x8664;
constexpr unsigned short MACHINE_ARM64 = 0xAA64;

driver_load_failure windows_load_failure(unsigned long error_code, unsigned short native_machine);

#endif

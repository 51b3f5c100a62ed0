// The vendor's D2XX entry points in its libftd2xx.so over the emulated chips,
// loaded at run time over a bench the program chooses (the bench tool, a
// session of the chip tests). The bench is laid out first, as this process's
// test bed, and the library loaded over it.
#ifndef EMULATOR_CHIP_VENDOR_D2XX_H
#define EMULATOR_CHIP_VENDOR_D2XX_H

#include <string>

#include "d2xx_types.h"

namespace emulator {

struct vendor_d2xx {
    FT_STATUS (*FT_SetVIDPID)(DWORD, DWORD);
    FT_STATUS (*FT_CreateDeviceInfoList)(DWORD *);
    FT_STATUS (*FT_GetDeviceInfoDetail)(DWORD, DWORD *, DWORD *, DWORD *, DWORD *, void *, void *,
                                        FT_HANDLE *);
    FT_STATUS (*FT_Open)(int, FT_HANDLE *);
    FT_STATUS (*FT_Close)(FT_HANDLE);
    FT_STATUS (*FT_EE_Read)(FT_HANDLE, FT_PROGRAM_DATA *);
    FT_STATUS (*FT_EE_Program)(FT_HANDLE, FT_PROGRAM_DATA *);
    FT_STATUS (*FT_EE_UASize)(FT_HANDLE, DWORD *);
    FT_STATUS (*FT_EE_UARead)(FT_HANDLE, UCHAR *, DWORD, DWORD *);
    FT_STATUS (*FT_EE_UAWrite)(FT_HANDLE, UCHAR *, DWORD);
};

// Lays out the chips of `device_file` (with the state the bench keeps beside
// it) and loads the library at `path` over them, binding every entry point.
// Once in a process, which keeps the bench until it exits. False, with
// `error`, when it cannot.
bool load_vendor_library(const char *path, const std::string &device_file, vendor_d2xx &d2xx,
                         std::string &error);

}  // namespace emulator

#endif

// The driver's C entry points. Placeholder until the emulated devices land.
#include "d2xx_api.h"

extern "C" {
FT_STATUS FT_API FT_Open(int, FT_HANDLE *) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS FT_API FT_Close(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS FT_API FT_EE_Program(FT_HANDLE, FT_PROGRAM_DATA *) { return FT_INVALID_HANDLE; }
FT_STATUS FT_API FT_EE_Read(FT_HANDLE, FT_PROGRAM_DATA *) { return FT_INVALID_HANDLE; }
FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *count)
{
    if (count == nullptr) return FT_INVALID_PARAMETER;
    *count = 0;
    return FT_OK;
}
FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD, DWORD *, DWORD *, DWORD *, DWORD *, void *, void *,
                                        FT_HANDLE *)
{
    return FT_DEVICE_NOT_FOUND;
}
#if !defined(_WIN32)
FT_STATUS FT_API FT_SetVIDPID(DWORD, DWORD) { return FT_OK; }
#endif
}

// The D2XX entry points, as the utility binds them: by C name on Linux, by
// ordinal on Windows (ftd2xx_standin.def). Each forwards to the one
// stand-in driver of this process, set up from the environment on first use.
// Not thread-safe, like the utility that calls it from a single thread.
#include <cstdlib>

#include "d2xx_api.h"
#include "record_driver.h"

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

emulator::record_driver &standin()
{
    static emulator::record_driver driver(environment("FTD2XX_EMULATOR_DEVICES"),
                                          environment("FTD2XX_EMULATOR_TRACE"));
    return driver;
}

}  // namespace

extern "C" {

FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE *pHandle)
{
    return standin().FT_Open(deviceNumber, pHandle);
}

FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle)
{
    return standin().FT_Close(ftHandle);
}

FT_STATUS FT_API FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return standin().FT_EE_Program(ftHandle, pData);
}

FT_STATUS FT_API FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return standin().FT_EE_Read(ftHandle, pData);
}

FT_STATUS FT_API FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                              DWORD *lpdwBytesRead)
{
    return standin().FT_EE_UARead(ftHandle, pucData, dwDataLen, lpdwBytesRead);
}

FT_STATUS FT_API FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize)
{
    return standin().FT_EE_UASize(ftHandle, lpdwSize);
}

FT_STATUS FT_API FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen)
{
    return standin().FT_EE_UAWrite(ftHandle, pucData, dwDataLen);
}

FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
{
    return standin().FT_CreateDeviceInfoList(lpdwNumDevs);
}

FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                        DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                        void *lpDescription, FT_HANDLE *pftHandle)
{
    return standin().FT_GetDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                            lpSerialNumber, lpDescription, pftHandle);
}

#if !defined(_WIN32)
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
{
    return standin().FT_SetVIDPID(dwVID, dwPID);
}
#endif
}

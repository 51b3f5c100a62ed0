// The driver's C entry points, as the utility binds them: by C name on Linux,
// by ordinal on Windows (ftd2xx_emulator.def). Each forwards to the one
// emulated driver of this process, set up from the environment on first use.
// Not thread-safe, like the utility that calls it from a single thread.
#include <cstdlib>

#include "d2xx_api.h"
#include "emulated_driver.h"

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

emulator::EmulatedDriver &processDriver()
{
    static emulator::EmulatedDriver driver([] {
        emulator::DriverOptions options;
        options.devicesPath = environment("FTD2XX_EMULATOR_DEVICES");
        options.tracePath = environment("FTD2XX_EMULATOR_TRACE");
        return options;
    }());
    return driver;
}

}  // namespace

extern "C" {

FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE *pHandle)
{
    return processDriver().open(deviceNumber, pHandle);
}

FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle)
{
    return processDriver().close(ftHandle);
}

FT_STATUS FT_API FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return processDriver().eeProgram(ftHandle, pData);
}

FT_STATUS FT_API FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return processDriver().eeRead(ftHandle, pData);
}

FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
{
    return processDriver().createDeviceInfoList(lpdwNumDevs);
}

FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                        DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                        void *lpDescription, FT_HANDLE *pftHandle)
{
    return processDriver().getDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                               lpSerialNumber, lpDescription, pftHandle);
}

#if !defined(_WIN32)
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
{
    return processDriver().setVidPid(dwVID, dwPID);
}
#endif
}

// A libftd2xx.so to link the Linux executable against, made from the
// utility's own declarations, so that building it needs no driver library.
// At run time the dynamic loader finds the installed library instead (the
// executable carries no search path); this one is never installed and only
// answers that there is no device.
#include "d2xx_api.h"

extern "C" {

FT_STATUS FT_API FT_Open(int /*deviceNumber*/, FT_HANDLE * /*pHandle*/)
{
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API FT_Close(FT_HANDLE /*ftHandle*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_EE_Program(FT_HANDLE /*ftHandle*/, FT_PROGRAM_DATA * /*pData*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_EE_Read(FT_HANDLE /*ftHandle*/, FT_PROGRAM_DATA * /*pData*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_EE_UARead(FT_HANDLE /*ftHandle*/, UCHAR * /*pucData*/, DWORD /*dwDataLen*/,
                              DWORD * /*lpdwBytesRead*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_EE_UASize(FT_HANDLE /*ftHandle*/, DWORD * /*lpdwSize*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_EE_UAWrite(FT_HANDLE /*ftHandle*/, UCHAR * /*pucData*/, DWORD /*dwDataLen*/)
{
    return FT_INVALID_HANDLE;
}

FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
{
    *lpdwNumDevs = 0;
    return FT_OK;
}

FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD /*dwIndex*/, DWORD * /*lpdwFlags*/,
                                        DWORD * /*lpdwType*/, DWORD * /*lpdwID*/,
                                        DWORD * /*lpdwLocId*/, void * /*lpSerialNumber*/,
                                        void * /*lpDescription*/, FT_HANDLE * /*pftHandle*/)
{
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API FT_SetVIDPID(DWORD /*dwVID*/, DWORD /*dwPID*/)
{
    return FT_OK;
}
}

// The D2XX operations as the vendor's library exports them, with C linkage.
// On Windows the utility binds them at run time by the ordinals noted here
// (ordinal_binding.cpp); on Linux and macOS it links them by these C names.
#ifndef PID_UPDATE_DRIVER_D2XX_API_H
#define PID_UPDATE_DRIVER_D2XX_API_H

#include "d2xx_types.h"

extern "C" {
FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE *pHandle);              // ordinal 1
FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle);                               // ordinal 2
FT_STATUS FT_API FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData);  // ordinal 37
FT_STATUS FT_API FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData);     // ordinal 38
FT_STATUS FT_API FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData,            // ordinal 39
                              DWORD dwDataLen, DWORD *lpdwBytesRead);
FT_STATUS FT_API FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize);  // ordinal 40
FT_STATUS FT_API FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData,   // ordinal 41
                               DWORD dwDataLen);
FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *lpdwNumDevs);             // ordinal 70
FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags,  // ordinal 72
                                        DWORD *lpdwType, DWORD *lpdwID, DWORD *lpdwLocId,
                                        void *lpSerialNumber, void *lpDescription,
                                        FT_HANDLE *pftHandle);
#if !defined(_WIN32)
// Linux and macOS only: the library lists its default IDs plus this one pair.
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID);
#endif
}

#endif

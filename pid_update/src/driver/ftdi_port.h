// The one way the utility reaches the FTDI driver: the D2XX operations it
// uses (d2xx_operations.def lists them), under the vendor's names and
// argument order. The executable binds it to the installed library
// (d2xx_binding.h); the tests substitute the fake (d2xx_fake/).
#ifndef PID_UPDATE_DRIVER_FTDI_PORT_H
#define PID_UPDATE_DRIVER_FTDI_PORT_H

#include <type_traits>

#include "d2xx_types.h"

class ftdi_port {
public:
    virtual FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) = 0;
    virtual FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                             DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                             void *lpDescription, FT_HANDLE *pftHandle) = 0;
    virtual FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) = 0;
    virtual FT_STATUS FT_Close(FT_HANDLE ftHandle) = 0;
    virtual FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) = 0;
    virtual FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) = 0;
    // The EEPROM user area: the bytes the configuration and strings leave free.
    virtual FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize) = 0;
    virtual FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                                   DWORD *lpdwBytesRead) = 0;
    virtual FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen) = 0;

protected:
    ftdi_port() = default;
    ~ftdi_port() = default;
};

// Each operation of the list, with the signature spelled out above. (One
// missing above fails here; one missing from the list leaves every binding
// abstract.) A parameter list in parentheses would be no parameter list.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    static_assert(                                                                                 \
        std::is_same<decltype(&ftdi_port::name), FT_STATUS(ftdi_port::*) parameters>::value,       \
        "ftdi_port::" #name " as d2xx_operations.def declares it");
#include "d2xx_operations.def"
// NOLINTEND(bugprone-macro-parentheses)

#endif

// Linux and macOS: ftdi_port bound to libftd2xx.so, linked at load time by
// C name and found by the dynamic loader.
#include "admit_ids.h"
#include "d2xx_api.h"
#include "d2xx_binding.h"

namespace {

class linked_d2xx_port final : public ftdi_port {
public:
    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        if (!ids_admitted_) {
            admit_kr714_ids();
            ids_admitted_ = true;
        }
        return ::FT_CreateDeviceInfoList(lpdwNumDevs);
    }
    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle) override
    {
        return ::FT_GetDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                        lpSerialNumber, lpDescription, pftHandle);
    }
    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) override
    {
        return ::FT_Open(deviceNumber, pHandle);
    }
    FT_STATUS FT_Close(FT_HANDLE ftHandle) override { return ::FT_Close(ftHandle); }
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        return ::FT_EE_Read(ftHandle, pData);
    }
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        return ::FT_EE_Program(ftHandle, pData);
    }
    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize) override
    {
        return ::FT_EE_UASize(ftHandle, lpdwSize);
    }
    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead) override
    {
        return ::FT_EE_UARead(ftHandle, pucData, dwDataLen, lpdwBytesRead);
    }
    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen) override
    {
        return ::FT_EE_UAWrite(ftHandle, pucData, dwDataLen);
    }

private:
    bool ids_admitted_ = false;
};

}  // namespace

driver_binding bind_d2xx_library()
{
    static linked_d2xx_port port;
    return {&port, driver_load_failure::NONE, 0};
}

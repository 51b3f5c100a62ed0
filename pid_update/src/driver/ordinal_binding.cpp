#include "ordinal_binding.h"

#include "d2xx_api.h"

namespace {

// The operations' types, taken from the declarations so that they cannot drift.
struct d2xx_functions {
    decltype(&::FT_Open) open;
    decltype(&::FT_Close) close;
    decltype(&::FT_EE_Program) ee_program;
    decltype(&::FT_EE_Read) ee_read;
    decltype(&::FT_EE_UARead) ee_ua_read;
    decltype(&::FT_EE_UASize) ee_ua_size;
    decltype(&::FT_EE_UAWrite) ee_ua_write;
    decltype(&::FT_CreateDeviceInfoList) create_device_info_list;
    decltype(&::FT_GetDeviceInfoDetail) get_device_info_detail;
};

// Sets `function` to the export at `ordinal`; false when there is none.
template <typename Function> bool bind(library_loader &loader, unsigned ordinal, Function &function)
{
    // The address was exported as this operation; void (*)() converts back exactly.
    function = reinterpret_cast<Function>(loader.function_at(ordinal));
    return function != nullptr;
}

// The vendor's ordinals (see d2xx_api.h).
bool bind_all(library_loader &loader, d2xx_functions &f)
{
    return bind(loader, 1, f.open) && bind(loader, 2, f.close) && bind(loader, 37, f.ee_program)
           && bind(loader, 38, f.ee_read) && bind(loader, 39, f.ee_ua_read)
           && bind(loader, 40, f.ee_ua_size) && bind(loader, 41, f.ee_ua_write)
           && bind(loader, 70, f.create_device_info_list)
           && bind(loader, 72, f.get_device_info_detail);
}

class ordinal_d2xx_port final : public ftdi_port {
public:
    d2xx_functions functions{};

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        return functions.create_device_info_list(lpdwNumDevs);
    }
    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle) override
    {
        return functions.get_device_info_detail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                                lpSerialNumber, lpDescription, pftHandle);
    }
    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) override
    {
        return functions.open(deviceNumber, pHandle);
    }
    FT_STATUS FT_Close(FT_HANDLE ftHandle) override { return functions.close(ftHandle); }
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        return functions.ee_read(ftHandle, pData);
    }
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        return functions.ee_program(ftHandle, pData);
    }
    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize) override
    {
        return functions.ee_ua_size(ftHandle, lpdwSize);
    }
    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead) override
    {
        return functions.ee_ua_read(ftHandle, pucData, dwDataLen, lpdwBytesRead);
    }
    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen) override
    {
        return functions.ee_ua_write(ftHandle, pucData, dwDataLen);
    }
};

}  // namespace

driver_binding bind_by_ordinal(library_loader &loader)
{
    unsigned long error_code = 0;
    const driver_load_failure failure = loader.load(error_code);
    if (failure != driver_load_failure::NONE) {
        return {nullptr, failure, error_code};
    }
    static ordinal_d2xx_port port;
    d2xx_functions functions{};
    if (!bind_all(loader, functions)) {
        return {nullptr, driver_load_failure::TOO_OLD, 0};
    }
    port.functions = functions;
    return {&port, driver_load_failure::NONE, 0};
}

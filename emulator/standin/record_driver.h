// The record-level stand-in for the vendor's D2XX library: the FTD2XX.dll
// that the Windows executable loads under Wine, and on Linux the answers no
// real driver gives (top-bit statuses, unterminated detail buffers, null or
// empty strings, a failing list, a count larger than the list). Its devices
// are records in the device file; it encodes nothing and keeps nothing
// between processes: FT_EE_Program is answered and traced, not stored.
#ifndef EMULATOR_STANDIN_RECORD_DRIVER_H
#define EMULATOR_STANDIN_RECORD_DRIVER_H

#include <memory>
#include <string>
#include <vector>

#include "bench_file.h"
#include "call_trace.h"
#include "d2xx_types.h"

namespace emulator {

class record_driver {
public:
    // Reads the device file at the first call; an empty path means nothing
    // is plugged in. Calls are traced to `trace_path` unless it is empty.
    record_driver(std::string device_file, const std::string &trace_path);
    record_driver(const record_driver &) = delete;
    record_driver &operator=(const record_driver &) = delete;

    // The D2XX operations, each traced with the status it returns.
    FT_STATUS FT_SetVIDPID(DWORD dwVID, DWORD dwPID);
    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs);
    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle);
    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle);
    FT_STATUS FT_Close(FT_HANDLE ftHandle);
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData);
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData);
    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize);
    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead);
    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen);

private:
    struct device {
        bench_device settings;
        DWORD location_id;
        bool is_open = false;
    };

    bool load();
    device *open_device(FT_HANDLE handle) const;

    std::string device_file_;
    call_trace trace_;
    bool loaded_ = false;
    bool load_failed_ = false;
    bench_file bench_;
    std::vector<std::unique_ptr<device>> devices_;  // stable addresses: they are the handles
    bool list_created_ = false;
};

}  // namespace emulator

#endif

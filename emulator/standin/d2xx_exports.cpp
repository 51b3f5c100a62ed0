// The D2XX entry points, as the utility binds them: by C name on Linux, by
// ordinal on Windows (ftd2xx_standin.def). Each hands the call to the
// record-level fake (tests/support/scripted_port.h), which answers from the
// scenario row named by FTD2XX_SCENARIO ("<file>#<row>"; unset: a driver
// that lists no devices), and traces it with what the fake wrote.
// Not thread-safe, like the utility that calls it from a single thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_trace.h"
#include "d2xx_api.h"
#include "scenario_file.h"
#include "scripted_port.h"

namespace {

using emulator::trace_line;

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Text from a buffer of `size` bytes that the fake may have filled with no NUL.
std::string bounded(const void *buffer, std::size_t size)
{
    const auto *text = static_cast<const char *>(buffer);
    std::size_t length = 0;
    while (length < size && text[length] != '\0') {
        ++length;
    }
    return {text, length};
}

class standin {
public:
    standin() : trace_(environment("FTD2XX_EMULATOR_TRACE")), port_(script_, log_)
    {
        std::memset(&script_, 0, sizeof script_);
        const std::string scenario = environment("FTD2XX_SCENARIO");
        std::string error;
        if (!scenario.empty() && !load_named_scenario(scenario, script_, error)) {
            std::fprintf(stderr, "ftd2xx stand-in: %s\n", error.c_str());
            load_failed_ = true;
        }
    }

    FT_STATUS FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
    {
        // The vendor's Linux library lists only these IDs besides its own;
        // the fake lists every device of its row, so the call only shows in the trace.
        return traced(trace_line("FT_SetVIDPID").hex("dwVID", dwVID, 4).hex("dwPID", dwPID, 4),
                      FT_OK);
    }

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
    {
        FT_STATUS status = FT_OTHER_ERROR;  // the scenario is missing; stderr says why
        if (load_failed_) {
            if (lpdwNumDevs != nullptr) {
                *lpdwNumDevs = 0;
            }
        } else {
            status = port_.FT_CreateDeviceInfoList(lpdwNumDevs);
        }
        trace_line line("FT_CreateDeviceInfoList");
        line.pointer("lpdwNumDevs", lpdwNumDevs);
        line.add("numDevs", lpdwNumDevs != nullptr ? std::to_string(*lpdwNumDevs) : "unset");
        return traced(line, status);
    }

    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle)
    {
        const FT_STATUS status =
            port_.FT_GetDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                         lpSerialNumber, lpDescription, pftHandle);
        trace_line line("FT_GetDeviceInfoDetail");
        line.decimal("dwIndex", dwIndex);
        if (status == FT_OK) {
            line.hex("flags", *lpdwFlags, 8).decimal("type", *lpdwType).hex("id", *lpdwID, 8);
            line.hex("locId", *lpdwLocId, 8);
            line.text("serialNumber", bounded(lpSerialNumber, DEVICE_SERIAL_SIZE));
            line.text("description", bounded(lpDescription, DEVICE_DESCRIPTION_SIZE));
            line.pointer("ftHandle", *pftHandle);
        }
        return traced(line, status);
    }

    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle)
    {
        const FT_STATUS status = port_.FT_Open(deviceNumber, pHandle);
        trace_line line("FT_Open");
        line.decimal("deviceNumber", static_cast<unsigned long long>(deviceNumber));
        line.pointer("pHandle", pHandle)
            .pointer("ftHandle", status == FT_OK && pHandle != nullptr ? *pHandle : nullptr);
        return traced(line, status);
    }

    FT_STATUS FT_Close(FT_HANDLE ftHandle)
    {
        return traced(trace_line("FT_Close").pointer("ftHandle", ftHandle),
                      port_.FT_Close(ftHandle));
    }

    // The record as the caller gets it back.
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
    {
        const FT_STATUS status = port_.FT_EE_Read(ftHandle, pData);
        return traced(trace_line("FT_EE_Read").pointer("ftHandle", ftHandle).program_data(pData),
                      status);
    }

    // The record as the caller passed it.
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
    {
        const FT_STATUS status = port_.FT_EE_Program(ftHandle, pData);
        return traced(trace_line("FT_EE_Program").pointer("ftHandle", ftHandle).program_data(pData),
                      status);
    }

    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize)
    {
        const FT_STATUS status = port_.FT_EE_UASize(ftHandle, lpdwSize);
        trace_line line("FT_EE_UASize");
        line.pointer("ftHandle", ftHandle).pointer("lpdwSize", lpdwSize);
        if (status == FT_OK) {
            line.decimal("size", *lpdwSize);
        }
        return traced(line, status);
    }

    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead)
    {
        const FT_STATUS status = port_.FT_EE_UARead(ftHandle, pucData, dwDataLen, lpdwBytesRead);
        trace_line line("FT_EE_UARead");
        line.pointer("ftHandle", ftHandle)
            .pointer("pucData", pucData)
            .decimal("dwDataLen", dwDataLen);
        line.pointer("lpdwBytesRead", lpdwBytesRead);
        if (status == FT_OK) {
            // What was copied: no more than reported or asked for.
            const DWORD copied = *lpdwBytesRead < dwDataLen ? *lpdwBytesRead : dwDataLen;
            line.decimal("bytesRead", *lpdwBytesRead).bytes("data", pucData, copied);
        }
        return traced(line, status);
    }

    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen)
    {
        const FT_STATUS status = port_.FT_EE_UAWrite(ftHandle, pucData, dwDataLen);
        trace_line line("FT_EE_UAWrite");
        line.pointer("ftHandle", ftHandle)
            .pointer("pucData", pucData)
            .decimal("dwDataLen", dwDataLen);
        // The bytes passed, whatever the answer, when there is room behind the pointer for them.
        if (status != FT_INVALID_HANDLE && status != FT_INVALID_PARAMETER) {
            line.bytes("data", pucData, dwDataLen);
        }
        return traced(line, status);
    }

private:
    // Traced, and a broken contract told on stderr, which the tests hold empty.
    FT_STATUS traced(const trace_line &line, FT_STATUS status)
    {
        trace_.record(line, status);
        if (port_.broken_contract != nullptr && !contract_reported_) {
            std::fprintf(stderr, "ftd2xx stand-in: %s\n", port_.broken_contract);
            contract_reported_ = true;
        }
        return status;
    }

    emulator::call_trace trace_;
    driver_script script_{};
    event_log log_;
    scripted_port port_;
    bool load_failed_ = false;
    bool contract_reported_ = false;
};

standin &driver()
{
    static standin the_standin;
    return the_standin;
}

}  // namespace

extern "C" {

FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE *pHandle)
{
    return driver().FT_Open(deviceNumber, pHandle);
}

FT_STATUS FT_API FT_Close(FT_HANDLE ftHandle)
{
    return driver().FT_Close(ftHandle);
}

FT_STATUS FT_API FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return driver().FT_EE_Program(ftHandle, pData);
}

FT_STATUS FT_API FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
{
    return driver().FT_EE_Read(ftHandle, pData);
}

FT_STATUS FT_API FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                              DWORD *lpdwBytesRead)
{
    return driver().FT_EE_UARead(ftHandle, pucData, dwDataLen, lpdwBytesRead);
}

FT_STATUS FT_API FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize)
{
    return driver().FT_EE_UASize(ftHandle, lpdwSize);
}

FT_STATUS FT_API FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen)
{
    return driver().FT_EE_UAWrite(ftHandle, pucData, dwDataLen);
}

FT_STATUS FT_API FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
{
    return driver().FT_CreateDeviceInfoList(lpdwNumDevs);
}

FT_STATUS FT_API FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                        DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                        void *lpDescription, FT_HANDLE *pftHandle)
{
    return driver().FT_GetDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                           lpSerialNumber, lpDescription, pftHandle);
}

#if !defined(_WIN32)
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
{
    return driver().FT_SetVIDPID(dwVID, dwPID);
}
#endif
}

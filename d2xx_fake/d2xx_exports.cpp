// The fake's driver library: libftd2xx.so (Linux) or FTD2XX.dll (Windows),
// exporting the D2XX operations as the utility binds them: by C name on
// Linux, by ordinal on Windows (ftd2xx.def). Each call goes to the fake
// (fake_port.h), which answers from the scenario row D2XX_FAKE_SCENARIO names
// ("<file>#<row>"; unset: a driver that lists no devices), and is traced with
// what the fake wrote (call_trace.h).
// Not thread-safe, like the utility that calls it from a single thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_trace.h"
#include "driver/d2xx_api.h"
#include "fake_port.h"
#include "scenario_file.h"

namespace {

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

class fake_library {
public:
    fake_library() : trace_(environment("D2XX_FAKE_TRACE")), port_(script_, log_)
    {
        std::memset(&script_, 0, sizeof script_);
        const std::string scenario = environment("D2XX_FAKE_SCENARIO");
        std::string error;
        if (!scenario.empty() && !load_named_scenario(scenario, script_, error)) {
            std::fprintf(stderr, "d2xx_fake: %s\n", error.c_str());
            load_failed_ = true;
        }
    }

    FT_STATUS FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
    {
        // The vendor's Linux library lists only these IDs besides its own;
        // the fake lists every device of its row, so the call only shows in the trace.
        log_.clear();
        log_.add({event_kind::FT_SetVIDPID, -1, false, nullptr, false, FT_OK});
        return traced(line().hex("dwVID", dwVID, 4).hex("dwPID", dwPID, 4), FT_OK);
    }

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs)
    {
        log_.clear();
        FT_STATUS status = FT_OTHER_ERROR;  // the scenario is missing; stderr says why
        if (load_failed_) {
            if (lpdwNumDevs != nullptr) {
                *lpdwNumDevs = 0;
            }
            log_.add({event_kind::FT_CreateDeviceInfoList, -1, false, nullptr, false, status});
        } else {
            status = port_.FT_CreateDeviceInfoList(lpdwNumDevs);
        }
        trace_line traced_line = line();
        traced_line.pointer("lpdwNumDevs", lpdwNumDevs);
        traced_line.add("numDevs", lpdwNumDevs != nullptr ? std::to_string(*lpdwNumDevs) : "unset");
        return traced(traced_line, status);
    }

    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle)
    {
        log_.clear();
        const FT_STATUS status =
            port_.FT_GetDeviceInfoDetail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId,
                                         lpSerialNumber, lpDescription, pftHandle);
        trace_line traced_line = line();
        traced_line.decimal("dwIndex", dwIndex);
        if (status == FT_OK) {
            traced_line.hex("flags", *lpdwFlags, 8).decimal("type", *lpdwType);
            traced_line.hex("id", *lpdwID, 8).hex("locId", *lpdwLocId, 8);
            traced_line.text("serialNumber", bounded(lpSerialNumber, DEVICE_SERIAL_SIZE));
            traced_line.text("description", bounded(lpDescription, DEVICE_DESCRIPTION_SIZE));
            traced_line.pointer("ftHandle", *pftHandle);
        }
        return traced(traced_line, status);
    }

    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_Open(deviceNumber, pHandle);
        trace_line traced_line = line();
        traced_line.decimal("deviceNumber", static_cast<unsigned long long>(deviceNumber));
        traced_line.pointer("pHandle", pHandle)
            .pointer("ftHandle", status == FT_OK && pHandle != nullptr ? *pHandle : nullptr);
        return traced(traced_line, status);
    }

    FT_STATUS FT_Close(FT_HANDLE ftHandle)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_Close(ftHandle);
        return traced(line().pointer("ftHandle", ftHandle), status);
    }

    // The record as the caller gets it back.
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_EE_Read(ftHandle, pData);
        return traced(line().pointer("ftHandle", ftHandle).program_data(pData), status);
    }

    // The record as the caller passed it.
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_EE_Program(ftHandle, pData);
        return traced(line().pointer("ftHandle", ftHandle).program_data(pData), status);
    }

    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_EE_UASize(ftHandle, lpdwSize);
        trace_line traced_line = line();
        traced_line.pointer("ftHandle", ftHandle).pointer("lpdwSize", lpdwSize);
        if (status == FT_OK) {
            traced_line.decimal("size", *lpdwSize);
        }
        return traced(traced_line, status);
    }

    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_EE_UARead(ftHandle, pucData, dwDataLen, lpdwBytesRead);
        trace_line traced_line = line();
        traced_line.pointer("ftHandle", ftHandle).pointer("pucData", pucData);
        traced_line.decimal("dwDataLen", dwDataLen).pointer("lpdwBytesRead", lpdwBytesRead);
        if (status == FT_OK) {
            // What was copied: no more than reported or asked for.
            const DWORD copied = *lpdwBytesRead < dwDataLen ? *lpdwBytesRead : dwDataLen;
            traced_line.decimal("bytesRead", *lpdwBytesRead).bytes("data", pucData, copied);
        }
        return traced(traced_line, status);
    }

    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen)
    {
        log_.clear();
        const FT_STATUS status = port_.FT_EE_UAWrite(ftHandle, pucData, dwDataLen);
        trace_line traced_line = line();
        traced_line.pointer("ftHandle", ftHandle).pointer("pucData", pucData);
        traced_line.decimal("dwDataLen", dwDataLen);
        // The bytes passed, whatever the answer, when there is room behind the pointer for them.
        if (status != FT_INVALID_HANDLE && status != FT_INVALID_PARAMETER) {
            traced_line.bytes("data", pucData, dwDataLen);
        }
        return traced(traced_line, status);
    }

private:
    // The trace line of the call just logged.
    [[nodiscard]] trace_line line() const { return trace_line(log_[0]); }

    // The call just logged traced, with the status it returns, and a broken
    // contract told on stderr, which the tests hold empty.
    FT_STATUS traced(const trace_line &line, FT_STATUS status)
    {
        trace_.record(line, status);
        if (port_.broken_contract != nullptr && !contract_reported_) {
            std::fprintf(stderr, "d2xx_fake: %s\n", port_.broken_contract);
            contract_reported_ = true;
        }
        return status;
    }

    call_trace trace_;
    fake_script script_{};
    event_log log_;
    fake_port port_;
    bool load_failed_ = false;
    bool contract_reported_ = false;
};

fake_library &the_fake()
{
    static fake_library fake;
    return fake;
}

}  // namespace

extern "C" {

#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    FT_STATUS FT_API name parameters                                                               \
    {                                                                                              \
        return the_fake().name arguments;                                                          \
    }
#include "driver/d2xx_operations.def"

#if !defined(_WIN32)
FT_STATUS FT_API FT_SetVIDPID(DWORD dwVID, DWORD dwPID)
{
    return the_fake().FT_SetVIDPID(dwVID, dwPID);
}
#endif
}

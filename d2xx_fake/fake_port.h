// The fake: the ftdi_port every in-process test runs the utility against, and
// the driver behind the fake's driver library (d2xx_exports.cpp). It answers
// from a fake_script and logs each call into the event log it shares with
// the console. It never touches the heap, so the fuzzer and the no-heap test
// use it as the unit tests do.
//
// It is a strict driver: it writes only into buffers laid out as the D2XX
// interface documents them and reports any other call as a broken contract
// rather than writing, so a mistake in the utility shows as a failed check
// instead of corrupting the test.
//
// Where a driver's behaviour is a choice it answers as the vendor's driver does:
// - the detail query for an index past the script's devices answers
//   FT_DEVICE_NOT_FOUND, even when the list counted more (phantom_count);
// - a call with a handle other than the one FT_Open hands out answers
//   FT_INVALID_HANDLE and does nothing else;
// - FT_EE_UAWrite of more bytes than FT_EE_UASize reports answers
//   FT_INVALID_PARAMETER (beyond the largest EEPROM it is a broken contract).
#ifndef D2XX_FAKE_FAKE_PORT_H
#define D2XX_FAKE_FAKE_PORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/ftdi_port.h"
#include "event_log.h"
#include "fake_script.h"

class fake_port final : public ftdi_port {
public:
    fake_port(const fake_script &script, event_log &log) : script_(script), log_(log) {}

    // What was seen. The strings are the whole buffer behind each non-null pointer.
    FT_PROGRAM_DATA record_as_prepared{};  // as the utility handed it to FT_EE_Read
    FT_PROGRAM_DATA record_as_read{};
    FT_PROGRAM_DATA record_as_programmed{};
    char strings_as_read[RECORD_STRING_COUNT][EEPROM_STRING_SIZE]{};
    char strings_as_programmed[RECORD_STRING_COUNT][EEPROM_STRING_SIZE]{};
    // What FT_EE_UAWrite was given.
    UCHAR user_area_as_written[USER_AREA_MAX_SIZE]{};
    DWORD user_area_written_length = 0;
    // Set when the utility passed a null or overlapping buffer; nothing was
    // written then.
    const char *broken_contract = nullptr;

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        const FT_STATUS status =
            lpdwNumDevs != nullptr ? script_.list_status : FT_INVALID_PARAMETER;
        log_list_call(event_kind::FT_CreateDeviceInfoList, status);
        if (lpdwNumDevs == nullptr) {
            return breach("FT_CreateDeviceInfoList without a count to fill");
        }
        *lpdwNumDevs = script_.count + script_.phantom_count;
        return status;
    }

    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle) override
    {
        if (dwIndex >= script_.count || dwIndex >= MAX_SCRIPT_DEVICES) {  // past the devices
            log_list_call(event_kind::FT_GetDeviceInfoDetail, FT_DEVICE_NOT_FOUND, dwIndex);
            return FT_DEVICE_NOT_FOUND;
        }
        const script_detail &detail = script_.details[dwIndex];
        log_list_call(event_kind::FT_GetDeviceInfoDetail, detail.status, dwIndex);
        if (lpdwFlags == nullptr || lpdwType == nullptr || lpdwID == nullptr || lpdwLocId == nullptr
            || pftHandle == nullptr || lpSerialNumber == nullptr || lpDescription == nullptr) {
            return breach("FT_GetDeviceInfoDetail with a null argument");
        }
        if (overlap(lpSerialNumber, DEVICE_SERIAL_SIZE, lpDescription, DEVICE_DESCRIPTION_SIZE)) {
            return breach("FT_GetDeviceInfoDetail with overlapping serial and description buffers");
        }
        *lpdwFlags = 2;
        *lpdwType = 8;  // FT232H
        *lpdwID = detail.id;
        *lpdwLocId = 0x21;
        *pftHandle = detail.handle;
        fill(static_cast<char *>(lpSerialNumber), DEVICE_SERIAL_SIZE, detail.serial,
             detail.serial_length);
        fill(static_cast<char *>(lpDescription), DEVICE_DESCRIPTION_SIZE, detail.description,
             detail.description_length);
        return detail.status;
    }

    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) override
    {
        log_.add({event_kind::FT_Open, deviceNumber, true, script_.opened_handle, false,
                  script_.open_status});
        if (pHandle == nullptr) {
            return breach("FT_Open without a handle to fill");
        }
        *pHandle = script_.opened_handle;
        return script_.open_status;
    }

    FT_STATUS FT_Close(FT_HANDLE ftHandle) override
    {
        if (!log_call(event_kind::FT_Close, ftHandle, script_.close_status)) {
            return FT_INVALID_HANDLE;
        }
        return script_.close_status;
    }

    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        if (!log_call(event_kind::FT_EE_Read, ftHandle, script_.read_status)) {
            return FT_INVALID_HANDLE;
        }
        if (pData == nullptr) {
            return breach("FT_EE_Read without a record");
        }
        std::memcpy(&record_as_prepared, pData, sizeof record_as_prepared);
        char *buffers[RECORD_STRING_COUNT] = {pData->Manufacturer, pData->ManufacturerId,
                                              pData->Description, pData->SerialNumber};
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            if (buffers[i] == nullptr) {
                return breach("FT_EE_Read with a null string buffer");
            }
            for (int j = 0; j < i; ++j) {
                if (overlap(buffers[i], EEPROM_STRING_SIZE, buffers[j], EEPROM_STRING_SIZE)) {
                    return breach("FT_EE_Read with overlapping string buffers");
                }
            }
        }
        // Everything but the pointers, padding included, as a driver copying a block would.
        auto *bytes = reinterpret_cast<unsigned char *>(pData);
        const auto *fields = reinterpret_cast<const unsigned char *>(&script_.read_fields);
        std::memcpy(bytes, fields, offsetof(FT_PROGRAM_DATA, Manufacturer));
        std::memcpy(bytes + offsetof(FT_PROGRAM_DATA, MaxPower),
                    fields + offsetof(FT_PROGRAM_DATA, MaxPower),
                    sizeof(FT_PROGRAM_DATA) - offsetof(FT_PROGRAM_DATA, MaxPower));
        char **pointers[RECORD_STRING_COUNT] = {&pData->Manufacturer, &pData->ManufacturerId,
                                                &pData->Description, &pData->SerialNumber};
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            const script_string &string = script_.strings[i];
            if (string.set_null) {
                *pointers[i] = nullptr;
            } else {
                fill(buffers[i], EEPROM_STRING_SIZE, string.text, string.length);
                std::memcpy(strings_as_read[i], buffers[i], EEPROM_STRING_SIZE);
            }
        }
        std::memcpy(&record_as_read, pData, sizeof record_as_read);
        return script_.read_status;
    }

    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        if (!log_call(event_kind::FT_EE_Program, ftHandle, script_.program_status)) {
            return FT_INVALID_HANDLE;
        }
        if (pData == nullptr) {
            return breach("FT_EE_Program without a record");
        }
        std::memcpy(&record_as_programmed, pData, sizeof record_as_programmed);
        const char *read[RECORD_STRING_COUNT] = {
            record_as_read.Manufacturer, record_as_read.ManufacturerId, record_as_read.Description,
            record_as_read.SerialNumber};
        const char *given[RECORD_STRING_COUNT] = {pData->Manufacturer, pData->ManufacturerId,
                                                  pData->Description, pData->SerialNumber};
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            // Only a buffer known to be the caller's whole buffer is read back.
            if (given[i] != nullptr && given[i] == read[i]) {
                std::memcpy(strings_as_programmed[i], given[i], EEPROM_STRING_SIZE);
            }
        }
        return script_.program_status;
    }

    FT_STATUS FT_EE_UASize(FT_HANDLE ftHandle, DWORD *lpdwSize) override
    {
        if (!log_call(event_kind::FT_EE_UASize, ftHandle, script_.ua_size_status)) {
            return FT_INVALID_HANDLE;
        }
        if (lpdwSize == nullptr) {
            return breach("FT_EE_UASize without a size to fill");
        }
        *lpdwSize = script_.ua_size;
        return script_.ua_size_status;
    }

    FT_STATUS FT_EE_UARead(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen,
                           DWORD *lpdwBytesRead) override
    {
        if (!log_call(event_kind::FT_EE_UARead, ftHandle, script_.ua_read_status, dwDataLen)) {
            return FT_INVALID_HANDLE;
        }
        if (pucData == nullptr || lpdwBytesRead == nullptr) {
            return breach("FT_EE_UARead with a null argument");
        }
        if (dwDataLen > USER_AREA_MAX_SIZE) {
            return breach("FT_EE_UARead asked for more than any EEPROM holds");
        }
        const DWORD written = script_.ua_bytes_read < dwDataLen ? script_.ua_bytes_read : dwDataLen;
        std::memcpy(pucData, script_.user_area, written);
        *lpdwBytesRead = script_.ua_bytes_read;
        return script_.ua_read_status;
    }

    FT_STATUS FT_EE_UAWrite(FT_HANDLE ftHandle, UCHAR *pucData, DWORD dwDataLen) override
    {
        if (!log_call(event_kind::FT_EE_UAWrite, ftHandle, script_.ua_write_status, dwDataLen)) {
            return FT_INVALID_HANDLE;
        }
        if (pucData == nullptr) {
            return breach("FT_EE_UAWrite without data");
        }
        if (dwDataLen > USER_AREA_MAX_SIZE) {
            return breach("FT_EE_UAWrite of more than any EEPROM holds");
        }
        if (dwDataLen > script_.ua_size) {
            return FT_INVALID_PARAMETER;  // more than the user area holds; nothing written
        }
        std::memcpy(user_area_as_written, pucData, dwDataLen);
        user_area_written_length = dwDataLen;
        return script_.ua_write_status;
    }

private:
    static bool overlap(const void *first, std::size_t first_size, const void *second,
                        std::size_t second_size)
    {
        const auto a = reinterpret_cast<std::uintptr_t>(first);
        const auto b = reinterpret_cast<std::uintptr_t>(second);
        return a < b + second_size && b < a + first_size;
    }

    static void fill(char *buffer, std::size_t size, const char *text, std::size_t length)
    {
        const std::size_t taken = length < size ? length : size;
        std::memcpy(buffer, text, taken);
        if (taken < size) {
            buffer[taken] = '\0';
        }
    }

    // Logs a call of the listing, which takes no handle, with the index it shows if any.
    void log_list_call(event_kind kind, FT_STATUS status, long long number = -1)
    {
        log_.add({kind, number, number >= 0, nullptr, false, status});
    }

    // Logs a call on `ftHandle` with the status it gets: the script's, or
    // FT_INVALID_HANDLE for a handle FT_Open never gave out (false then).
    bool log_call(event_kind kind, FT_HANDLE ftHandle, FT_STATUS answer, long long number = -1)
    {
        const bool known = ftHandle == script_.opened_handle;
        log_.add({kind, number, number >= 0, ftHandle, !known, known ? answer : FT_INVALID_HANDLE});
        return known;
    }

    FT_STATUS breach(const char *what)
    {
        if (broken_contract == nullptr) {
            broken_contract = what;
        }
        return FT_INVALID_PARAMETER;
    }

    const fake_script &script_;
    event_log &log_;
};

#endif

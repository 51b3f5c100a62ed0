// Doubles of the utility's two seams that never touch the heap, for the
// fuzzers and the no-heap test: a driver port that answers from a fixed-size
// script, and a console that formats into its own array. Both log into one
// event log, so checks see the order of pauses and driver calls. (The unit
// tests' scripted_port builds strings and vectors, so it serves neither.)
//
// The port is a strict driver: it writes only into buffers laid out as the
// D2XX interface documents them and reports any other call as a broken
// contract rather than writing, so a mistake in the utility shows as a
// failed check instead of corrupting the test.
#ifndef TESTS_SUPPORT_ALLOCATION_FREE_DOUBLES_H
#define TESTS_SUPPORT_ALLOCATION_FREE_DOUBLES_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "device/rewrite_product_id.h"
#include "driver/ftdi_port.h"

// The utility queries every index the list reports, so scripts stay short.
constexpr DWORD MAX_SCRIPTED_DEVICES = 64;

constexpr int RECORD_STRING_COUNT = 4;  // Manufacturer, ManufacturerId, Description, SerialNumber

// One detail query's answer. Its fields are written even when status fails,
// as a faulty driver might.
struct scripted_detail {
    FT_STATUS status;
    DWORD id;
    // Written into the caller's buffers; a NUL follows when they do not fill them.
    char serial[DEVICE_SERIAL_SIZE];
    std::size_t serial_length;
    char description[DEVICE_DESCRIPTION_SIZE];
    std::size_t description_length;
    FT_HANDLE handle;  // written as the device's handle; the utility ignores it
};

// What the read does with one of the record's string pointers.
struct scripted_string {
    bool set_null;                  // replace the caller's pointer with null
    char text[EEPROM_STRING_SIZE];  // else written into the caller's buffer
    std::size_t length;             // EEPROM_STRING_SIZE fills the buffer with no NUL
};

struct driver_script {
    FT_STATUS list_status;
    DWORD count;  // reported whatever list_status is
    scripted_detail details[MAX_SCRIPTED_DEVICES];
    FT_STATUS open_status;
    FT_HANDLE opened_handle;  // written by FT_Open whatever open_status is
    FT_STATUS read_status;
    // Every field the read leaves but the four string pointers; written even
    // when read_status fails.
    FT_PROGRAM_DATA read_fields;
    scripted_string strings[RECORD_STRING_COUNT];
    FT_STATUS program_status;
    FT_STATUS close_status;
};

enum class event_kind {
    WAIT_FOR_KEY,
    CREATE_DEVICE_INFO_LIST,
    GET_DEVICE_INFO_DETAIL,
    OPEN,
    CLOSE,
    EE_READ,
    EE_PROGRAM
};

struct logged_event {
    event_kind kind;
    long long number;  // the detail query's index, FT_Open's device number
    FT_HANDLE handle;  // the handle passed in, or the one FT_Open handed out
    FT_STATUS status;  // what the double answered
};

class event_log {
public:
    // A run that keeps to its promises makes at most 1 + 64 + 4 calls and one pause.
    static constexpr std::size_t CAPACITY = 2 * MAX_SCRIPTED_DEVICES + 16;

    void add(event_kind kind, long long number, FT_HANDLE handle, FT_STATUS status)
    {
        if (size_ == CAPACITY) {
            overflowed_ = true;
            return;
        }
        events_[size_++] = logged_event{kind, number, handle, status};
    }
    std::size_t size() const { return size_; }
    const logged_event &operator[](std::size_t position) const { return events_[position]; }
    bool overflowed() const { return overflowed_; }

private:
    logged_event events_[CAPACITY]{};
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

class script_port final : public ftdi_port {
public:
    script_port(const driver_script &script, event_log &log) : script_(script), log_(log) {}

    // What was seen. The strings are the whole buffer behind each non-null pointer.
    FT_PROGRAM_DATA record_as_read{};
    FT_PROGRAM_DATA record_as_programmed{};
    char strings_as_read[RECORD_STRING_COUNT][EEPROM_STRING_SIZE]{};
    char strings_as_programmed[RECORD_STRING_COUNT][EEPROM_STRING_SIZE]{};
    // Set when the utility passed a null or overlapping buffer; nothing was
    // written then.
    const char *broken_contract = nullptr;

    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        const FT_STATUS status =
            lpdwNumDevs != nullptr ? script_.list_status : FT_INVALID_PARAMETER;
        log_.add(event_kind::CREATE_DEVICE_INFO_LIST, 0, nullptr, status);
        if (lpdwNumDevs == nullptr) {
            return breach("FT_CreateDeviceInfoList without a count to fill");
        }
        *lpdwNumDevs = script_.count;
        return status;
    }

    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD *lpdwFlags, DWORD *lpdwType,
                                     DWORD *lpdwID, DWORD *lpdwLocId, void *lpSerialNumber,
                                     void *lpDescription, FT_HANDLE *pftHandle) override
    {
        if (dwIndex >= script_.count || dwIndex >= MAX_SCRIPTED_DEVICES) {
            log_.add(event_kind::GET_DEVICE_INFO_DETAIL, dwIndex, nullptr, FT_DEVICE_NOT_FOUND);
            return FT_DEVICE_NOT_FOUND;
        }
        const scripted_detail &detail = script_.details[dwIndex];
        log_.add(event_kind::GET_DEVICE_INFO_DETAIL, dwIndex, nullptr, detail.status);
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
        log_.add(event_kind::OPEN, deviceNumber, script_.opened_handle, script_.open_status);
        if (pHandle == nullptr) {
            return breach("FT_Open without a handle to fill");
        }
        *pHandle = script_.opened_handle;
        return script_.open_status;
    }

    FT_STATUS FT_Close(FT_HANDLE ftHandle) override
    {
        log_.add(event_kind::CLOSE, 0, ftHandle, script_.close_status);
        return script_.close_status;
    }

    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, FT_PROGRAM_DATA *pData) override
    {
        log_.add(event_kind::EE_READ, 0, ftHandle, script_.read_status);
        if (pData == nullptr) {
            return breach("FT_EE_Read without a record");
        }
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
        unsigned char *bytes = reinterpret_cast<unsigned char *>(pData);
        const unsigned char *fields = reinterpret_cast<const unsigned char *>(&script_.read_fields);
        std::memcpy(bytes, fields, offsetof(FT_PROGRAM_DATA, Manufacturer));
        std::memcpy(bytes + offsetof(FT_PROGRAM_DATA, MaxPower),
                    fields + offsetof(FT_PROGRAM_DATA, MaxPower),
                    sizeof(FT_PROGRAM_DATA) - offsetof(FT_PROGRAM_DATA, MaxPower));
        char **pointers[RECORD_STRING_COUNT] = {&pData->Manufacturer, &pData->ManufacturerId,
                                                &pData->Description, &pData->SerialNumber};
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            const scripted_string &string = script_.strings[i];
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
        log_.add(event_kind::EE_PROGRAM, 0, ftHandle, script_.program_status);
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

private:
    static bool overlap(const void *first, std::size_t first_size, const void *second,
                        std::size_t second_size)
    {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(first);
        const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(second);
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

    FT_STATUS breach(const char *what)
    {
        if (broken_contract == nullptr) {
            broken_contract = what;
        }
        return FT_INVALID_PARAMETER;
    }

    const driver_script &script_;
    event_log &log_;
};

// Formats every print into a fixed array, keeping what fits. Before that it
// reads each string argument itself, byte by byte up to the precision or the
// NUL, in code the sanitizer instruments: the C library's own read is not
// checked byte for byte, and a read past a buffer that stops at a zero byte
// in the memory beyond would go unseen.
class capture_console final : public console {
public:
    explicit capture_console(event_log &log) : log_(log) {}

    void print(const char *format, va_list args) override
    {
        va_list walk;
        va_copy(walk, args);
        read_string_arguments(format, walk);
        va_end(walk);
        const std::size_t room = sizeof text_ - length_;  // at least 1: the final NUL
        const int wanted = std::vsnprintf(text_ + length_, room, format, args);
        if (wanted > 0) {
            const std::size_t written = static_cast<std::size_t>(wanted);
            length_ += written < room ? written : room - 1;
        }
    }

    void wait_for_key() override { log_.add(event_kind::WAIT_FOR_KEY, 0, nullptr, FT_OK); }

    const char *text() const { return text_; }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Walks the conversions the way printf takes its arguments.
    static void read_string_arguments(const char *format, va_list args)
    {
        for (const char *p = format; *p != '\0'; ++p) {
            if (*p != '%') continue;
            ++p;
            while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
            if (*p == '*') {
                static_cast<void>(va_arg(args, int));
                ++p;
            }
            while (is_digit(*p)) ++p;
            int precision = -1;  // none
            if (*p == '.') {
                ++p;
                if (*p == '*') {
                    precision = va_arg(args, int);  // negative: none
                    ++p;
                } else {
                    precision = 0;
                    for (; is_digit(*p); ++p) precision = precision * 10 + (*p - '0');
                }
            }
            int longs = 0;
            bool size_like = false;
            bool long_double = false;
            for (;; ++p) {
                if (*p == 'h') continue;
                if (*p == 'l') {
                    ++longs;
                } else if (*p == 'z' || *p == 'j' || *p == 't') {
                    size_like = true;
                } else if (*p == 'L') {
                    long_double = true;
                } else {
                    break;
                }
            }
            switch (*p) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c':
                if (size_like) {
                    static_cast<void>(va_arg(args, std::size_t));
                } else if (longs >= 2) {
                    static_cast<void>(va_arg(args, long long));
                } else if (longs == 1) {
                    static_cast<void>(va_arg(args, long));
                } else {
                    static_cast<void>(va_arg(args, int));
                }
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (long_double) {
                    static_cast<void>(va_arg(args, long double));
                } else {
                    static_cast<void>(va_arg(args, double));
                }
                break;
            case 'p':
            case 'n':
                static_cast<void>(va_arg(args, void *));
                break;
            case 's':
                read_string(va_arg(args, const char *), precision);
                break;
            case '\0':
                return;
            default:
                break;  // %% and the unknown take no argument
            }
        }
    }

    static void read_string(const char *text, int precision)
    {
        if (text == nullptr) return;
        const volatile char *byte = text;
        for (int taken = 0; precision < 0 || taken < precision; ++taken) {
            if (byte[taken] == '\0') break;
        }
    }

    event_log &log_;
    char text_[16384]{};
    std::size_t length_ = 0;
};

#endif

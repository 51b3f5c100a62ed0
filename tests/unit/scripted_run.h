// The unit tests' view of a run against the scripted driver: the script (a
// KR714's record and a valid handle unless a test says otherwise), the port
// and console that share one event log, and what they saw as strings to
// compare against.
#ifndef TESTS_UNIT_SCRIPTED_RUN_H
#define TESTS_UNIT_SCRIPTED_RUN_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_console.h"
#include "driver_script.h"
#include "event_log.h"
#include "scripted_port.h"

struct scripted_run {
    scripted_run()
    {
        set_kr714_record(script);
        script.opened_handle = driver_handle();
    }
    scripted_run(const scripted_run &) = delete;
    scripted_run &operator=(const scripted_run &) = delete;

    driver_script script{};
    event_log log;
    scripted_port port{script, log};
    capture_console out{log};

    [[nodiscard]] std::string text() const { return out.text(); }

    // The pauses and driver calls in order, as "wait_for_key", "FT_Open(2)",
    // "FT_EE_Read(handle)": "handle" is the one FT_Open handed out, any other
    // is a "foreign handle".
    [[nodiscard]] std::vector<std::string> calls() const
    {
        std::vector<std::string> calls;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const logged_event &event = log[i];
            const std::string number = std::to_string(event.number);
            const std::string handle =
                event.handle == script.opened_handle ? "handle" : "foreign handle";
            const std::string handle_and_length = std::string(handle).append(", ").append(number);
            switch (event.kind) {
            case event_kind::WAIT_FOR_KEY:
                calls.emplace_back("wait_for_key");
                break;
            case event_kind::CREATE_DEVICE_INFO_LIST:
                calls.push_back("FT_CreateDeviceInfoList(count=" + number + ")");
                break;
            case event_kind::GET_DEVICE_INFO_DETAIL:
                calls.push_back("FT_GetDeviceInfoDetail(" + number + ")");
                break;
            case event_kind::OPEN:
                calls.push_back("FT_Open(" + number + ")");
                break;
            case event_kind::CLOSE:
                calls.push_back("FT_Close(" + handle + ")");
                break;
            case event_kind::EE_READ:
                calls.push_back("FT_EE_Read(" + handle + ")");
                break;
            case event_kind::EE_PROGRAM:
                calls.push_back("FT_EE_Program(" + handle + ")");
                break;
            case event_kind::EE_UA_SIZE:
                calls.push_back("FT_EE_UASize(" + handle + ")");
                break;
            case event_kind::EE_UA_READ:
                calls.push_back("FT_EE_UARead(" + handle_and_length + ")");
                break;
            case event_kind::EE_UA_WRITE:
                calls.push_back("FT_EE_UAWrite(" + handle_and_length + ")");
                break;
            }
        }
        if (log.overflowed()) {
            calls.emplace_back("...");
        }
        return calls;
    }

    // One of the record's strings as programmed, read within its buffer;
    // empty unless the program call was given the buffer the read filled.
    [[nodiscard]] std::string programmed_string(int field) const
    {
        const char *buffer = port.strings_as_programmed[field];
        const void *end = std::memchr(buffer, '\0', EEPROM_STRING_SIZE);
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - buffer)
                           : EEPROM_STRING_SIZE;
        return {buffer, length};
    }
};

// A pointer as the dump shows it, rendered independently of the utility.
inline std::string pointer_digits(const void *pointer)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return digits;
}

#endif

#include "expected_run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "call_trace.h"
#include "device/eeprom_dump.h"
#include "fake_port.h"

namespace {

const char *const STRING_FIELDS[RECORD_STRING_COUNT] = {"Manufacturer", "ManufacturerId",
                                                        "Description", "SerialNumber"};

// Whatever is printed, kept in a string.
class string_console final : public console {
public:
    void print(const char *format, va_list args) override
    {
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length <= 0) {
            return;
        }
        std::string printed(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(printed.data(), printed.size(), format, args);
        printed.pop_back();
        text += printed;
    }
    void wait_for_key() override {}

    std::string text;
};

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The record's four string pointers, in STRING_FIELDS' order.
struct record_strings {
    explicit record_strings(const FT_PROGRAM_DATA &record)
        : pointers{record.Manufacturer, record.ManufacturerId, record.Description,
                   record.SerialNumber}
    {
    }
    const char *pointers[RECORD_STRING_COUNT];
};

std::string placeholder(int field)
{
    return std::string("(Ptr: <") + STRING_FIELDS[field] + ">)";
}

std::string pointer_shown(const char *pointer)
{
    return "(Ptr: " + pointer_digits(pointer) + ")";
}

}  // namespace

std::vector<UCHAR> user_area_read(const fake_script &script)
{
    event_log log;
    fake_port port(script, log);
    FT_HANDLE handle = nullptr;
    port.FT_Open(0, &handle);
    DWORD size = 0;
    port.FT_EE_UASize(handle, &size);
    if (size == 0 || size > USER_AREA_MAX_SIZE) {
        return {};
    }
    std::vector<UCHAR> bytes(size);
    DWORD read = 0;
    port.FT_EE_UARead(handle, bytes.data(), size, &read);
    if (read > size) {
        return {};
    }
    bytes.resize(read);
    return bytes;
}

std::string expected_dump(const fake_script &script)
{
    event_log log;
    fake_port port(script, log);
    FT_HANDLE handle = nullptr;
    port.FT_Open(0, &handle);
    char strings[RECORD_STRING_COUNT][EEPROM_STRING_SIZE] = {};
    FT_PROGRAM_DATA record{};
    record.Manufacturer = strings[0];
    record.ManufacturerId = strings[1];
    record.Description = strings[2];
    record.SerialNumber = strings[3];
    port.FT_EE_Read(handle, &record);

    user_area area{};
    const std::vector<UCHAR> read = user_area_read(script);
    area.size = static_cast<DWORD>(read.size());
    std::copy(read.begin(), read.end(), area.bytes);
    string_console out;
    print_eeprom_dump(out, record, area);

    const record_strings shown(record);
    for (int field = 0; field < RECORD_STRING_COUNT; ++field) {
        if (shown.pointers[field] != nullptr) {
            replace_all(out.text, pointer_shown(shown.pointers[field]), placeholder(field));
        }
    }
    return out.text;
}

std::string with_pointers(std::string screen, const FT_PROGRAM_DATA &record)
{
    const record_strings run(record);
    for (int field = 0; field < RECORD_STRING_COUNT; ++field) {
        replace_all(screen, placeholder(field), pointer_shown(run.pointers[field]));
    }
    return screen;
}

bool expected_screen(const scenario_file &file, const scenario_row &row, std::string &screen,
                     std::string &error)
{
    const auto banner = file.screens.find("banner");
    const auto prompt = file.screens.find("prompt");
    if (banner == file.screens.end() || prompt == file.screens.end()) {
        error = "the scenario file's [screens] needs the banner and the prompt";
        return false;
    }
    std::string after = row.expected.screen;
    replace_all(after, "<dump>", expected_dump(row.script));
    screen = banner->second + prompt->second + after + prompt->second;
    return true;
}

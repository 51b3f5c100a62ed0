#include "call_trace.h"

#include <cinttypes>
#include <cstdint>

#include "program_data_fields.h"

namespace {

std::string format_hex(unsigned long long value, int digits)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, value);
    return buffer;
}

// A caller's string pointer could point at anything; read no further than
// the buffer the driver writes the string into.
std::string bounded_text(const char *source)
{
    std::string text;
    for (std::size_t i = 0; i < EEPROM_STRING_SIZE && source[i] != '\0'; ++i) {
        text += source[i];
    }
    return text;
}

}  // namespace

std::string quoted(const std::string &text, const char *other_byte)
{
    std::string quoted = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += character;
        } else if (byte >= 0x20 && byte < 0x7F) {
            quoted += character;
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, other_byte, byte);
            quoted += escaped;
        }
    }
    return quoted + "\"";
}

std::string pointer_digits(const void *value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(value));
    return buffer;
}

trace_line &trace_line::add(const char *key, const std::string &value)
{
    text_ += ' ';
    text_ += key;
    text_ += '=';
    text_ += value;
    return *this;
}

trace_line &trace_line::decimal(const char *key, unsigned long long value)
{
    return add(key, std::to_string(value));
}

trace_line &trace_line::hex(const char *key, unsigned long long value, int digits)
{
    return add(key, format_hex(value, digits));
}

trace_line &trace_line::pointer(const char *key, const void *value)
{
    return add(key, pointer_digits(value));
}

trace_line &trace_line::text(const char *key, const std::string &value)
{
    // \xNN, so that a quoted value is one token that can never break the line.
    return add(key, quoted(value, "\\x%02X"));
}

trace_line &trace_line::bytes(const char *key, const UCHAR *data, std::size_t size)
{
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        hex += i == 0 ? "" : " ";
        hex += digits;
    }
    return text(key, hex);
}

trace_line &trace_line::program_data(const FT_PROGRAM_DATA *data)
{
    pointer("pData", data);
    if (data == nullptr) {
        return *this;
    }
    auto field = [this](const char *name, auto value, int digits) { hex(name, value, digits); };
    auto string_field = [this](const char *name, const char *value) {
        pointer(name, value);
        const std::string text_key = std::string(name) + ".text";
        if (value == nullptr) {
            add(text_key.c_str(), "(null)");
        } else {
            text(text_key.c_str(), bounded_text(value));
        }
    };
#define TRACE_DWORD(name) field(#name, data->name, 8)
#define TRACE_WORD(name) field(#name, data->name, 4)
#define TRACE_UCHAR(name) field(#name, data->name, 2)
#define TRACE_STRING(name) string_field(#name, data->name)
#define TRACE_FIELD(kind, name) TRACE_##kind(name);
    PROGRAM_DATA_FIELDS(TRACE_FIELD)
#undef TRACE_FIELD
#undef TRACE_STRING
#undef TRACE_UCHAR
#undef TRACE_WORD
#undef TRACE_DWORD
    return *this;
}

std::string trace_line::finish(FT_STATUS status) const
{
    return text_ + " status=" + format_hex(status, 8) + "\n";
}

call_trace::~call_trace()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void call_trace::record(const trace_line &line, FT_STATUS status)
{
    if (path_.empty() || open_failed_) {
        return;
    }
    if (file_ == nullptr) {
        // Binary: the same bytes on every platform, no \r\n on Windows.
        file_ = std::fopen(path_.c_str(), "ab");
        if (file_ == nullptr) {
            open_failed_ = true;
            std::fprintf(stderr, "d2xx_fake: cannot append to trace file %s\n", path_.c_str());
            return;
        }
    }
    const std::string text = line.finish(status);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

// 32-bit numbers as people write them in device files and on command lines.
#ifndef EMULATOR_NUMBER_TEXT_H
#define EMULATOR_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace emulator {

// Hexadecimal with 0x, or decimal; the whole 32-bit range (statuses such as
// 0x80000001 included), no sign, no spaces, nothing after the digits.
inline bool parseNumber(const std::string &text, std::uint32_t &value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    const unsigned base = hex ? 16 : 10;
    unsigned long long result = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        result = result * base + digit;
        if (result > 0xFFFFFFFFull) return false;
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

}  // namespace emulator

#endif

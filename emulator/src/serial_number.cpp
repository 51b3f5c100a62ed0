/*
 * Joins a maker prefix and a clock reading, so calls with the same prefix within one second return
 * the same serial.
 */
#include "serial_number.h"

namespace emulator {

std::string generateSerialNumber(const std::string &manufacturerId, std::time_t now)
{
    constexpr std::size_t MAX_PREFIX = 8;
    constexpr int DIGITS = 6;  // 36^6 seconds is about 69 years
    constexpr long long SECONDS_AT_2000 = 946684800;
    const char *const digitChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

    std::string serial = manufacturerId.empty() ? "FT" : manufacturerId.substr(0, MAX_PREFIX);
    long long seconds = static_cast<long long>(now) - SECONDS_AT_2000;
    // A clock before 2000 would otherwise give negative remainders, which index digitChars out of
    // range.
    if (seconds < 0) seconds = 0;
    std::string digits(DIGITS, '0');
    for (int i = DIGITS - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = digitChars[seconds % 36];
        seconds /= 36;
    }
    return serial + digits;
}

}  // namespace emulator

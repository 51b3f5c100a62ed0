// Reads a caller's C string without ever running past a bound: the driver's
// interface passes strings with no length, and a caller may forget the NUL.
#ifndef EMULATOR_BOUNDED_STRING_H
#define EMULATOR_BOUNDED_STRING_H

#include <cstddef>
#include <string>

namespace emulator {

struct BoundedString {
    std::string text;         // at most the bound's bytes
    bool terminated = false;  // a NUL was found within the bound
};

inline BoundedString readBoundedString(const char *source, std::size_t bound)
{
    BoundedString result;
    if (source == nullptr) return result;
    for (std::size_t i = 0; i < bound; ++i) {
        if (source[i] == '\0') {
            result.terminated = true;
            return result;
        }
        result.text.push_back(source[i]);
    }
    return result;
}

}  // namespace emulator

#endif

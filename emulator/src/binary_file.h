// Whole-file reads and atomic replacement, always in binary mode (on Windows
// text mode would turn 0x0A into 0x0D 0x0A inside an EEPROM image).
#ifndef EMULATOR_BINARY_FILE_H
#define EMULATOR_BINARY_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes);

// Writes the bytes to a new file beside the target, then renames it over the
// target, so a reader sees the old image or the new one, never half of each.
bool replaceFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes);

}  // namespace emulator

#endif

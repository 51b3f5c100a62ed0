// Whole-file reads and atomic replacement, always in binary mode (on Windows
// text mode would turn 0x0A into 0x0D 0x0A inside an EEPROM image).
#ifndef EMULATOR_BENCH_FILE_IO_H
#define EMULATOR_BENCH_FILE_IO_H

#include <string>

namespace emulator {

bool read_whole_file(const std::string &path, std::string &bytes);

// Writes the bytes to a new file beside the target, then renames it over the
// target, so a reader sees the old contents or the new, never half of each.
bool replace_file_atomically(const std::string &path, const std::string &bytes);

// Adds the bytes at the end of the file, creating it when missing.
bool append_to_file(const std::string &path, const std::string &bytes);

// `name` as given when absolute, else relative to the folder of `beside`.
std::string path_beside(const std::string &beside, const std::string &name);

}  // namespace emulator

#endif

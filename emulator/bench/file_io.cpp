/*
 * Reads, extends and replaces whole files through C stdio, and resolves a file name against
 * another file's folder. The file operations report failure only as false, so the caller words any
 * message.
 */
#include "file_io.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace emulator {
namespace {

// std::rename cannot replace an existing file on Windows; MoveFileExA can.
bool rename_over(const std::string &from, const std::string &to)
{
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

}  // namespace

bool read_whole_file(const std::string &path, std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Cleared only after a successful open; a read error later leaves the part read so far.
    bytes.clear();
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool append_to_file(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only be written then.
    return std::fclose(file) == 0 && written;
}

bool replace_file_atomically(const std::string &path, const std::string &bytes)
{
    const std::string fresh = path + ".new";
    std::FILE *file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    // The file must be closed before the rename, so that the target is replaced only by complete
    // contents.
    if (!written || !closed || !rename_over(fresh, path)) {
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

std::string path_beside(const std::string &beside, const std::string &name)
{
    const bool absolute =
        !name.empty() && (is_separator(name[0]) || (name.size() > 1 && name[1] == ':'));
    if (absolute) {
        return name;
    }
    std::size_t end = beside.size();
    while (end > 0 && !is_separator(beside[end - 1])) {
        --end;
    }
    // For "bench/a.toml" end stops at 6, keeping "bench/"; without a separator it reaches 0 and
    // name stands alone.
    return beside.substr(0, end) + name;
}

}  // namespace emulator

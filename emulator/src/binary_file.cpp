#include "binary_file.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace emulator {
namespace {

// std::rename cannot replace an existing file on Windows; MoveFileExW can.
bool renameOver(const std::string &from, const std::string &to)
{
#if defined(_WIN32)
    auto wide = [](const std::string &path) {
        const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        std::wstring result(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
        if (length > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &result[0], length);
        return result;
    };
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

bool readWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    std::uint8_t buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool replaceFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    const std::string fresh = path + ".new";
    std::FILE *file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || !renameOver(fresh, path)) {
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace emulator

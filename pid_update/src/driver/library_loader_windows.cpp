// Windows' loader for FTD2XX.dll, searching the system folder and nothing
// else: neither the program's folder nor the working folder, where anyone
// could leave a library of that name.
#include <windows.h>

#include "library_loader.h"

namespace {

class system_folder_library_loader final : public library_loader {
public:
    bool load(unsigned long &error_code) override
    {
        // Whatever the driver library loads in turn is held to the same folder.
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
        module_ = LoadLibraryExW(L"FTD2XX.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module_ == nullptr) {
            error_code = GetLastError();
            return false;
        }
        return true;
    }

    library_function function_at(unsigned ordinal) override
    {
        return reinterpret_cast<library_function>(
            GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
    }

private:
    HMODULE module_ = nullptr;
};

}  // namespace

library_loader &system_folder_loader()
{
    static system_folder_library_loader loader;
    return loader;
}

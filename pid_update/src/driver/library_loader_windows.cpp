// Windows' loader for FTD2XX.dll, searching the system folder and nothing
// else: neither the program's folder nor the working folder, where anyone
// could leave a library of that name.
#include <windows.h>

#include "library_loader.h"
#include "windows_load_failure.h"

namespace {

// The PC's processor, or MACHINE_UNKNOWN. IsWow64Process2 came with Windows 10
// version 1709: imported at load time, it would stop the program from
// starting at all on earlier versions, so it is looked up here.
unsigned short native_machine()
{
    using is_wow64_process2 = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) {
        return MACHINE_UNKNOWN;
    }
    // Exported as this function; through void (*)(), which converts back exactly.
    const auto query = reinterpret_cast<is_wow64_process2>(
        reinterpret_cast<library_function>(GetProcAddress(kernel32, "IsWow64Process2")));
    USHORT process_machine = 0;
    USHORT machine = 0;
    if (query == nullptr || query(GetCurrentProcess(), &process_machine, &machine) == FALSE) {
        return MACHINE_UNKNOWN;
    }
    return machine;
}

class system_folder_library_loader final : public library_loader {
public:
    driver_load_failure load(unsigned long &error_code) override
    {
        // Whatever the driver library loads in turn is held to the same folder.
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
        module_ = LoadLibraryExW(L"FTD2XX.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module_ != nullptr) {
            return driver_load_failure::NONE;
        }
        error_code = GetLastError();  // before any other call can change it
        return windows_load_failure(error_code, native_machine());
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

// An FTD2XX.dll whose start-up fails, as a damaged or half-removed driver
// library's may: Windows then refuses to load it with an error of its own
// (ERROR_DLL_INIT_FAILED), which is neither "not there" nor "not 64-bit".
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/)
{
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

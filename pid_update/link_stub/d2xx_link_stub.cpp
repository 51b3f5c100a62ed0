// A libftd2xx.so to link the Linux executable against, made from the
// utility's own declarations, so that building it needs no driver library.
// At run time the dynamic loader finds the installed library instead (the
// executable carries no search path); this one is never installed and
// answers every call that there is no device.
#include "d2xx_api.h"

namespace {

template <typename... Arguments> void unused(const Arguments &.../*arguments*/) {}

}  // namespace

extern "C" {

#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    FT_STATUS FT_API name parameters                                                               \
    {                                                                                              \
        unused arguments;                                                                          \
        return FT_DEVICE_NOT_FOUND;                                                                \
    }
#include "d2xx_operations.def"

FT_STATUS FT_API FT_SetVIDPID(DWORD /*dwVID*/, DWORD /*dwPID*/)
{
    return FT_OK;
}
}

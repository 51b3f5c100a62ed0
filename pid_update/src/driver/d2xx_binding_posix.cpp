// Linux and macOS: ftdi_port bound to libftd2xx.so, linked at load time by
// C name and found by the dynamic loader.
#include "admit_ids.h"
#include "d2xx_api.h"
#include "d2xx_binding.h"

namespace {

// Every operation straight to the library's function of that name.
class linked_d2xx_port : public ftdi_port {
public:
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    FT_STATUS name parameters override                                                             \
    {                                                                                              \
        return ::name arguments;                                                                   \
    }
#include "d2xx_operations.def"
};

// The KR714's IDs admitted just before the first device list, so that no
// driver call comes before the first pause.
class admitting_d2xx_port final : public linked_d2xx_port {
public:
    FT_STATUS FT_CreateDeviceInfoList(DWORD *lpdwNumDevs) override
    {
        if (!ids_admitted_) {
            admit_kr714_ids();
            ids_admitted_ = true;
        }
        return linked_d2xx_port::FT_CreateDeviceInfoList(lpdwNumDevs);
    }

private:
    bool ids_admitted_ = false;
};

}  // namespace

driver_binding bind_d2xx_library()
{
    static admitting_d2xx_port port;
    return {&port, driver_load_failure::NONE, 0};
}

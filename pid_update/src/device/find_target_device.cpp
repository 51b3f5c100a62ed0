#include "find_target_device.h"

#include "../product_ids.h"

search_result find_target_device(ftdi_port &port, console &out)
{
    DWORD device_count = 0;
    FT_STATUS status = port.FT_CreateDeviceInfoList(&device_count);
    if (status != FT_OK || device_count == 0) {
        console_printf(out, "No KR714 devices found\n");
        return {NO_DEVICES, 0};
    }

    std::uint32_t match_count = 0;
    std::uint32_t selected_index = 0;
    device_info info{};
    for (DWORD index = 0; index < device_count; ++index) {
        status =
            port.FT_GetDeviceInfoDetail(index, &info.flags, &info.type, &info.id, &info.location_id,
                                        info.serial, info.description, &info.handle);
        if (status != FT_OK) {
            continue;
        }
        // The precisions bound the reads to the buffers: a driver that leaves
        // them unterminated cannot make us read past them.
        console_printf(out, "Device %u: ID=0x%08X, Serial=%.*s, Desc=%.*s\n", index, info.id,
                       static_cast<int>(sizeof info.serial), info.serial,
                       static_cast<int>(sizeof info.description), info.description);
        const std::uint16_t product_id = info.id & 0xFFFFU;
        if (product_id == TARGET_PID) {
            selected_index = index;
            ++match_count;
        }
    }

    console_printf(out, "Checking device ...\n");
    if (match_count > 1) {
        console_printf(out, "More than 1 device is present, please disconnect other devices\n");
        return {MORE_THAN_ONE, 0};
    }
    if (match_count == 0) {
        console_printf(out, "No matching KR714 device with PID 0x7FD0 found\n");
        return {NO_MATCH, 0};
    }
    return {EXACTLY_ONE, selected_index};
}

// A version-5 FT_PROGRAM_DATA prepared as a driver's caller prepares it,
// with a buffer of its own behind each string pointer.
#ifndef EMULATOR_TESTS_RECORD_WITH_BUFFERS_H
#define EMULATOR_TESTS_RECORD_WITH_BUFFERS_H

#include <cstdio>

#include "d2xx_types.h"

struct record_with_buffers {
    FT_PROGRAM_DATA data{};
    char strings[4][128]{};

    record_with_buffers()
    {
        data.Signature2 = 0xFFFFFFFF;
        data.Version = 5;
        data.Manufacturer = strings[0];
        data.ManufacturerId = strings[1];
        data.Description = strings[2];
        data.SerialNumber = strings[3];
    }

    void set_strings(const char *manufacturer, const char *manufacturer_id, const char *description,
                     const char *serial_number)
    {
        const char *texts[4] = {manufacturer, manufacturer_id, description, serial_number};
        for (std::size_t i = 0; i < 4; ++i) {
            std::snprintf(strings[i], sizeof strings[i], "%s", texts[i]);
        }
    }
};

#endif

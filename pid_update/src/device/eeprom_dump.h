// What the read left, the record and the user area, and the dump of it that
// the owner sees (and may photograph) before the program call.
#ifndef PID_UPDATE_DEVICE_EEPROM_DUMP_H
#define PID_UPDATE_DEVICE_EEPROM_DUMP_H

#include "../console/console.h"
#include "../driver/d2xx_types.h"

// The user area as read, in a fixed buffer as large as any EEPROM's (a
// larger size can only come from a confused driver): FT_EE_Program clears
// it, so a user area that holds data is written back after the program call.
struct user_area {
    UCHAR bytes[USER_AREA_MAX_SIZE];
    DWORD size;  // the bytes the read returned
};

// False for a user area of all 0x00 (as FT_EE_Program leaves it) or all 0xFF
// (a blank part): nothing to keep, and nothing to show.
bool holds_data(const user_area &area);

// The record's header, IDs and strings with their pointers, and the user
// area's bytes when it holds data.
void print_eeprom_dump(console &out, const FT_PROGRAM_DATA &record, const user_area &area);

#endif

// The update stage: the read-modify-write of the KR714's EEPROM that changes
// its product ID and nothing else.
#ifndef PID_UPDATE_DEVICE_REWRITE_PRODUCT_ID_H
#define PID_UPDATE_DEVICE_REWRITE_PRODUCT_ID_H

#include <cstdint>

#include "../console.h"
#include "../driver/ftdi_port.h"

// FT_EE_Read writes each string with no length given. A USB string
// descriptor's length byte caps it at 126 characters; one more for the NUL.
constexpr std::size_t EEPROM_STRING_SIZE = 127;

// The EEPROM user area is kept in a fixed buffer as large as the largest
// EEPROM the driver supports (a 93C66: 512 bytes); the user area is always
// smaller, so a larger size can only come from a confused driver.
constexpr DWORD USER_AREA_MAX_SIZE = 512;

// Opens the device at `index`, reads and prints its EEPROM and user area,
// programs the EEPROM back with ProductId set to NEW_PID, writes back a user
// area that holds data (programming the EEPROM clears it) and closes the
// device. Returns the exit status: 0 exactly when the program call and any
// write-back succeeded, 1 otherwise.
int rewrite_product_id(ftdi_port &port, std::uint32_t index, console &out);

#endif

// The update stage: the read-modify-write of the KR714's EEPROM that changes
// its product ID and nothing else.
#ifndef PID_UPDATE_DEVICE_REWRITE_PRODUCT_ID_H
#define PID_UPDATE_DEVICE_REWRITE_PRODUCT_ID_H

#include <cstdint>

#include "../console/console.h"
#include "../driver/ftdi_port.h"

// Opens the device at `index`, reads and prints its EEPROM and user area,
// programs the EEPROM back with ProductId set to NEW_PID, writes back a user
// area that holds data (programming the EEPROM clears it) and closes the
// device. Returns the exit status: 0 exactly when the program call and any
// write-back succeeded, 1 otherwise.
int rewrite_product_id(ftdi_port &port, std::uint32_t index, console &out);

#endif

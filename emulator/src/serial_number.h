// The serial number FT_EE_Program makes up when the caller gives none: the
// driver documents it as built from ManufacturerId and the date and time.
#ifndef EMULATOR_SERIAL_NUMBER_H
#define EMULATOR_SERIAL_NUMBER_H

#include <ctime>
#include <string>

namespace emulator {

// ManufacturerId (at most 8 characters; "FT" when empty) followed by six
// base-36 digits of the seconds since 2000-01-01 UTC, e.g. "VX2K9QF4". At
// most 14 characters, so it fits the 16-byte serial buffer of the device
// list with its NUL.
std::string generateSerialNumber(const std::string &manufacturerId, std::time_t now);

}  // namespace emulator

#endif

// The USB IDs this utility is about: the device layer finds and rewrites by
// them, and the driver binding tells a driver that must be told which
// devices to list.
#ifndef PID_UPDATE_PRODUCT_IDS_H
#define PID_UPDATE_PRODUCT_IDS_H

#include <cstdint>

// FTDI's vendor ID, which a KR714 keeps.
constexpr std::uint16_t FTDI_VENDOR_ID = 0x0403;
// What a KR714 reports before the update: the product ID that marks the device to update.
constexpr std::uint16_t TARGET_PID = 0x7FD0;
// What the update writes: a product ID the current FTDI driver binds to.
constexpr std::uint16_t NEW_PID = 0x6014;

#endif

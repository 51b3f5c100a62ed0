// The product IDs this utility is about.
#ifndef PID_UPDATE_DEVICE_PRODUCT_IDS_H
#define PID_UPDATE_DEVICE_PRODUCT_IDS_H

#include <cstdint>

// What a KR714 reports before the update: the product ID that marks the device to update.
constexpr std::uint16_t TARGET_PID = 0x7FD0;
// What the update writes: a product ID the current FTDI driver binds to.
constexpr std::uint16_t NEW_PID = 0x6014;

#endif

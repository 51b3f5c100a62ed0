// The libusb calls of libusb_over_bench.cpp answer from the bench named by
// FTD2XX_EMULATOR_DEVICES, read when the vendor's code initialises libusb.
// A test that links the vendor's objects into its own executable changes
// the bench here instead, between devices being opened.
#ifndef EMULATOR_CHIP_LIBUSB_OVER_BENCH_H
#define EMULATOR_CHIP_LIBUSB_OVER_BENCH_H

#include <string>

// Loads `device_file` (none: nothing plugged in) with its state, as a new
// process would. False, with `error`, when the file is not a bench.
bool use_emulated_bench(const std::string &device_file, std::string &error);

#endif

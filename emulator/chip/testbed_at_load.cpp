// Linked into the vendor's libftd2xx.so: when a program loads the library at
// start-up, lays the emulated bench out as umockdev's test bed before the
// library's own constructor initialises its libusb, which scans the bus then
// and only then. The bench is the device file FTD2XX_EMULATOR_DEVICES names
// (unset: nothing plugged in), with the state the bench keeps beside it. A
// program that loads the library later has laid its bench out already
// (chip_testbed.h).
//
// The process must run under umockdev's preload, which shows it the test bed
// as /sys and /dev. Without it the vendor's libusb would find this machine's
// own USB devices, so the library then stops the process at once, as it does
// when umockdev refuses the test bed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "chip_testbed.h"

namespace {

emulator::emulated_bus *the_bus = nullptr;

void stop(const std::string &why)
{
    std::fprintf(stderr, "ftd2xx emulator: %s\n", why.c_str());
    _exit(2);
}

// Priority 101 runs it before the default-priority constructors of the same
// library, the vendor's among them. It must not rely on any static object of
// the library, whose initialisers have not run yet.
__attribute__((constructor(101))) void lay_out_the_bus()
{
    if (emulator::chip_testbed::laid_out()) {
        return;
    }
    the_bus = new emulator::emulated_bus;
    const char *device_file = std::getenv("FTD2XX_EMULATOR_DEVICES");
    std::string error;
    if (device_file != nullptr && !the_bus->bench.load(device_file, error)) {
        std::fprintf(stderr, "ftd2xx emulator: %s\n", error.c_str());
        the_bus->bench.chips().clear();  // a bench with a mistake is no bench
    }
    if (!the_bus->testbed.build(the_bus->bench.chips(), error)) {
        stop(error);
    }
}

// Priority 101 runs it after the vendor's destructor, which ends its libusb.
__attribute__((destructor(101))) void take_down_the_bus()
{
    delete the_bus;
    the_bus = nullptr;
}

}  // namespace

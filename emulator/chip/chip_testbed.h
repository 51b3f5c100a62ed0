// The emulated chips as umockdev lays devices out for its preload to show a
// process as /sys and /dev: a root hub, bus 1, and below it each chip whose
// cable is in, at address 2 + its place on the bench, with the sysfs
// attributes the vendor's libusb reads (busnum, devnum, speed,
// bConfigurationValue and the binary descriptors) and its device node,
// /dev/bus/usb/001/NNN, whose ioctls chip_ioctls answers.
//
// The vendor's libusb scans the bus once, when its library is loaded. A
// process that loads the library at start-up has the library lay its bench
// out (testbed_at_load.cpp); one that loads it later with dlopen lays the
// bench out itself first (vendor_d2xx.h), since the library cannot from
// inside dlopen: umockdev's worker thread would wait for the loader's lock.
#ifndef EMULATOR_CHIP_CHIP_TESTBED_H
#define EMULATOR_CHIP_CHIP_TESTBED_H

#include <memory>
#include <string>
#include <vector>

#include <umockdev.h>

#include "chip_bench.h"
#include "chip_ioctls.h"

namespace emulator {

class chip_testbed {
public:
    chip_testbed() = default;
    // Removes the test bed, its folder and its device nodes.
    ~chip_testbed();
    chip_testbed(const chip_testbed &) = delete;
    chip_testbed &operator=(const chip_testbed &) = delete;

    // Lays the chips out in a new test bed, which $UMOCKDEV_DIR then names,
    // and notes in the environment that this process has one. The chips
    // must outlive it. False, with `error`, without umockdev's preload (the
    // vendor's libusb would find the machine's own USB devices) or when
    // umockdev refuses.
    bool build(const std::vector<std::unique_ptr<emulated_chip>> &chips, std::string &error);

    // Whether this process has laid its test bed out already.
    static bool laid_out();

    // The test bed's folder, which umockdev removes with it.
    [[nodiscard]] std::string folder() const;

private:
    bool add(const std::string &description, std::string &error);

    UMockdevTestbed *testbed_ = nullptr;
    std::vector<std::unique_ptr<chip_ioctls>> ioctls_;
};

// A bench and its test bed, for the life of a process.
struct emulated_bus {
    chip_bench bench;
    chip_testbed testbed;
};

}  // namespace emulator

#endif

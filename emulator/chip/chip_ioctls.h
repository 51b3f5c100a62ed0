// The device node of one emulated chip in umockdev's test bed: the usbdevfs
// ioctls the kernel's usbfs driver answers for a USB device, answered from
// the chip. The vendor's libusb opens the node and drives it with these:
// claiming and releasing an interface, and URBs submitted, reaped when done
// and discarded.
//
// A control URB is answered when it is submitted (an EEPROM write reaches
// the EEPROM then) and reaped at once; a bulk-in URB is answered with the
// modem status once the latency timer has passed. A reap writes the answer
// into the process's URB, as the kernel does. Once the chip's cable is out,
// URBs still pending end with -ESHUTDOWN, the URB that pulled it too, and
// everything else fails with ENODEV.
//
// umockdev calls the handler on its one worker thread, for each descriptor a
// process holds on the node (an UMockdevIoctlClient, which keeps its URBs).
#ifndef EMULATOR_CHIP_CHIP_IOCTLS_H
#define EMULATOR_CHIP_CHIP_IOCTLS_H

#include <umockdev.h>

#include "emulated_chip.h"

namespace emulator {

class chip_ioctls {
public:
    explicit chip_ioctls(emulated_chip &chip);
    ~chip_ioctls();
    chip_ioctls(const chip_ioctls &) = delete;
    chip_ioctls &operator=(const chip_ioctls &) = delete;

    // What umockdev_testbed_attach_ioctl takes.
    [[nodiscard]] UMockdevIoctlBase *handler() const { return handler_; }

    // One ioctl of a client: its result, or a negative errno.
    int answer(UMockdevIoctlClient *client);

private:
    int submit(UMockdevIoctlClient *client, UMockdevIoctlData *argument);
    int reap(UMockdevIoctlClient *client, UMockdevIoctlData *argument);
    int discard(UMockdevIoctlClient *client, UMockdevIoctlData *argument);

    emulated_chip &chip_;
    UMockdevIoctlBase *handler_;
};

}  // namespace emulator

#endif

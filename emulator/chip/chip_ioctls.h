// The device node of one emulated chip in umockdev's test bed: the usbdevfs
// ioctls the kernel's usbfs driver answers for a USB device, answered from
// the chip. The vendor's libusb opens the node and drives it with these:
// claiming and releasing an interface, and URBs submitted, reaped when done
// and discarded.
//
// A control URB is answered when it is submitted (an EEPROM write reaches
// the EEPROM then) and can be reaped at once; bulk-in URBs are answered with
// the modem status one a latency period, as the chip's latency timer runs
// out. A reap writes the answer
// into the process's URB, as the kernel does. Once the chip's cable is out,
// URBs still pending end with -ESHUTDOWN, the URB that pulled it too, and
// everything else fails with ENODEV.
//
// umockdev calls the handler on its one worker thread, for each descriptor a
// process holds on the node (an UMockdevIoctlClient, which keeps its URBs).
#ifndef EMULATOR_CHIP_CHIP_IOCTLS_H
#define EMULATOR_CHIP_CHIP_IOCTLS_H

#include <chrono>
#include <map>
#include <vector>

#include <umockdev.h>

#include "emulated_chip.h"

struct usbdevfs_urb;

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

    struct urb_in_flight;
    // The URBs of one open descriptor, in the order they were submitted.
    using client_urbs = std::vector<urb_in_flight>;

private:
    int submit(client_urbs &urbs, usbdevfs_urb &urb);
    int reap(client_urbs &urbs, usbdevfs_urb *&slot);
    int discard(client_urbs &urbs, const usbdevfs_urb *urb);

    emulated_chip &chip_;
    UMockdevIoctlBase *handler_;
    // When each IN endpoint sends its next packet.
    std::map<unsigned char, std::chrono::steady_clock::time_point> next_packet_;
};

}  // namespace emulator

#endif

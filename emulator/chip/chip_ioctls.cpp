#include "chip_ioctls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// <linux/usbdevice_fs.h> uses the ioctl macros without including them.
#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

namespace emulator {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint8_t DIRECTION_IN = 0x80;  // of bmRequestType and of an endpoint address
constexpr int SETUP_PACKET_BYTES = 8;        // before a control URB's data

// A URB a process submitted, until it reaps it.
struct urb_in_flight {
    UMockdevIoctlData *urb;       // the process's usbdevfs_urb, resolved with its buffer
    clock_type::time_point done;  // when the chip has answered it
    bool bulk_in;                 // answered when reaped, from the chip as it is then
    int status;
    int actual_length;
    std::vector<unsigned char> in_data;  // a control IN answer, the data after the setup packet
};

// The URBs of one open descriptor, in the order they were submitted. Kept on
// its UMockdevIoctlClient, so they go when the process closes the node.
struct client_urbs {
    std::vector<urb_in_flight> urbs;

    client_urbs() = default;
    ~client_urbs()
    {
        for (const urb_in_flight &flight : urbs) {
            g_object_unref(flight.urb);
        }
    }
    client_urbs(const client_urbs &) = delete;
    client_urbs &operator=(const client_urbs &) = delete;
};

constexpr char URBS_KEY[] = "emulated-chip-urbs";

client_urbs &urbs_of(UMockdevIoctlClient *client)
{
    auto *urbs = static_cast<client_urbs *>(g_object_get_data(G_OBJECT(client), URBS_KEY));
    if (urbs == nullptr) {
        urbs = new client_urbs;
        g_object_set_data_full(G_OBJECT(client), URBS_KEY, urbs,
                               [](gpointer data) { delete static_cast<client_urbs *>(data); });
    }
    return *urbs;
}

usbdevfs_urb &urb_of(UMockdevIoctlData *data)
{
    return *reinterpret_cast<usbdevfs_urb *>(data->data);
}

// The process's memory at the pointer `offset` bytes into `data`, copied
// here; umockdev writes it back when the ioctl completes, if it changed.
UMockdevIoctlData *resolve(UMockdevIoctlData *data, std::size_t offset, std::size_t length)
{
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

// A number the ioctl's argument points to.
template <typename number> bool read_argument(UMockdevIoctlData *argument, number &value)
{
    UMockdevIoctlData *data = resolve(argument, 0, sizeof value);
    if (data == nullptr) {
        return false;
    }
    std::memcpy(&value, data->data, sizeof value);
    g_object_unref(data);
    return true;
}

unsigned word_at(const unsigned char *bytes, int offset)
{
    return bytes[offset] | static_cast<unsigned>(bytes[offset + 1]) << 8U;
}

// The status a URB ends with when the chip's answer is `result`: a cable
// pulled during the transfer ends it with -ESHUTDOWN, as the host
// controller's driver does.
int urb_status(int result)
{
    if (result >= 0) {
        return 0;
    }
    return result == -ENODEV ? -ESHUTDOWN : result;
}

gboolean on_ioctl(UMockdevIoctlBase * /*handler*/, UMockdevIoctlClient *client, gpointer ioctls)
{
    const int result = static_cast<chip_ioctls *>(ioctls)->answer(client);
    umockdev_ioctl_client_complete(client, result < 0 ? -1 : result, result < 0 ? -result : 0);
    return TRUE;
}

}  // namespace

chip_ioctls::chip_ioctls(emulated_chip &chip) : chip_(chip), handler_(umockdev_ioctl_base_new())
{
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(on_ioctl), this);
}

chip_ioctls::~chip_ioctls()
{
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
}

int chip_ioctls::answer(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *argument = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_GET_CAPABILITIES: {
        // One URB a transfer, however long: no continuation URBs to follow.
        std::uint32_t capabilities = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        UMockdevIoctlData *data = resolve(argument, 0, sizeof capabilities);
        if (data == nullptr) {
            return -EFAULT;
        }
        std::memcpy(data->data, &capabilities, sizeof capabilities);
        g_object_unref(data);
        return 0;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        unsigned number = 0;
        return read_argument(argument, number) ? chip_.claim_interface(number) : -EFAULT;
    }
    case USBDEVFS_RELEASEINTERFACE:
        return chip_.connected() ? 0 : -ENODEV;
    case USBDEVFS_SUBMITURB:
        return submit(client, argument);
    case USBDEVFS_REAPURBNDELAY:
        return reap(client, argument);
    case USBDEVFS_DISCARDURB:
        return discard(client, argument);
    default:
        return -ENOTTY;  // what the kernel says to a request it does not know
    }
}

int chip_ioctls::submit(UMockdevIoctlClient *client, UMockdevIoctlData *argument)
{
    if (!chip_.connected()) {
        return -ENODEV;
    }
    UMockdevIoctlData *urb_data = resolve(argument, 0, sizeof(usbdevfs_urb));
    if (urb_data == nullptr) {
        return -EFAULT;
    }
    usbdevfs_urb &urb = urb_of(urb_data);
    const int length = urb.buffer_length;
    UMockdevIoctlData *buffer =
        length > 0 ? resolve(urb_data, offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(length))
                   : nullptr;
    if (length > 0 && buffer == nullptr) {
        g_object_unref(urb_data);
        return -EFAULT;
    }
    if (buffer != nullptr) {
        g_object_unref(buffer);  // the URB keeps it
    }
    auto *bytes = static_cast<unsigned char *>(urb.buffer);

    urb_in_flight flight{urb_data, clock_type::now(), false, 0, 0, {}};
    bool taken = true;
    int result = 0;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL && length >= SETUP_PACKET_BYTES
        && static_cast<int>(word_at(bytes, 6)) <= length - SETUP_PACKET_BYTES) {
        const auto data_length = static_cast<std::uint16_t>(word_at(bytes, 6));
        unsigned char *data = bytes + SETUP_PACKET_BYTES;
        if ((bytes[0] & DIRECTION_IN) != 0) {
            flight.in_data.resize(data_length);
            data = flight.in_data.data();
        }
        result = chip_.control_transfer(bytes[0], bytes[1],
                                        static_cast<std::uint16_t>(word_at(bytes, 2)),
                                        static_cast<std::uint16_t>(word_at(bytes, 4)), data,
                                        data_length);
        flight.in_data.resize(static_cast<std::size_t>(std::max(result, 0)));
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & DIRECTION_IN) != 0) {
        flight.bulk_in = true;
        flight.done += std::chrono::milliseconds(LATENCY_MS);
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK) {
        result = chip_.bulk_transfer(urb.endpoint, bytes, length);
    } else {
        taken = false;
    }
    if (!taken) {
        g_object_unref(urb_data);
        return -EINVAL;  // not a URB these chips take
    }
    flight.status = urb_status(result);
    flight.actual_length = std::max(result, 0);
    urbs_of(client).urbs.push_back(std::move(flight));
    return 0;
}

int chip_ioctls::reap(UMockdevIoctlClient *client, UMockdevIoctlData *argument)
{
    std::vector<urb_in_flight> &urbs = urbs_of(client).urbs;
    const clock_type::time_point now = clock_type::now();
    // The URB the chip answered first; with the cable out, every URB is over.
    auto next = urbs.end();
    for (auto it = urbs.begin(); it != urbs.end(); ++it) {
        const bool over = it->done <= now || !chip_.connected();
        if (over && (next == urbs.end() || it->done < next->done)) {
            next = it;
        }
    }
    if (next == urbs.end()) {
        return chip_.connected() ? -EAGAIN : -ENODEV;
    }
    UMockdevIoctlData *slot = resolve(argument, 0, sizeof(void *));
    if (slot == nullptr) {
        return -EFAULT;
    }
    usbdevfs_urb &urb = urb_of(next->urb);
    auto *bytes = static_cast<unsigned char *>(urb.buffer);
    if (next->bulk_in) {
        const int moved = chip_.bulk_transfer(urb.endpoint, bytes, urb.buffer_length);
        next->status = urb_status(moved);
        next->actual_length = std::max(moved, 0);
    } else if (!next->in_data.empty()) {
        std::memcpy(bytes + SETUP_PACKET_BYTES, next->in_data.data(), next->in_data.size());
    }
    urb.status = next->status;
    urb.actual_length = next->actual_length;
    // The process gets its own URB back, filled in.
    umockdev_ioctl_data_set_ptr(slot, 0, next->urb);
    g_object_unref(slot);
    g_object_unref(next->urb);
    urbs.erase(next);
    return 0;
}

int chip_ioctls::discard(UMockdevIoctlClient *client, UMockdevIoctlData *argument)
{
    unsigned long address = 0;  // the argument is the URB's address itself
    std::memcpy(&address, argument->data, std::min(sizeof address, static_cast<std::size_t>(argument->data_len)));
    const clock_type::time_point now = clock_type::now();
    for (urb_in_flight &flight : urbs_of(client).urbs) {
        if (flight.urb->client_addr != address) {
            continue;
        }
        if (!flight.bulk_in || flight.done <= now || !chip_.connected()) {
            break;  // answered already: it only waits to be reaped
        }
        flight.bulk_in = false;
        flight.status = -ENOENT;  // as the kernel ends a discarded URB
        flight.actual_length = 0;
        flight.done = now;
        return 0;
    }
    return -EINVAL;
}

}  // namespace emulator

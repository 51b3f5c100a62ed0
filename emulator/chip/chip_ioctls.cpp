#include "chip_ioctls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// <linux/usbdevice_fs.h> uses the ioctl macros without including them.
#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

namespace emulator {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint8_t DIRECTION_IN = 0x80;  // of bmRequestType and of an endpoint address
constexpr int SETUP_PACKET_BYTES = 8;        // before a control URB's data

constexpr char URBS_KEY[] = "emulated-chip-urbs";

// The client's URBs, kept on its UMockdevIoctlClient, so they go when the
// process closes the node.
chip_ioctls::client_urbs &urbs_of(UMockdevIoctlClient *client)
{
    auto *urbs =
        static_cast<chip_ioctls::client_urbs *>(g_object_get_data(G_OBJECT(client), URBS_KEY));
    if (urbs == nullptr) {
        urbs = new chip_ioctls::client_urbs;
        g_object_set_data_full(G_OBJECT(client), URBS_KEY, urbs, [](gpointer data) {
            delete static_cast<chip_ioctls::client_urbs *>(data);
        });
    }
    return *urbs;
}

// The ioctl's argument as the process passed it: a number, or the address
// of what it points to. The test bed lives in the process it serves, so
// that memory is ours to read and write in place, as the kernel reads and
// writes the process's memory; the ioctl's round trip over umockdev's
// socket orders it with the process's thread.
template <typename pointer> pointer argument_of(UMockdevIoctlClient *client)
{
    static_assert(std::is_pointer_v<pointer>);
    const UMockdevIoctlData *argument = umockdev_ioctl_client_get_arg(client);
    pointer value = nullptr;
    std::memcpy(&value, argument->data,
                std::min(sizeof(void *), static_cast<std::size_t>(argument->data_len)));
    return value;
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

// A URB a process submitted, until it reaps it.
struct chip_ioctls::urb_in_flight {
    usbdevfs_urb *urb;            // the process's own
    clock_type::time_point done;  // when the chip has answered it
    bool bulk_in;                 // answered when reaped, from the chip as it is then
    int status;
    int actual_length;
    std::vector<unsigned char> in_data;  // a control IN answer, the data after the setup packet
};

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
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const bool points = request == USBDEVFS_GET_CAPABILITIES || request == USBDEVFS_CLAIMINTERFACE
                        || request == USBDEVFS_SUBMITURB || request == USBDEVFS_REAPURBNDELAY;
    if (points && argument_of<const void *>(client) == nullptr) {
        return -EFAULT;  // as the kernel answers a null it should follow
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        // One URB a transfer, however long: no continuation URBs to follow.
        *argument_of<std::uint32_t *>(client) = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        return 0;
    case USBDEVFS_CLAIMINTERFACE:
        return chip_.claim_interface(*argument_of<const unsigned *>(client));
    case USBDEVFS_RELEASEINTERFACE:
        return chip_.connected() ? 0 : -ENODEV;
    case USBDEVFS_SUBMITURB:
        return submit(urbs_of(client), *argument_of<usbdevfs_urb *>(client));
    case USBDEVFS_REAPURBNDELAY:
        return reap(urbs_of(client), *argument_of<usbdevfs_urb **>(client));
    case USBDEVFS_DISCARDURB:
        return discard(urbs_of(client), argument_of<const usbdevfs_urb *>(client));
    default:
        return -ENOTTY;  // what the kernel says to a request it does not know
    }
}

int chip_ioctls::submit(client_urbs &urbs, usbdevfs_urb &urb)
{
    if (!chip_.connected()) {
        return -ENODEV;
    }
    auto *bytes = static_cast<unsigned char *>(urb.buffer);
    const int length = urb.buffer_length;
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        return length < 0 ? -EINVAL : -EFAULT;
    }
    urb_in_flight flight{&urb, clock_type::now(), false, 0, 0, {}};
    int result = 0;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL && length >= SETUP_PACKET_BYTES
        && static_cast<int>(word_at(bytes, 6)) <= length - SETUP_PACKET_BYTES) {
        const auto data_length = static_cast<std::uint16_t>(word_at(bytes, 6));
        unsigned char *data = bytes + SETUP_PACKET_BYTES;
        if ((bytes[0] & DIRECTION_IN) != 0) {
            flight.in_data.resize(data_length);  // into the URB when it is reaped
            data = flight.in_data.data();
        }
        result = chip_.control_transfer(
            bytes[0], bytes[1], static_cast<std::uint16_t>(word_at(bytes, 2)),
            static_cast<std::uint16_t>(word_at(bytes, 4)), data, data_length);
        flight.in_data.resize(static_cast<std::size_t>(std::max(result, 0)));
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & DIRECTION_IN) != 0) {
        // With nothing to send, the chip answers with its modem status when
        // its latency timer runs out, which restarts with every packet: one
        // packet a latency period, however many URBs wait for one.
        clock_type::time_point &next_packet = next_packet_[urb.endpoint];
        next_packet =
            std::max(next_packet, flight.done) + std::chrono::milliseconds(chip_.latency_ms());
        flight.done = next_packet;
        flight.bulk_in = true;
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK) {
        result = chip_.bulk_transfer(urb.endpoint, bytes, length);
    } else {
        return -EINVAL;  // not a URB these chips take
    }
    flight.status = urb_status(result);
    flight.actual_length = std::max(result, 0);
    urbs.push_back(std::move(flight));
    return 0;
}

int chip_ioctls::reap(client_urbs &urbs, usbdevfs_urb *&slot)
{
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
    usbdevfs_urb &urb = *next->urb;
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
    slot = &urb;  // the process gets its own URB back, filled in
    urbs.erase(next);
    return 0;
}

int chip_ioctls::discard(client_urbs &urbs, const usbdevfs_urb *urb)
{
    const clock_type::time_point now = clock_type::now();
    for (urb_in_flight &flight : urbs) {
        if (flight.urb != urb) {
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

// The libusb calls that the vendor's D2XX objects make, answered by the
// emulated chips of the bench named by FTD2XX_EMULATOR_DEVICES. Linked with
// those objects in place of libusb, so the vendor's own code lists, opens,
// reads and programs the chips.
//
// The vendor's code calls libusb_init from a constructor, so the bench is
// read then; and FT_Open starts a reader thread that keeps bulk-in
// transfers pending and pumps libusb_handle_events_timeout while the main
// thread sends control requests. One mutex guards every call; completion
// callbacks run outside it, as they may submit again.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libusb-1.0/libusb.h>

#include "chip_bench.h"
#include "libusb_over_bench.h"

struct libusb_context {};

struct libusb_device {
    emulator::emulated_chip *chip;
    std::uint8_t address;
};

struct libusb_device_handle {
    libusb_device *device;
};

namespace {

using clock_type = std::chrono::steady_clock;

struct pending_transfer {
    libusb_transfer *transfer;
    clock_type::time_point due;
    bool cancelled;
};

struct usb_host {
    std::mutex lock;
    std::condition_variable changed;
    libusb_context context;
    bool loaded = false;
    emulator::chip_bench bench;
    std::vector<std::unique_ptr<libusb_device>> devices;  // one per chip, in bench order
    std::vector<pending_transfer> pending;
    // The transfer whose callback is running, and on which thread.
    libusb_transfer *in_callback = nullptr;
    std::thread::id callback_thread;
};

// Never destroyed: the vendor's own destructor still calls into libusb after
// the C++ runtime has run this library's static destructors.
usb_host &host()
{
    static auto *the_host = new usb_host;
    return *the_host;
}

bool load_bench(usb_host &usb, const std::string &device_file, std::string &error)
{
    usb.loaded = true;
    usb.devices.clear();
    usb.bench.chips().clear();
    if (device_file.empty()) {
        return true;  // nothing plugged in
    }
    if (!usb.bench.load(device_file, error)) {
        usb.bench.chips().clear();
        return false;
    }
    std::uint8_t address = 2;
    for (const auto &chip : usb.bench.chips()) {
        usb.devices.push_back(
            std::make_unique<libusb_device>(libusb_device{chip.get(), address++}));
    }
    return true;
}

void load_bench_once(usb_host &usb)
{
    if (usb.loaded) {
        return;
    }
    const char *path = std::getenv("FTD2XX_EMULATOR_DEVICES");
    std::string error;
    if (!load_bench(usb, path == nullptr ? "" : path, error)) {
        std::fprintf(stderr, "ftd2xx emulator: %s\n", error.c_str());
    }
}

// The latency timer: an FT232H with nothing to send answers a bulk-in
// request with its two modem status bytes once this has passed.
constexpr std::chrono::milliseconds LATENCY{16};

void complete(libusb_transfer *transfer, bool cancelled)
{
    const bool connected = transfer->dev_handle->device->chip->connected();
    transfer->actual_length = 0;
    if (cancelled) {
        transfer->status = LIBUSB_TRANSFER_CANCELLED;
    } else if (!connected) {
        transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
    } else {
        transfer->status = LIBUSB_TRANSFER_COMPLETED;
        transfer->actual_length = transfer->dev_handle->device->chip->bulk_transfer(
            transfer->endpoint, transfer->buffer, transfer->length);
        if (transfer->actual_length < 0) {
            transfer->status = LIBUSB_TRANSFER_ERROR;
            transfer->actual_length = 0;
        }
    }
}

template <typename predicate> void drop_pending(usb_host &usb, predicate dropped)
{
    usb.pending.erase(
        std::remove_if(usb.pending.begin(), usb.pending.end(),
                       [&](const pending_transfer &pending) { return dropped(pending.transfer); }),
        usb.pending.end());
}

}  // namespace

bool use_emulated_bench(const std::string &device_file, std::string &error)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return load_bench(usb, device_file, error);
}

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **ctx)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    load_bench_once(usb);
    if (ctx != nullptr) {
        *ctx = &usb.context;
    }
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context * /*context*/) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context * /*context*/, libusb_device ***list)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    load_bench_once(usb);
    auto **devices =
        static_cast<libusb_device **>(std::calloc(usb.devices.size() + 1, sizeof(libusb_device *)));
    if (devices == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    ssize_t count = 0;
    for (const auto &device : usb.devices) {
        if (device->chip->connected()) {
            devices[count++] = device.get();
        }
    }
    *list = devices;
    return count;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int /*unref_devices*/)
{
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *device,
                                             libusb_device_descriptor *descriptor)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    const emulator::emulated_chip &chip = *device->chip;
    *descriptor = libusb_device_descriptor{};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = chip.facts().high_speed ? 64 : 8;
    descriptor->idVendor = chip.identity().vendor_id;
    descriptor->idProduct = chip.identity().product_id;
    descriptor->bcdDevice = chip.facts().device_release;
    descriptor->iManufacturer = 1;
    descriptor->iProduct = 2;
    descriptor->iSerialNumber = chip.identity().has_serial ? 3 : 0;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// One allocation holds the whole configuration, so the one free below
// releases it.
struct configuration_block {
    libusb_config_descriptor config;
    libusb_interface interfaces[2];
    libusb_interface_descriptor settings[2];
    libusb_endpoint_descriptor endpoints[2][2];
};

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *device, uint8_t index,
                                             libusb_config_descriptor **config)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    if (index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    const emulator::emulated_chip &chip = *device->chip;
    auto *block = static_cast<configuration_block *>(std::calloc(1, sizeof(configuration_block)));
    if (block == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    const int interfaces = chip.facts().interfaces;
    block->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    block->config.bDescriptorType = LIBUSB_DT_CONFIG;
    block->config.bNumInterfaces = static_cast<uint8_t>(interfaces);
    block->config.bConfigurationValue = 1;
    block->config.bmAttributes = 0x80;
    block->config.MaxPower = 45;  // 90 mA
    block->config.interface = block->interfaces;
    for (int i = 0; i < interfaces; ++i) {
        libusb_interface_descriptor &setting = block->settings[i];
        setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
        setting.bDescriptorType = LIBUSB_DT_INTERFACE;
        setting.bInterfaceNumber = static_cast<uint8_t>(i);
        setting.bNumEndpoints = 2;
        setting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
        setting.bInterfaceSubClass = 0xFF;
        setting.bInterfaceProtocol = 0xFF;
        setting.iInterface = 2;
        setting.endpoint = block->endpoints[i];
        for (int e = 0; e < 2; ++e) {
            libusb_endpoint_descriptor &endpoint = block->endpoints[i][e];
            endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
            endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
            // Interface A: 0x81 in, 0x02 out; interface B: 0x83 in, 0x04 out.
            endpoint.bEndpointAddress =
                static_cast<uint8_t>(e == 0 ? LIBUSB_ENDPOINT_IN | (1 + 2 * i) : 2 + 2 * i);
            endpoint.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
            endpoint.wMaxPacketSize = chip.facts().high_speed ? 512 : 64;
        }
        block->interfaces[i].altsetting = &block->settings[i];
        block->interfaces[i].num_altsetting = 1;
    }
    *config = &block->config;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor *config)
{
    std::free(config);  // the block starts with it
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device * /*device*/)
{
    return 1;
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *device)
{
    return device->address;
}

int LIBUSB_CALL libusb_open(libusb_device *device, libusb_device_handle **handle)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    if (!device->chip->connected()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    *handle = new libusb_device_handle{device};
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle)
{
    {
        // The vendor's close closes the handle before it frees its transfers:
        // they are dropped here, as freed transfers are (see below).
        usb_host &usb = host();
        std::unique_lock<std::mutex> guard(usb.lock);
        usb.changed.wait(guard, [&] {
            return usb.in_callback == nullptr || usb.in_callback->dev_handle != handle
                   || usb.callback_thread == std::this_thread::get_id();
        });
        drop_pending(
            usb, [&](const libusb_transfer *transfer) { return transfer->dev_handle == handle; });
    }
    delete handle;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *handle, int interface_number)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return handle->device->chip->claim_interface(interface_number);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *handle, int /*interface_number*/)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return handle->device->chip->connected() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle *handle)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return handle->device->chip->connected() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *handle, unsigned char /*endpoint*/)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return handle->device->chip->connected() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *handle, uint8_t request_type,
                                        uint8_t request, uint16_t value, uint16_t index,
                                        unsigned char *data, uint16_t length,
                                        unsigned int /*timeout*/)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    return handle->device->chip->control_transfer(request_type, request, value, index, data,
                                                  length);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *handle, unsigned char endpoint,
                                     unsigned char *data, int length, int *actual_length,
                                     unsigned int /*timeout*/)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    const int moved = handle->device->chip->bulk_transfer(endpoint, data, length);
    if (actual_length != nullptr) {
        *actual_length = moved < 0 ? 0 : moved;
    }
    return moved < 0 ? moved : LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle *handle, uint8_t desc_index,
                                                   unsigned char *data, int length)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    std::string text;
    const int status = handle->device->chip->string_descriptor(desc_index, text);
    if (status != LIBUSB_SUCCESS) {
        return status;
    }
    if (length <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // As libusb does: as much as fits, always terminated.
    const std::size_t taken = std::min(text.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(data, text.data(), taken);
    data[taken] = 0;
    return static_cast<int>(taken);
}

libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int iso_packets)
{
    const std::size_t size = sizeof(libusb_transfer)
                             + static_cast<std::size_t>(iso_packets < 0 ? 0 : iso_packets)
                                   * sizeof(libusb_iso_packet_descriptor);
    return static_cast<libusb_transfer *>(std::calloc(1, size));
}

// The vendor's close frees transfers that its reader thread may just have
// submitted again, or whose callback is running: a race of nanoseconds on
// real hardware, but a wide one on a busy machine or under valgrind. A freed
// transfer leaves the pending list here, once its callback has returned, so
// that the race cannot become a use after free inside the emulated chip.
void LIBUSB_CALL libusb_free_transfer(libusb_transfer *transfer)
{
    if (transfer == nullptr) {
        return;
    }
    {
        usb_host &usb = host();
        std::unique_lock<std::mutex> guard(usb.lock);
        usb.changed.wait(guard, [&] {
            return usb.in_callback != transfer || usb.callback_thread == std::this_thread::get_id();
        });
        drop_pending(usb, [&](const libusb_transfer *pending) { return pending == transfer; });
    }
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0) {
        std::free(transfer->buffer);
    }
    std::free(transfer);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer *transfer)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    if (!transfer->dev_handle->device->chip->connected()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const bool to_host = (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
    usb.pending.push_back(
        {transfer, clock_type::now() + (to_host ? LATENCY : clock_type::duration{}), false});
    usb.changed.notify_all();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer *transfer)
{
    usb_host &usb = host();
    const std::lock_guard<std::mutex> guard(usb.lock);
    for (pending_transfer &pending : usb.pending) {
        if (pending.transfer == transfer && !pending.cancelled) {
            pending.cancelled = true;
            usb.changed.notify_all();
            return LIBUSB_SUCCESS;
        }
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context * /*context*/, struct timeval *tv)
{
    usb_host &usb = host();
    const auto timeout =
        tv == nullptr ? std::chrono::microseconds(0)
                      : std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    const clock_type::time_point deadline = clock_type::now() + timeout;
    std::unique_lock<std::mutex> guard(usb.lock);
    bool handled_any = false;
    for (;;) {
        // As libusb does: one finished transfer at a time leaves the pending
        // list and has its callback run at once, so that a cancel that comes
        // meanwhile finds every other transfer still pending.
        const clock_type::time_point now = clock_type::now();
        auto finished = usb.pending.end();
        clock_type::time_point next = deadline;
        for (auto it = usb.pending.begin(); it != usb.pending.end(); ++it) {
            const bool ready = it->cancelled || it->due <= now
                               || !it->transfer->dev_handle->device->chip->connected();
            if (ready) {
                finished = it;
                break;
            }
            next = std::min(next, it->due);
        }
        if (finished != usb.pending.end()) {
            const pending_transfer done = *finished;
            usb.pending.erase(finished);
            complete(done.transfer, done.cancelled);
            libusb_transfer *transfer = done.transfer;
            const bool free_it = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
            usb.in_callback = transfer;
            usb.callback_thread = std::this_thread::get_id();
            guard.unlock();
            transfer->callback(transfer);
            if (free_it) {
                libusb_free_transfer(transfer);
            }
            guard.lock();
            usb.in_callback = nullptr;
            usb.changed.notify_all();
            handled_any = true;
            continue;
        }
        if (handled_any || now >= deadline) {
            break;
        }
        usb.changed.wait_until(guard, next);
    }
    return LIBUSB_SUCCESS;
}

}  // extern "C"

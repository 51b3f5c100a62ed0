#include "emulated_chip.h"

#include <cstdio>
#include <utility>

#include <libusb-1.0/libusb.h>

#include "file_io.h"

namespace emulator {
namespace {

constexpr std::uint8_t VENDOR_OUT =
    std::uint8_t{LIBUSB_REQUEST_TYPE_VENDOR} | std::uint8_t{LIBUSB_ENDPOINT_OUT};
constexpr std::uint8_t VENDOR_IN =
    std::uint8_t{LIBUSB_REQUEST_TYPE_VENDOR} | std::uint8_t{LIBUSB_ENDPOINT_IN};

// The vendor requests of FTDI's chips.
enum : std::uint8_t {
    RESET = 0x00,
    MODEM_CONTROL = 0x01,
    FLOW_CONTROL = 0x02,
    BAUD_RATE = 0x03,
    DATA_CHARACTERISTICS = 0x04,
    GET_MODEM_STATUS = 0x05,
    EVENT_CHARACTER = 0x06,
    ERROR_CHARACTER = 0x07,
    SET_LATENCY = 0x09,
    GET_LATENCY = 0x0A,
    SET_BIT_MODE = 0x0B,
    GET_BIT_MODE = 0x0C,
    READ_EEPROM = 0x90,
    WRITE_EEPROM = 0x91,
    ERASE_EEPROM = 0x92,
};

}  // namespace

emulated_chip::emulated_chip(bench_device device, eeprom_words eeprom, usb_identity identity,
                             bool connected, std::function<void()> state_changed)
    : device_(std::move(device)), eeprom_(eeprom), identity_(std::move(identity)),
      connected_(connected), state_changed_(std::move(state_changed))
{
}

void emulated_chip::power_up()
{
    connected_ = true;
    if (device_.chip == chip_kind::FT232H) {
        identity_ = ft232h_power_up(eeprom_);
        return;
    }
    // The other chips present their record; their EEPROMs are not modelled.
    const program_record &record = device_.record;
    identity_.vendor_id = record.numbers.VendorId;
    identity_.product_id = record.numbers.ProductId;
    identity_.manufacturer = record.strings[MANUFACTURER];
    identity_.product = record.strings[DESCRIPTION];
    identity_.serial = record.strings[SERIAL_NUMBER];
    identity_.has_serial = !identity_.serial.empty();
}

int emulated_chip::claim_interface(int number) const
{
    if (!connected_) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (number < 0 || number >= facts().interfaces) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    return device_.faults.busy ? LIBUSB_ERROR_BUSY : LIBUSB_SUCCESS;
}

int emulated_chip::control_transfer(std::uint8_t request_type, std::uint8_t request,
                                    std::uint16_t value, std::uint16_t index, unsigned char *data,
                                    std::uint16_t length)
{
    if (!connected_) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (request_type == VENDOR_OUT) {
        return vendor_out(request, value, index);
    }
    if (request_type == VENDOR_IN) {
        return vendor_in(request, index, data, length);
    }
    return LIBUSB_ERROR_PIPE;  // a request the chip does not know: it stalls
}

int emulated_chip::vendor_out(std::uint8_t request, std::uint16_t value, std::uint16_t index)
{
    switch (request) {
    case RESET:
    case MODEM_CONTROL:
    case FLOW_CONTROL:
    case BAUD_RATE:
    case DATA_CHARACTERISTICS:
    case EVENT_CHARACTER:
    case ERROR_CHARACTER:
    case SET_BIT_MODE:
        return 0;
    case SET_LATENCY:
        latency_ms_ = static_cast<std::uint8_t>(value & 0xFFU);
        return 0;
    case WRITE_EEPROM:
        return write_word(index, value);
    case ERASE_EEPROM:
        return erase();
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

int emulated_chip::vendor_in(std::uint8_t request, std::uint16_t index, unsigned char *data,
                             std::uint16_t length) const
{
    switch (request) {
    case GET_MODEM_STATUS:
        if (length < 2) {
            return LIBUSB_ERROR_OVERFLOW;
        }
        data[0] = MODEM_STATUS[0];
        data[1] = MODEM_STATUS[1];
        return 2;
    case GET_LATENCY:
    case GET_BIT_MODE:
        if (length < 1) {
            return LIBUSB_ERROR_OVERFLOW;
        }
        data[0] = request == GET_LATENCY ? latency_ms_ : 0;
        return 1;
    case READ_EEPROM: {
        if (device_.eeprom_path.empty() || device_.faults.stall_reads) {
            return LIBUSB_ERROR_PIPE;
        }
        if (length < 2) {
            return LIBUSB_ERROR_OVERFLOW;
        }
        const std::uint16_t word = eeprom_[static_cast<std::size_t>(eeprom_address(index))];
        data[0] = static_cast<unsigned char>(word & 0xFFU);
        data[1] = static_cast<unsigned char>(word >> 8U);
        return 2;
    }
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

int emulated_chip::write_word(std::uint16_t address, std::uint16_t value)
{
    if (device_.eeprom_path.empty() || device_.faults.stall_writes) {
        return LIBUSB_ERROR_PIPE;
    }
    const std::optional<unsigned> &pull_after = device_.faults.pull_cable_after_writes;
    if (pull_after && writes_ >= *pull_after) {
        pull_cable();
        return LIBUSB_ERROR_NO_DEVICE;
    }
    ++writes_;
    // Written through at once: the EEPROM keeps every word written, whatever
    // happens to the process or the cable afterwards.
    eeprom_[static_cast<std::size_t>(eeprom_address(address))] = value;
    char entry[32];
    std::snprintf(entry, sizeof entry, "write 0x%04X 0x%04X\n", static_cast<unsigned>(address),
                  static_cast<unsigned>(value));
    return save_eeprom(device_.eeprom_path, eeprom_) && log_write(entry) ? 0 : LIBUSB_ERROR_IO;
}

bool emulated_chip::log_write(const char *entry) const
{
    return append_to_file(write_log_path(device_.eeprom_path), entry);
}

int emulated_chip::erase()
{
    if (device_.eeprom_path.empty() || device_.faults.stall_writes) {
        return LIBUSB_ERROR_PIPE;
    }
    eeprom_ = blank_eeprom();
    return save_eeprom(device_.eeprom_path, eeprom_) && log_write("erase\n") ? 0 : LIBUSB_ERROR_IO;
}

void emulated_chip::pull_cable()
{
    connected_ = false;
    state_changed_();
}

int emulated_chip::bulk_transfer(unsigned char endpoint, unsigned char *data, int length) const
{
    if (!connected_) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if ((endpoint & LIBUSB_ENDPOINT_IN) == 0) {
        return length;  // written data goes nowhere
    }
    if (length < 2) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    data[0] = MODEM_STATUS[0];
    data[1] = MODEM_STATUS[1];
    return 2;
}

int emulated_chip::string_descriptor(std::uint8_t index, std::string &text) const
{
    if (!connected_) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    switch (index) {
    case 1:
        text = identity_.manufacturer;
        return LIBUSB_SUCCESS;
    case 2:
        text = identity_.product;
        return LIBUSB_SUCCESS;
    case 3:
        if (!identity_.has_serial) {
            break;
        }
        text = identity_.serial;
        return LIBUSB_SUCCESS;
    default:
        break;
    }
    return LIBUSB_ERROR_PIPE;  // no such string: the request stalls
}

}  // namespace emulator

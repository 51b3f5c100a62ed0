// One FTDI chip as the host sees it over USB: the identity it latched at its
// last power-up, its EEPROM (an FT232H's, in a file), its faults, and its
// answers to the requests the vendor's driver sends. A chip, not a driver:
// it knows nothing of FT_PROGRAM_DATA, only words, descriptors and requests.
// Return values follow libusb: bytes moved, or a negative LIBUSB_ERROR_*.
// Not thread-safe; the libusb layer serialises every call.
#ifndef EMULATOR_CHIP_EMULATED_CHIP_H
#define EMULATOR_CHIP_EMULATED_CHIP_H

#include <cstdint>
#include <functional>
#include <string>

#include "bench_file.h"
#include "ft232h_eeprom.h"

namespace emulator {

// The two modem status bytes every bulk-in packet starts with.
constexpr std::uint8_t MODEM_STATUS[2] = {0x01, 0x60};

class emulated_chip {
public:
    // `state_changed` is called when the chip's connection changes, so that
    // the bench can keep it.
    emulated_chip(bench_device device, eeprom_words eeprom, usb_identity identity, bool connected,
                  std::function<void()> state_changed);

    [[nodiscard]] const bench_device &device() const { return device_; }
    [[nodiscard]] const usb_identity &identity() const { return identity_; }
    [[nodiscard]] const eeprom_words &eeprom() const { return eeprom_; }
    [[nodiscard]] bool connected() const { return connected_; }

    // A power-up: the cable back in, and the identity latched anew.
    void power_up();

    [[nodiscard]] const chip_facts &facts() const { return facts_of(device_.chip); }

    [[nodiscard]] int claim_interface(int number) const;
    int control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, unsigned char *data, std::uint16_t length);
    int bulk_transfer(unsigned char endpoint, unsigned char *data, int length) const;
    // String descriptor 1 (manufacturer), 2 (product) or 3 (serial), as text.
    int string_descriptor(std::uint8_t index, std::string &text) const;

private:
    int vendor_out(std::uint8_t request, std::uint16_t value, std::uint16_t index);
    int vendor_in(std::uint8_t request, std::uint16_t index, unsigned char *data,
                  std::uint16_t length) const;
    int write_word(std::uint16_t address, std::uint16_t value);
    int erase();
    // One line in the EEPROM's write log: "erase" or "write ADDRESS VALUE".
    [[nodiscard]] bool log_write(const char *entry) const;
    void pull_cable();

    bench_device device_;
    eeprom_words eeprom_;
    usb_identity identity_;
    bool connected_;
    std::function<void()> state_changed_;
    unsigned writes_ = 0;  // EEPROM word writes in this process
    std::uint8_t latency_ms_ = 16;
};

}  // namespace emulator

#endif

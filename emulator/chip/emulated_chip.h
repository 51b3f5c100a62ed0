// One FTDI chip as the host sees it over USB: the identity it latched at its
// last power-up, its descriptors, its EEPROM (an FT232H's, in a file), its
// faults, and its answers to the requests the vendor's driver sends. A chip,
// not a driver: it knows nothing of FT_PROGRAM_DATA, only words, descriptors
// and requests. Results are what the kernel's usbfs reports: bytes moved, or
// a negative errno (-EPIPE a stalled request, -ENODEV a pulled cable, -EBUSY
// an interface another program holds). Not thread-safe: one thread answers.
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

// The latency timer at power-up: a chip with nothing to send answers a
// bulk-in request with its modem status when it runs out.
constexpr std::uint8_t DEFAULT_LATENCY_MS = 16;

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
    // The latency timer, as request 0x09 set it (1 ms at the least).
    [[nodiscard]] unsigned latency_ms() const { return latency_ms_ == 0 ? 1U : latency_ms_; }

    // What the kernel keeps in sysfs as the device's "descriptors": the
    // device descriptor, then its one configuration with its interfaces and
    // their bulk endpoints (0x81 and 0x02; 0x83 and 0x04 on interface B).
    [[nodiscard]] std::string descriptors() const;

    [[nodiscard]] int claim_interface(unsigned number) const;
    // A control request; IN data goes to `data`, at most `length` bytes.
    int control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, unsigned char *data, std::uint16_t length);
    int bulk_transfer(unsigned char endpoint, unsigned char *data, int length) const;

private:
    int get_descriptor(std::uint16_t value, unsigned char *data, std::uint16_t length) const;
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
    std::uint8_t latency_ms_ = DEFAULT_LATENCY_MS;
};

}  // namespace emulator

#endif

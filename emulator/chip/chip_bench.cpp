#include "chip_bench.h"

#include <cstdint>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "file_io.h"

namespace emulator {
namespace {

struct latched_state {
    bool connected = true;
    usb_identity identity;
};

toml::value<std::int64_t> hex(unsigned number)
{
    toml::value<std::int64_t> value(number);
    value.flags(toml::value_flags::format_as_hexadecimal);
    return value;
}

std::string state_text(const std::vector<std::unique_ptr<emulated_chip>> &chips)
{
    toml::array tables;
    for (const auto &chip : chips) {
        const usb_identity &identity = chip->identity();
        toml::table state{
            {"name", chip->device().name},           {"connected", chip->connected()},
            {"vendor_id", hex(identity.vendor_id)},  {"product_id", hex(identity.product_id)},
            {"manufacturer", identity.manufacturer}, {"product", identity.product}};
        if (identity.has_serial) {
            state.insert("serial", identity.serial);
        }
        tables.push_back(std::move(state));
    }
    std::ostringstream text;
    text << "# What each chip presents until its next power-up, and whether its cable\n"
            "# is in. Kept by the emulated bench: edit the device file, not this one.\n\n"
         << toml::table{{"chip", std::move(tables)}} << "\n";
    return text.str();
}

// The state file is the bench's own; anything odd in it means someone edited
// it, and a fresh power-up is the way out.
bool read_state(const std::string &path, std::map<std::string, latched_state> &states,
                std::string &error)
{
    std::string text;
    if (!read_whole_file(path, text)) {
        return true;  // never powered up yet
    }
    toml::parse_result parsed = toml::parse(text, path);
    const toml::array *chips = parsed ? parsed.table()["chip"].as_array() : nullptr;
    bool ok = chips != nullptr && chips->is_array_of_tables();
    for (std::size_t i = 0; ok && i < chips->size(); ++i) {
        const toml::table &chip = *chips->get(i)->as_table();
        const auto name = chip["name"].value<std::string>();
        const auto connected = chip["connected"].value<bool>();
        const auto vendor_id = chip["vendor_id"].value<std::uint16_t>();
        const auto product_id = chip["product_id"].value<std::uint16_t>();
        const auto manufacturer = chip["manufacturer"].value<std::string>();
        const auto product = chip["product"].value<std::string>();
        ok = name && connected && vendor_id && product_id && manufacturer && product;
        if (!ok) {
            break;
        }
        latched_state &state = states[*name];
        state.connected = *connected;
        state.identity.vendor_id = *vendor_id;
        state.identity.product_id = *product_id;
        state.identity.manufacturer = *manufacturer;
        state.identity.product = *product;
        const auto serial = chip["serial"].value<std::string>();
        state.identity.has_serial = serial.has_value();
        state.identity.serial = serial.value_or("");
    }
    if (!ok) {
        error = path
                + ": not a state file of the emulated bench; delete it to power the bench up "
                  "anew";
    }
    return ok;
}

}  // namespace

bool chip_bench::load(const std::string &device_file, std::string &error)
{
    bench_file bench;
    if (!read_bench_file(device_file, bench, error)) {
        return false;
    }
    state_path_ = device_file + ".state";
    std::map<std::string, latched_state> states;
    if (!read_state(state_path_, states, error)) {
        return false;
    }

    bool any_powered_up = false;
    chips_.clear();
    for (bench_device &device : bench.devices) {
        eeprom_words eeprom = blank_eeprom();
        if (!device.eeprom_path.empty() && !load_eeprom(device.eeprom_path, eeprom, error)) {
            return false;
        }
        const auto known = states.find(device.name);
        const latched_state state = known != states.end() ? known->second : latched_state{};
        chips_.push_back(std::make_unique<emulated_chip>(
            std::move(device), eeprom, state.identity, state.connected,
            [this] { static_cast<void>(save_state()); }));
        if (known == states.end()) {
            chips_.back()->power_up();
            any_powered_up = true;
        }
    }
    if (any_powered_up && !save_state()) {
        error = state_path_ + ": cannot write the bench's state";
        return false;
    }
    return true;
}

bool chip_bench::power_cycle(std::string &error)
{
    for (const auto &chip : chips_) {
        chip->power_up();
    }
    if (!save_state()) {
        error = state_path_ + ": cannot write the bench's state";
        return false;
    }
    return true;
}

bool chip_bench::save_state() const
{
    return replace_file_atomically(state_path_, state_text(chips_));
}

}  // namespace emulator

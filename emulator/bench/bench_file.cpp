#include "bench_file.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <set>

#include <toml++/toml.h>

#include "file_io.h"
#include "program_data_fields.h"

namespace emulator {
namespace {

constexpr chip_facts CHIPS[] = {
    {chip_kind::FT232H, "FT232H", 0x6014, "Single RS232-HS", 8, 0x0900, 1, true},
    {chip_kind::FT232R, "FT232R", 0x6001, "FT232R USB UART", 5, 0x0600, 1, false},
    {chip_kind::FT2232H, "FT2232H", 0x6010, "Dual RS232-HS", 6, 0x0700, 2, true},
};

constexpr const char *STRING_FIELDS[RECORD_STRINGS] = {"Manufacturer", "ManufacturerId",
                                                       "Description", "SerialNumber"};

// Where a record field lives, for the numbers the device file may set.
struct number_field {
    const char *name;
    std::size_t offset;
    std::size_t size;
};

#define EMULATOR_NUMBER_FIELD_DWORD(name) {#name, offsetof(FT_PROGRAM_DATA, name), sizeof(DWORD)},
#define EMULATOR_NUMBER_FIELD_WORD(name) {#name, offsetof(FT_PROGRAM_DATA, name), sizeof(WORD)},
#define EMULATOR_NUMBER_FIELD_UCHAR(name) {#name, offsetof(FT_PROGRAM_DATA, name), sizeof(UCHAR)},
#define EMULATOR_NUMBER_FIELD_STRING(name)
#define EMULATOR_NUMBER_FIELD(kind, name) EMULATOR_NUMBER_FIELD_##kind(name)
constexpr number_field NUMBER_FIELDS[] = {EMULATOR_PROGRAM_DATA_FIELDS(EMULATOR_NUMBER_FIELD)};
#undef EMULATOR_NUMBER_FIELD
#undef EMULATOR_NUMBER_FIELD_STRING
#undef EMULATOR_NUMBER_FIELD_UCHAR
#undef EMULATOR_NUMBER_FIELD_WORD
#undef EMULATOR_NUMBER_FIELD_DWORD

// The header belongs to the caller of FT_EE_Read and FT_EE_Program.
bool is_header(const char *name)
{
    return std::strcmp(name, "Signature1") == 0 || std::strcmp(name, "Signature2") == 0
           || std::strcmp(name, "Version") == 0;
}

const char *reader_name(bench_reader reader)
{
    return reader == bench_reader::EMULATED_CHIP ? "the emulated chip" : "the stand-in";
}

// Walks one parsed file, stopping at the first problem.
class bench_parser {
public:
    bench_parser(const std::string &path, bench_reader reader, std::string &error)
        : path_(path), reader_(reader), error_(error)
    {
    }

    bool parse(const toml::table &root, bench_file &bench)
    {
        for (auto &&[key, node] : root) {
            if (key == "list") {
                if (!only_for(bench_reader::STANDIN, key) || !list(node, bench)) {
                    return false;
                }
            } else if (key == "device") {
                if (!devices(node, bench)) {
                    return false;
                }
            } else {
                return unknown(key, "the file");
            }
        }
        return true;
    }

private:
    bool devices(const toml::node &node, bench_file &bench)
    {
        const toml::array *tables = node.as_array();
        if (tables == nullptr || !tables->is_array_of_tables()) {
            return fail(node, "'device' must be [[device]] tables");
        }
        for (const toml::node &entry : *tables) {
            bench_device device;
            device.name = "device " + std::to_string(bench.devices.size() + 1);
            if (!this->device(*entry.as_table(), device)) {
                return false;
            }
            for (const bench_device &other : bench.devices) {
                if (other.name == device.name) {
                    return fail(entry, "two devices named '" + device.name + "'");
                }
            }
            bench.devices.push_back(std::move(device));
        }
        return true;
    }

    static int line_of(const toml::node &node)
    {
        return static_cast<int>(node.source().begin.line);
    }
    static int line_of(const toml::key &key) { return static_cast<int>(key.source().begin.line); }

    bool fail_at(int line, const std::string &what)
    {
        error_ = path_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }
    bool fail(const toml::node &node, const std::string &what)
    {
        return fail_at(line_of(node), what);
    }
    bool unknown(const toml::key &key, const char *where)
    {
        return fail_at(line_of(key), "unknown key '" + std::string(key.str()) + "' in " + where);
    }

    // A key of the other emulator is an error, not something to skip.
    bool only_for(bench_reader reader, const toml::key &key)
    {
        if (reader == reader_) {
            return true;
        }
        return fail_at(line_of(key), "'" + std::string(key.str()) + "' is for "
                                         + reader_name(reader) + "; " + reader_name(reader_)
                                         + " does not model it");
    }

    bool number(const toml::node &node, const toml::key &key, std::uint64_t maximum,
                std::uint64_t &value)
    {
        const std::optional<std::int64_t> given = node.value_exact<std::int64_t>();
        if (!given || *given < 0 || static_cast<std::uint64_t>(*given) > maximum) {
            return fail(node, "'" + std::string(key.str()) + "' must be a whole number from 0 to "
                                  + std::to_string(maximum));
        }
        value = static_cast<std::uint64_t>(*given);
        return true;
    }

    bool status(const toml::node &node, const toml::key &key, std::optional<FT_STATUS> &value)
    {
        std::uint64_t number = 0;
        if (!this->number(node, key, std::numeric_limits<FT_STATUS>::max(), number)) {
            return false;
        }
        value = static_cast<FT_STATUS>(number);
        return true;
    }

    bool flag(const toml::node &node, const toml::key &key, bool &value)
    {
        const std::optional<bool> given = node.value_exact<bool>();
        if (!given) {
            return fail(node, "'" + std::string(key.str()) + "' must be true or false");
        }
        value = *given;
        return true;
    }

    bool text(const toml::node &node, const toml::key &key, std::string &value)
    {
        const std::optional<std::string> given = node.value_exact<std::string>();
        if (!given) {
            return fail(node, "'" + std::string(key.str()) + "' must be a string");
        }
        value = *given;
        return true;
    }

    const toml::table *table(const toml::node &node, const toml::key &key)
    {
        const toml::table *found = node.as_table();
        if (found == nullptr) {
            fail(node, "'" + std::string(key.str()) + "' must be a table");
        }
        return found;
    }

    bool list(const toml::node &node, bench_file &bench)
    {
        const toml::table *settings = node.as_table();
        if (settings == nullptr) {
            return fail(node, "'list' must be a table");
        }
        for (auto &&[key, value] : *settings) {
            if (key == "status") {
                if (!status(value, key, bench.list_status)) {
                    return false;
                }
            } else if (key == "count") {
                std::optional<FT_STATUS> count;
                if (!status(value, key, count)) {
                    return false;
                }
                bench.list_count = *count;
            } else {
                return unknown(key, "[list]");
            }
        }
        return true;
    }

    bool chip(const toml::node &node, const toml::key &key, chip_kind &chip)
    {
        std::string name;
        if (!text(node, key, name)) {
            return false;
        }
        for (const chip_facts &facts : CHIPS) {
            if (name == facts.name) {
                chip = facts.chip;
                return true;
            }
        }
        return fail(node, "unknown chip '" + name + "' (FT232H, FT232R or FT2232H)");
    }

    bool device(const toml::table &settings, bench_device &device)
    {
        // The chip decides the record's defaults, so it is read first.
        if (const toml::node *chip_node = settings.get("chip")) {
            const toml::key &key = settings.find("chip")->first;
            if (!chip(*chip_node, key, device.chip)) {
                return false;
            }
        }
        device.record = default_record(device.chip);
        for (auto &&[key, value] : settings) {
            if (key != "chip" && !device_key(key, value, device)) {
                return false;
            }
        }
        return reader_ != bench_reader::EMULATED_CHIP || chip_parts_fit(settings, device);
    }

    bool device_key(const toml::key &key, const toml::node &value, bench_device &device)
    {
        if (key == "name") {
            return text(value, key, device.name);
        }
        if (key == "record") {
            return record(value, key, device.record);
        }
        if (key == "user_area") {
            return hex_bytes(value, key, device.user_area);
        }
        if (key == "eeprom") {
            const bool ok =
                only_for(bench_reader::EMULATED_CHIP, key) && text(value, key, device.eeprom_path);
            device.eeprom_path = path_beside(path_, device.eeprom_path);
            return ok;
        }
        if (key == "faults") {
            return only_for(bench_reader::EMULATED_CHIP, key) && faults(value, key, device.faults);
        }
        return standin_key(key, value, device);
    }

    bool standin_key(const toml::key &key, const toml::node &value, bench_device &device)
    {
        if (key == "fail") {
            return only_for(bench_reader::STANDIN, key) && failures(value, key, device.fail);
        }
        if (key == "unterminated_strings") {
            return only_for(bench_reader::STANDIN, key)
                   && flag(value, key, device.unterminated_strings);
        }
        if (key == "null_strings") {
            return only_for(bench_reader::STANDIN, key)
                   && null_strings(value, key, device.null_strings);
        }
        if (key == "user_area_size") {
            return only_for(bench_reader::STANDIN, key)
                   && status(value, key, device.user_area_size);
        }
        if (key == "user_area_bytes_read") {
            return only_for(bench_reader::STANDIN, key)
                   && status(value, key, device.user_area_bytes_read);
        }
        return unknown(key, "[[device]]");
    }

    // The emulated chip keeps an FT232H's configuration in an EEPROM file;
    // the other chips present their record and have no EEPROM modelled.
    bool chip_parts_fit(const toml::table &settings, const bench_device &device)
    {
        const bool has_eeprom = !device.eeprom_path.empty();
        if (device.chip == chip_kind::FT232H && !has_eeprom) {
            return fail(settings, "an FT232H needs an 'eeprom' file");
        }
        if (device.chip != chip_kind::FT232H && has_eeprom) {
            return fail(settings, "only an FT232H's EEPROM is modelled; an "
                                      + std::string(facts_of(device.chip).name)
                                      + " presents its record");
        }
        return true;
    }

    bool record(const toml::node &node, const toml::key &key, program_record &record)
    {
        const toml::table *fields = table(node, key);
        if (fields == nullptr) {
            return false;
        }
        for (auto &&[field, value] : *fields) {
            if (!record_field(field, value, record)) {
                return false;
            }
        }
        return true;
    }

    bool record_field(const toml::key &field, const toml::node &value, program_record &record)
    {
        for (std::size_t i = 0; i < RECORD_STRINGS; ++i) {
            if (field == STRING_FIELDS[i]) {
                if (!text(value, field, record.strings[i])) {
                    return false;
                }
                if (record.strings[i].size() > MAX_STRING_CHARACTERS) {
                    return fail(value, "'" + std::string(field.str()) + "' is longer than "
                                           + std::to_string(MAX_STRING_CHARACTERS) + " characters");
                }
                return true;
            }
        }
        for (const number_field &number_field : NUMBER_FIELDS) {
            if (field != number_field.name) {
                continue;
            }
            if (is_header(number_field.name)) {
                return fail_at(line_of(field), "'" + std::string(field.str())
                                                   + "' is set by the driver's caller, not the "
                                                     "device");
            }
            std::uint64_t number = 0;
            const std::uint64_t maximum = (std::uint64_t{1} << (8 * number_field.size)) - 1;
            if (!this->number(value, field, maximum, number)) {
                return false;
            }
            auto *bytes = reinterpret_cast<unsigned char *>(&record.numbers);
            // Little-endian hosts only, as every target of this emulator is.
            std::memcpy(bytes + number_field.offset, &number, number_field.size);
            return true;
        }
        return unknown(field, "[device.record] (FT_PROGRAM_DATA field names)");
    }

    bool faults(const toml::node &node, const toml::key &key, chip_faults &faults)
    {
        const toml::table *settings = table(node, key);
        if (settings == nullptr) {
            return false;
        }
        for (auto &&[name, value] : *settings) {
            bool ok = true;
            if (name == "busy") {
                ok = flag(value, name, faults.busy);
            } else if (name == "stall_reads") {
                ok = flag(value, name, faults.stall_reads);
            } else if (name == "stall_writes") {
                ok = flag(value, name, faults.stall_writes);
            } else if (name == "pull_cable_after_writes") {
                std::uint64_t writes = 0;
                ok = number(value, name, 100000, writes);
                faults.pull_cable_after_writes = static_cast<unsigned>(writes);
            } else {
                return unknown(name, "[device.faults]");
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    bool failures(const toml::node &node, const toml::key &key, standin_failures &fail)
    {
        const toml::table *settings = table(node, key);
        if (settings == nullptr) {
            return false;
        }
        for (auto &&[name, value] : *settings) {
            std::optional<FT_STATUS> *target = nullptr;
            if (name == "detail") {
                target = &fail.detail;
            }
            if (name == "open") {
                target = &fail.open;
            }
            if (name == "ee_read") {
                target = &fail.ee_read;
            }
            if (name == "ee_program") {
                target = &fail.ee_program;
            }
            if (name == "close") {
                target = &fail.close;
            }
            if (name == "ua_size") {
                target = &fail.ua_size;
            }
            if (name == "ua_read") {
                target = &fail.ua_read;
            }
            if (name == "ua_write") {
                target = &fail.ua_write;
            }
            if (target == nullptr) {
                return unknown(name, "[device.fail]");
            }
            if (!status(value, name, *target)) {
                return false;
            }
        }
        return true;
    }

    // Bytes as hex text, two digits each, spaces between them allowed: "C0 C7 CE".
    bool hex_bytes(const toml::node &node, const toml::key &key, std::vector<UCHAR> &bytes)
    {
        std::string text;
        if (!this->text(node, key, text)) {
            return false;
        }
        const std::string wrong =
            "'" + std::string(key.str()) + "' must be bytes in hex, such as \"C0 C7 CE\"";
        bytes.clear();
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            if (i + 1 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i])) == 0
                || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0) {
                return fail(node, wrong);
            }
            bytes.push_back(static_cast<UCHAR>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
        if (bytes.size() > MAX_USER_AREA_BYTES) {
            return fail(node, "'" + std::string(key.str()) + "' holds more than "
                                  + std::to_string(MAX_USER_AREA_BYTES) + " bytes");
        }
        return true;
    }

    bool null_strings(const toml::node &node, const toml::key &key,
                      std::array<bool, RECORD_STRINGS> &nulls)
    {
        const toml::array *names = node.as_array();
        if (names == nullptr) {
            return fail(node, "'" + std::string(key.str()) + "' must be a list");
        }
        for (const toml::node &entry : *names) {
            const std::optional<std::string> name = entry.value_exact<std::string>();
            bool found = false;
            for (std::size_t i = 0; name && i < RECORD_STRINGS; ++i) {
                if (*name == STRING_FIELDS[i]) {
                    nulls[i] = found = true;
                }
            }
            if (!found) {
                return fail(entry, "null_strings names Manufacturer, ManufacturerId, Description "
                                   "or SerialNumber");
            }
        }
        return true;
    }

    const std::string &path_;
    bench_reader reader_;
    std::string &error_;
};

}  // namespace

const chip_facts &facts_of(chip_kind chip)
{
    for (const chip_facts &facts : CHIPS) {
        if (facts.chip == chip) {
            return facts;
        }
    }
    return CHIPS[0];
}

program_record default_record(chip_kind chip)
{
    const chip_facts &facts = facts_of(chip);
    program_record record;
    record.numbers.VendorId = 0x0403;
    record.numbers.ProductId = facts.product_id;
    record.numbers.MaxPower = 90;
    record.strings[MANUFACTURER] = "FTDI";
    record.strings[DESCRIPTION] = facts.description;
    return record;
}

bool parse_bench_file(const std::string &text, const std::string &path, bench_reader reader,
                      bench_file &bench, std::string &error)
{
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error &problem = parsed.error();
        error = path + ":" + std::to_string(problem.source().begin.line) + ": "
                + std::string(problem.description());
        return false;
    }
    bench = bench_file{};
    return bench_parser(path, reader, error).parse(parsed.table(), bench);
}

bool read_bench_file(const std::string &path, bench_reader reader, bench_file &bench,
                     std::string &error)
{
    std::string text;
    if (!read_whole_file(path, text)) {
        error = path + ": cannot read the device file";
        return false;
    }
    return parse_bench_file(text, path, reader, bench, error);
}

}  // namespace emulator

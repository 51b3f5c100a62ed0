/*
 * Turns one named row of a TOML scenario file into the answers a driver script holds, and lists
 * the rows with what they expect. A load parses the whole file, finds the row, clears the script,
 * fills the row's gaps from [defaults] and hands the merged table to row_reader. The reader checks
 * the keys first, then stores values straight into the caller's script in a fixed order, because
 * the user-area keys build on one another. A problem comes back as false with a message in the
 * caller's error string, and the script may then be partly filled.
 */
#include "scenario_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include <toml++/toml.h>

#include "program_data_field_list.h"

namespace {

// A name's position here is also its index into script_.strings, for texts and for null_strings
// alike, so reordering the names sends a row's text to another string.
const char *const STRING_FIELDS[RECORD_STRING_COUNT] = {"Manufacturer", "ManufacturerId",
                                                        "Description", "SerialNumber"};

// The record's number fields by name, where they are and how wide.
struct number_field {
    const char *name;
    std::size_t offset;
    // Both the number of bytes record_number copies and the width it checks a value against.
    std::size_t size;
};

// The field list pastes each entry's kind onto SCENARIO_FIELD_ to pick one of these macros, so a
// UCHAR entry for Cbus9H becomes {"Cbus9H", offsetof(FT_PROGRAM_DATA, Cbus9H), sizeof(UCHAR)}. The
// key in a row is therefore spelled exactly as the struct member.
#define SCENARIO_NUMBER(field, type) {#field, offsetof(FT_PROGRAM_DATA, field), sizeof(type)},
#define SCENARIO_FIELD_DWORD(field) SCENARIO_NUMBER(field, DWORD)
#define SCENARIO_FIELD_WORD(field) SCENARIO_NUMBER(field, WORD)
#define SCENARIO_FIELD_UCHAR(field) SCENARIO_NUMBER(field, UCHAR)
// Expands to nothing, which keeps the string fields out of NUMBER_FIELDS: they are pointers in the
// record, and copying a number over one would make a wild pointer.
#define SCENARIO_FIELD_STRING(field)
#define SCENARIO_FIELD(kind, field) SCENARIO_FIELD_##kind(field)
constexpr number_field NUMBER_FIELDS[] = {EMULATOR_PROGRAM_DATA_FIELDS(SCENARIO_FIELD)};
#undef SCENARIO_FIELD
#undef SCENARIO_FIELD_STRING
#undef SCENARIO_FIELD_UCHAR
#undef SCENARIO_FIELD_WORD
#undef SCENARIO_FIELD_DWORD
#undef SCENARIO_NUMBER

// The keys a row (or [defaults]) may hold; anything else is a mistake.
const char *const ROW_KEYS[] = {
    "name",           "list_status",     "phantom_count", "devices",       "open_status",
    "opened_handle",  "read_status",     "record",        "null_strings",  "program_status",
    "close_status",   "user_area",       "ua_size",       "ua_bytes_read", "ua_size_status",
    "ua_read_status", "ua_write_status", "ua_fill",       "expect",
};

// A row's answers, read key by key; the first problem stops the reading.
class row_reader {
public:
    // Holds references only, so the path, the script and the error string must outlive the reader.
    row_reader(const std::string &path, driver_script &script, std::string &error)
        : path_(path), script_(script), error_(error)
    {
    }

    bool read(const toml::table &row)
    {
        // Runs over all keys before any value is stored, so a misspelt key fails the load instead
        // of leaving an answer at its default unnoticed.
        for (auto &&[key, value] : row) {
            if (!known(key.str())) {
                return fail("unknown key '" + std::string(key.str()) + "'");
            }
        }
        // The chain stops at the first false, which keeps the first message in error_. Order
        // matters at the end: user_area sets ua_size and ua_bytes_read, ua_size then replaces
        // both, and ua_bytes_read has the last word. Five hex bytes with ua_size = 4096 and
        // ua_bytes_read = 3 end as 4096 and 3.
        return status(row, "list_status", script_.list_status)
               && number(row, "phantom_count", script_.phantom_count) && devices(row)
               && status(row, "open_status", script_.open_status) && handle(row)
               && status(row, "read_status", script_.read_status) && record(row)
               && null_strings(row) && status(row, "program_status", script_.program_status)
               && status(row, "close_status", script_.close_status) && user_area(row)
               && ua_size(row) && number(row, "ua_bytes_read", script_.ua_bytes_read)
               && status(row, "ua_size_status", script_.ua_size_status)
               && status(row, "ua_read_status", script_.ua_read_status)
               && status(row, "ua_write_status", script_.ua_write_status);
    }

private:
    static bool known(std::string_view key)
    {
        return std::any_of(std::begin(ROW_KEYS), std::end(ROW_KEYS),
                           [key](const char *name) { return key == name; });
    }

    // Returns false so that a caller can record the message and give up in one return statement.
    bool fail(const std::string &what)
    {
        error_ = path_ + ": " + what;
        return false;
    }

    // Any 32-bit unsigned number; absent leaves `value` as it is.
    bool number(const toml::node *node, const char *key, DWORD &value)
    {
        if (node == nullptr) {
            return true;
        }
        // value_exact converts nothing, so 1.0, true and "1" are all refused. Reading 64 bits lets
        // the range check see -1 and 0x100000000, which the cast below would wrap to 0xFFFFFFFF
        // and 0.
        const std::optional<std::int64_t> given = node->value_exact<std::int64_t>();
        if (!given || *given < 0 || *given > 0xFFFFFFFFLL) {
            return fail(std::string("'") + key + "' must be a whole number from 0 to 0xFFFFFFFF");
        }
        value = static_cast<DWORD>(*given);
        return true;
    }
    bool number(const toml::table &table, const char *key, DWORD &value)
    {
        return number(table.get(key), key, value);
    }
    bool status(const toml::table &table, const char *key, FT_STATUS &value)
    {
        // The detour through a DWORD gives number() a variable of the type it takes. Starting from
        // the current value means an absent key writes the same status back.
        DWORD given = value;
        const bool ok = number(table, key, given);
        value = given;
        return ok;
    }

    // An absent key is a success that leaves the value alone, so what the caller put there
    // beforehand is the default.
    bool text(const toml::node *node, const char *key, std::string &value)
    {
        if (node == nullptr) {
            return true;
        }
        const std::optional<std::string> given = node->value_exact<std::string>();
        if (!given) {
            return fail(std::string("'") + key + "' must be a string");
        }
        value = *given;
        return true;
    }

    bool devices(const toml::table &row)
    {
        const toml::node *node = row.get("devices");
        if (node == nullptr) {
            return true;
        }
        const toml::array *list = node->as_array();
        // The one bound on the list, checked before the loop stores into details without a test of
        // its own.
        if (list == nullptr || list->size() > MAX_SCRIPTED_DEVICES) {
            return fail("'devices' must be a list of at most 64 tables");
        }
        // Counts up as entries are accepted, so it is also the index of the next free slot; an
        // empty list is valid and leaves zero devices.
        script_.count = 0;
        for (const toml::node &entry : *list) {
            const toml::table *device = entry.as_table();
            if (device == nullptr) {
                return fail("each of 'devices' must be a table");
            }
            for (auto &&[key, value] : *device) {
                if (key != "id" && key != "serial" && key != "description" && key != "status") {
                    return fail("unknown device key '" + std::string(key.str()) + "'");
                }
            }
            // Declared inside the loop so that a key left out gets its default and not the
            // previous device's value.
            DWORD id = 0;
            FT_STATUS device_status = FT_OK;
            std::string serial;
            std::string description;
            if (!number(*device, "id", id) || !status(*device, "status", device_status)
                || !text(device->get("serial"), "serial", serial)
                || !text(device->get("description"), "description", description)) {
                return false;
            }
            // A text as long as the buffer leaves no room for the NUL.
            script_.details[script_.count++] =
                listed_device(id, serial.c_str(), description.c_str(), device_status);
        }
        return true;
    }

    // An absent key reads as "driver", so each successful call sets the handle. "null" stores a
    // null pointer whatever open_status says, which lets a row pair a successful open with no
    // handle.
    bool handle(const toml::table &row)
    {
        std::string which = "driver";
        if (!text(row.get("opened_handle"), "opened_handle", which)) {
            return false;
        }
        if (which != "driver" && which != "null") {
            return fail(R"('opened_handle' is "driver" or "null")");
        }
        script_.opened_handle = which == "null" ? nullptr : driver_handle();
        return true;
    }

    // Every FT_PROGRAM_DATA field by its name: numbers, and strings whose
    // text the read writes (127 characters fill the buffer with no NUL).
    bool record(const toml::table &row)
    {
        const toml::node *node = row.get("record");
        if (node == nullptr) {
            return true;
        }
        const toml::table *fields = node->as_table();
        if (fields == nullptr) {
            return fail("'record' must be a table of FT_PROGRAM_DATA fields");
        }
        // Stops at the first field that fails, so a later one cannot replace its message.
        return std::all_of(fields->begin(), fields->end(), [this](const auto &field) {
            return record_field(field.first.str(), field.second);
        });
    }

    bool record_field(std::string_view name, const toml::node &value)
    {
        for (const number_field &field : NUMBER_FIELDS) {
            if (name == field.name) {
                return record_number(field, value);
            }
        }
        // A string copy because a string_view cannot be joined to the message with +.
        const std::string key(name);
        for (int i = 0; i < RECORD_STRING_COUNT; ++i) {
            if (name == STRING_FIELDS[i]) {
                std::string given;
                if (!text(&value, STRING_FIELDS[i], given)) {
                    return false;
                }
                set_record_string(script_.strings[i], given.c_str());
                return true;
            }
        }
        return fail("'record' has no field '" + key + "'");
    }

    bool record_number(const number_field &field, const toml::node &value)
    {
        DWORD number = 0;
        // The local variable hides the method of the same name, hence this->.
        if (!this->number(&value, field.name, number)) {
            return false;
        }
        // The size test comes first because shifting a 32-bit value by 32 bits is undefined; a
        // four-byte field takes whatever number() accepts. For a one-byte field 255 >> 8 is 0 and
        // passes, while 256 >> 8 is 1 and fails.
        if (field.size < sizeof number && number >> (8 * field.size) != 0) {
            return fail(std::string("'") + field.name + "' does not fit its field");
        }
        // Little-endian hosts only, as every target of the tests is.
        std::memcpy(reinterpret_cast<unsigned char *>(&script_.read_fields) + field.offset, &number,
                    field.size);
        return true;
    }

    bool null_strings(const toml::table &row)
    {
        const toml::node *node = row.get("null_strings");
        if (node == nullptr) {
            return true;
        }
        const toml::array *names = node->as_array();
        if (names == nullptr) {
            return fail("'null_strings' must be a list of string field names");
        }
        for (const toml::node &entry : *names) {
            const std::optional<std::string> name = entry.value_exact<std::string>();
            bool found = false;
            // An entry that is not a string skips the loop and fails below like an unknown name.
            // The flag is only turned on here; the clearing in load_scenario is what turns it off.
            for (int i = 0; name && i < RECORD_STRING_COUNT; ++i) {
                if (*name == STRING_FIELDS[i]) {
                    script_.strings[i].set_null = true;
                    found = true;
                }
            }
            if (!found) {
                return fail("'null_strings' names Manufacturer, ManufacturerId, Description "
                            "or SerialNumber");
            }
        }
        return true;
    }

    // Hex bytes, "C0 C7 CE", then ua_fill (0x00 unless given) to the end:
    // the user area's size is their length unless ua_size says otherwise,
    // and the count read its size unless ua_bytes_read does.
    bool user_area(const toml::table &row)
    {
        std::string hex;
        DWORD fill = 0;
        // ua_fill is read only beside user_area, as it has no bytes to follow otherwise.
        if (row.get("user_area") == nullptr) {
            return true;
        }
        if (!text(row.get("user_area"), "user_area", hex) || !number(row, "ua_fill", fill)) {
            return false;
        }
        // Checked before memset, which keeps only the low byte and would turn 0x1FF into a fill of
        // 0xFF.
        if (fill > 0xFF) {
            return fail("'ua_fill' is a byte");
        }
        DWORD size = 0;
        // Fills the whole buffer before the hex bytes go over its start, so a read longer than the
        // given bytes returns the fill.
        std::memset(script_.user_area, static_cast<int>(fill), sizeof script_.user_area);
        // Moves one place for a space and two for a byte. "C0C7" therefore reads like "C0 C7", but
        // "C 0" fails because a space is no hex digit.
        for (std::size_t at = 0; at < hex.size();) {
            if (hex[at] == ' ') {
                ++at;
                continue;
            }
            // The tests run in this order for a reason: the full buffer is caught before a store,
            // and a lone last digit before hex[at + 1] is looked at. In "C0 C" the last digit is
            // at 3, and 3 + 1 is the length, so it fails. The casts are needed because isxdigit is
            // undefined for a negative char.
            if (size == USER_AREA_MAX_SIZE || at + 1 == hex.size()
                || std::isxdigit(static_cast<unsigned char>(hex[at])) == 0
                || std::isxdigit(static_cast<unsigned char>(hex[at + 1])) == 0) {
                return fail(R"('user_area' must be at most 512 hex bytes, "C0 C7 CE")");
            }
            // Both characters are known hex digits by now, so strtoul uses the whole pair: "C7"
            // gives 199.
            script_.user_area[size++] =
                static_cast<UCHAR>(std::strtoul(hex.substr(at, 2).c_str(), nullptr, 16));
            at += 2;
        }
        script_.ua_size = size;
        script_.ua_bytes_read = size;
        return true;
    }

    bool ua_size(const toml::table &row)
    {
        if (row.get("ua_size") == nullptr) {
            return true;
        }
        // Not limited to the bytes the script holds, so a row can report a size such as 4096 that
        // is larger than its user area.
        if (!number(row, "ua_size", script_.ua_size)) {
            return false;
        }
        script_.ua_bytes_read = script_.ua_size;
        return true;
    }

    const std::string &path_;
    driver_script &script_;
    std::string &error_;
};

// Read into memory and parsed from there: toml++'s file reading would bring
// iostreams into the stand-in DLL.
bool parse(const std::string &path, toml::table &table, std::string &error)
{
    // Binary mode, so that Windows does not translate line ends before the parser sees them.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot read the scenario file";
        return false;
    }
    std::string text;
    char block[4096];
    for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        text.append(block, got);
    }
    std::fclose(file);
    // This is toml++'s form without exceptions, where a syntax error comes back inside the result
    // and has to be tested for before the table is taken.
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        // Gives the line number, since a file that does not parse has no row or key to name.
        error = path + ":" + std::to_string(parsed.error().source().begin.line) + ": "
                + std::string(parsed.error().description());
        return false;
    }
    table = std::move(parsed).table();
    return true;
}

// The pointer leads into `file`, which must stay alive and unchanged while it is used. The first
// row of that name is taken, and a file with no row array gives null.
const toml::table *find_row(const toml::table &file, const std::string &name)
{
    const toml::array *rows = file["row"].as_array();
    for (std::size_t i = 0; rows != nullptr && i < rows->size(); ++i) {
        const toml::table *row = rows->get(i)->as_table();
        if (row != nullptr && (*row)["name"].value_or(std::string()) == name) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

bool load_scenario(const std::string &path, const std::string &row, driver_script &script,
                   std::string &error)
{
    toml::table file;
    if (!parse(path, file, error)) {
        return false;
    }
    const toml::table *found = find_row(file, row);
    if (found == nullptr) {
        error = path + ": no row named '" + row + "'";
        return false;
    }
    // Comes after the lookup, so an unreadable file or a missing row leaves the caller's script as
    // it was. Zero is FT_OK, so a status that no key sets means success.
    std::memset(&script, 0, sizeof script);
    script.opened_handle = driver_handle();
    // The row's own keys, and the defaults' for those it does not set.
    toml::table row_and_defaults = *found;
    if (const toml::table *defaults = file["defaults"].as_table()) {
        for (auto &&[key, value] : *defaults) {
            // Compares top-level keys only: a row with its own record gets none of the default
            // record's fields. Defaults copied in here pass through the same key check as the
            // row's own.
            if (!row_and_defaults.contains(key.str())) {
                row_and_defaults.insert(key, value);
            }
        }
    }
    return row_reader(path, script, error).read(row_and_defaults);
}

bool load_named_scenario(const std::string &path_and_row, driver_script &script, std::string &error)
{
    // The last '#' splits, so a path may contain one but a row name may not: "a#b.toml#r" is row
    // "r" of "a#b.toml".
    const std::size_t hash = path_and_row.rfind('#');
    if (hash == std::string::npos) {
        error = path_and_row + ": name a row as <file>#<row>";
        return false;
    }
    return load_scenario(path_and_row.substr(0, hash), path_and_row.substr(hash + 1), script,
                         error);
}

bool list_scenarios(const std::string &path, std::vector<scenario_row> &rows, std::string &error)
{
    toml::table file;
    if (!parse(path, file, error)) {
        return false;
    }
    const toml::array *entries = file["row"].as_array();
    for (std::size_t i = 0; entries != nullptr && i < entries->size(); ++i) {
        const toml::table &row = *entries->get(i)->as_table();
        scenario_row read;
        read.name = row["name"].value_or(std::string());
        // Indexing a missing key gives an empty view in toml++, so a row without these keys reads
        // as exit status 0, no calls and an empty screen. [defaults] plays no part in
        // expectations.
        read.expected.exit_status = row["expect"]["exit"].value_or(0);
        read.expected.screen = row["expect"]["screen"].value_or(std::string());
        if (const toml::array *calls = row["expect"]["calls"].as_array()) {
            for (const toml::node &call : *calls) {
                read.expected.calls.push_back(call.value_or(std::string()));
            }
        }
        // Appends, so rows the caller already had stay in front. The row's answers are not checked
        // here; that happens when it is loaded.
        rows.push_back(std::move(read));
    }
    return true;
}

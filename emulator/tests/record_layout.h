// FT_PROGRAM_DATA's layout and the status values, as one declaration of the
// driver's interface sees them. Two translation units fill these in: one
// compiled against the project's own header, one against the vendor's, so
// that neither header ever meets the other.
#ifndef EMULATOR_TESTS_RECORD_LAYOUT_H
#define EMULATOR_TESTS_RECORD_LAYOUT_H

#include <cstddef>

// Plain tables carry what one compilation made of the driver's interface, so that two compilations
// can be compared at run time. A unit includes its driver header, expands the macros below into a
// field array and a status array, and bundles them in an interface_layout. The types use no driver
// type, so the comparing test needs neither header. Entries are paired by index, so both units
// have to expand the same lists in the same order.
struct field_layout {
    const char *name;
    std::size_t offset;
    std::size_t size;
};

struct status_value {
    const char *name;
    unsigned long value;
};

// Points into the arrays of the unit that defines it and owns nothing.
struct interface_layout {
    const field_layout *fields;
    std::size_t field_count;
    std::size_t record_size;
    const status_value *statuses;
    std::size_t status_count;
    std::size_t dword_size, word_size, uchar_size, handle_size;
};

// A const object at namespace scope has internal linkage by default; these declarations let the
// definitions be seen from other units.
extern const interface_layout PROJECT_LAYOUT;
extern const interface_layout VENDOR_LAYOUT;

// A field name cannot be parenthesised.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define RECORD_FIELD_LAYOUT(kind, name)                                                            \
    {#name, offsetof(FT_PROGRAM_DATA, name), sizeof(static_cast<FT_PROGRAM_DATA *>(nullptr)->name)},

// A status added here is compared by the test without further change, but both headers have to
// define its name.
#define STATUS_VALUES                                                                              \
    {"FT_OK", FT_OK}, {"FT_INVALID_HANDLE", FT_INVALID_HANDLE},                                    \
        {"FT_DEVICE_NOT_FOUND", FT_DEVICE_NOT_FOUND},                                              \
        {"FT_DEVICE_NOT_OPENED", FT_DEVICE_NOT_OPENED}, {"FT_IO_ERROR", FT_IO_ERROR},              \
        {"FT_INSUFFICIENT_RESOURCES", FT_INSUFFICIENT_RESOURCES},                                  \
        {"FT_INVALID_PARAMETER", FT_INVALID_PARAMETER},                                            \
        {"FT_EEPROM_READ_FAILED", FT_EEPROM_READ_FAILED},                                          \
        {"FT_EEPROM_WRITE_FAILED", FT_EEPROM_WRITE_FAILED},                                        \
        {"FT_EEPROM_NOT_PRESENT", FT_EEPROM_NOT_PRESENT},                                          \
        {"FT_EEPROM_NOT_PROGRAMMED", FT_EEPROM_NOT_PROGRAMMED},                                    \
        {"FT_INVALID_ARGS", FT_INVALID_ARGS}, {"FT_NOT_SUPPORTED", FT_NOT_SUPPORTED},              \
        {"FT_OTHER_ERROR", FT_OTHER_ERROR},                                                        \
        {"FT_DEVICE_LIST_NOT_READY", FT_DEVICE_LIST_NOT_READY},

// Pass the arrays themselves: on a pointer, sizeof would give a wrong count. The values follow the
// member order of interface_layout, so change the two together.
#define INTERFACE_LAYOUT(fields, statuses)                                                         \
    {                                                                                              \
        (fields), sizeof(fields) / sizeof((fields)[0]), sizeof(FT_PROGRAM_DATA), (statuses),       \
            sizeof(statuses) / sizeof((statuses)[0]), sizeof(DWORD), sizeof(WORD), sizeof(UCHAR),  \
            sizeof(FT_HANDLE)                                                                      \
    }

#endif

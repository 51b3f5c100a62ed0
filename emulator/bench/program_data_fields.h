// The list of FT_PROGRAM_DATA's fields, checked against the project's own
// declaration: each of the 130 fields exactly once, in order. The device
// file names record fields by these names and the trace prints the whole
// record from this list.
#ifndef EMULATOR_BENCH_PROGRAM_DATA_FIELDS_H
#define EMULATOR_BENCH_PROGRAM_DATA_FIELDS_H

#include <cstddef>

#include "d2xx_types.h"
#include "program_data_field_list.h"

namespace emulator {

constexpr std::size_t PROGRAM_DATA_FIELD_COUNT = 130;

namespace program_data_fields_check {
#define EMULATOR_FIELD_OFFSET(kind, name) offsetof(FT_PROGRAM_DATA, name),
constexpr std::size_t offsets[] = {EMULATOR_PROGRAM_DATA_FIELDS(EMULATOR_FIELD_OFFSET)};
#undef EMULATOR_FIELD_OFFSET

constexpr bool strictly_increasing()
{
    for (std::size_t i = 1; i < sizeof(offsets) / sizeof(offsets[0]); ++i) {
        if (offsets[i] <= offsets[i - 1]) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof(offsets) / sizeof(offsets[0]) == PROGRAM_DATA_FIELD_COUNT,
              "every field, once");
static_assert(strictly_increasing(), "fields in declaration order");
}  // namespace program_data_fields_check

}  // namespace emulator

#endif

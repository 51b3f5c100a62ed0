// The driver's interface as the project declares it.
#include "d2xx_types.h"
#include "program_data_fields.h"
#include "record_layout.h"

namespace {
const field_layout FIELDS[] = {PROGRAM_DATA_FIELDS(RECORD_FIELD_LAYOUT)};
const status_value STATUSES[] = {STATUS_VALUES};
}  // namespace

const interface_layout PROJECT_LAYOUT = INTERFACE_LAYOUT(FIELDS, STATUSES);

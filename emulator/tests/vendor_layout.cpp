// The driver's interface as the vendor's own header declares it: the header
// fetched with the vendor's library, compiled here and nowhere in the product.
#include <ftd2xx.h>

#include "program_data_fields.h"
#include "record_layout.h"

namespace {
const field_layout FIELDS[] = {PROGRAM_DATA_FIELDS(RECORD_FIELD_LAYOUT)};
const status_value STATUSES[] = {STATUS_VALUES};
}  // namespace

const interface_layout VENDOR_LAYOUT = INTERFACE_LAYOUT(FIELDS, STATUSES);

// On Linux and macOS the vendor's library lists only FTDI's own product IDs
// unless told of one more vendor and product pair; without this it would
// never list a KR714.
#include "../product_ids.h"
#include "admit_ids.h"
#include "d2xx_api.h"

void admit_kr714_ids()
{
    ::FT_SetVIDPID(FTDI_VENDOR_ID, TARGET_PID);  // its status changes nothing we do
}

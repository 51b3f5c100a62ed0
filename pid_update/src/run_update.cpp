#include "run_update.h"

#include "device/find_target_device.h"
#include "device/rewrite_product_id.h"

int run_update(ftdi_port &port, console &out)
{
    console_printf(out, "** VORTALEX ** \n\n");
    console_printf(out, "\n** KR714 windows 11 compatibility utility ** \n");
    console_printf(out, "Please make sure to run this utility with Core \n");
    console_printf(out, "isolation turned OFF or on a Windows 10 machine\n\n");

    // No driver call before this pause: a user who stops here leaves every device untouched.
    console_printf(out, "Press any key to continue...\n");
    out.wait_for_key();

    const search_result found = find_target_device(port, out);
    if (found.outcome != EXACTLY_ONE) {
        return 1;  // discovery has printed why
    }
    return rewrite_product_id(port, found.index, out);
}

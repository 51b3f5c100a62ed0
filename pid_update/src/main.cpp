// pid_update: moves a KR714 instrument onto the current FTDI driver by
// rewriting the product ID in its EEPROM. Takes no arguments.
#include "console.h"
#include "driver/ftdi_port.h"
#include "run_update.h"

int main()
{
    console &out = system_console();  // first: it sets up standard output's buffering
    const int exit_status = run_update(d2xx_port(), out);
    console_printf(out, "Press any key to continue...\n");
    out.wait_for_key();
    return exit_status;
}

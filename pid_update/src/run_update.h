// The run from banner to result: the first pause, the search for the KR714
// and, when exactly one is found, the rewrite of its product ID.
#ifndef PID_UPDATE_RUN_UPDATE_H
#define PID_UPDATE_RUN_UPDATE_H

#include "console.h"
#include "driver/ftdi_port.h"

// Returns the exit status: 0 exactly when the EEPROM was programmed, else 1.
int run_update(ftdi_port &port, console &out);

#endif

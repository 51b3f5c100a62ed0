// Makes the installed driver list a KR714 (USB IDs 0403:7FD0), where the
// driver needs to be told: one implementation per platform, chosen by the
// build.
#ifndef PID_UPDATE_DRIVER_ADMIT_IDS_H
#define PID_UPDATE_DRIVER_ADMIT_IDS_H

// Called once, just before the first device list is made.
void admit_kr714_ids();

#endif

// Why the driver library cannot be used, in the owner's terms. The platform's
// side decides it from its loader's own answers; the core only tells the
// owner. Kept apart from the D2XX declarations, so that the loader, which
// sees <windows.h>, can name it too.
#ifndef PID_UPDATE_DRIVER_DRIVER_LOAD_FAILURE_H
#define PID_UPDATE_DRIVER_DRIVER_LOAD_FAILURE_H

enum class driver_load_failure {
    NONE,
    NOT_FOUND,           // no such library where the utility looks for it
    WRONG_ARCHITECTURE,  // a file of that name, but no library this program can load
    ARM_PROCESSOR,       // the PC has an ARM processor, where the driver has no library for it
    TOO_OLD,             // loaded, but it lacks one of the operations
    OTHER,               // the loader refused it for another reason, its own code says which
};

#endif

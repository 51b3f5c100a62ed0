// Between the driver's FT_PROGRAM_DATA record (version 5) and the modelled
// FT232H settings: what FT_EE_Read hands out and what FT_EE_Program takes.
#ifndef EMULATOR_PROGRAM_DATA_MAPPING_H
#define EMULATOR_PROGRAM_DATA_MAPPING_H

#include <string>

#include "d2xx_types.h"
#include "ft232h_image.h"

namespace emulator {

// Fills the record as the driver does for an FT232H: the common fields and
// the FT232H-specific ones from the image, every field of the other chips
// zero. Signature1, Signature2 and Version stay as the caller set them, and
// so do the four string pointers; each string is copied, terminated, into the
// buffer its pointer names (the caller sizes the buffers; a null pointer means
// "skip this string").
void fillProgramData(const Ft232hSettings &settings, const std::string &manufacturerId,
                     FT_PROGRAM_DATA &data);

struct ProgramRequest {
    Ft232hSettings settings;
    std::string manufacturerId;
    bool serialNumberGiven = false;  // false: null or empty, the driver makes one up
};

enum class RecordProblem {
    none,
    missingString,       // Manufacturer or Description is a null pointer
    unterminatedString,  // no NUL within the longest string a descriptor can hold
};

RecordProblem readProgramData(const FT_PROGRAM_DATA &data, ProgramRequest &request);

}  // namespace emulator

#endif

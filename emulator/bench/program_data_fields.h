// Every field of FT_PROGRAM_DATA (version 5), in declaration order, as an
// X-macro: FIELD(kind, name) with kind DWORD, WORD, UCHAR or STRING (a char
// pointer). The device file names record fields by these names and the trace
// prints the whole record from this list; the checks below make sure it names
// each of the 130 fields exactly once, in order.
#ifndef EMULATOR_BENCH_PROGRAM_DATA_FIELDS_H
#define EMULATOR_BENCH_PROGRAM_DATA_FIELDS_H

#include <cstddef>

#include "d2xx_types.h"

#define EMULATOR_PROGRAM_DATA_FIELDS(FIELD)                                                        \
    FIELD(DWORD, Signature1)                                                                       \
    FIELD(DWORD, Signature2)                                                                       \
    FIELD(DWORD, Version)                                                                          \
    FIELD(WORD, VendorId)                                                                          \
    FIELD(WORD, ProductId)                                                                         \
    FIELD(STRING, Manufacturer)                                                                    \
    FIELD(STRING, ManufacturerId)                                                                  \
    FIELD(STRING, Description)                                                                     \
    FIELD(STRING, SerialNumber)                                                                    \
    FIELD(WORD, MaxPower)                                                                          \
    FIELD(WORD, PnP)                                                                               \
    FIELD(WORD, SelfPowered)                                                                       \
    FIELD(WORD, RemoteWakeup)                                                                      \
    FIELD(UCHAR, Rev4)                                                                             \
    FIELD(UCHAR, IsoIn)                                                                            \
    FIELD(UCHAR, IsoOut)                                                                           \
    FIELD(UCHAR, PullDownEnable)                                                                   \
    FIELD(UCHAR, SerNumEnable)                                                                     \
    FIELD(UCHAR, USBVersionEnable)                                                                 \
    FIELD(WORD, USBVersion)                                                                        \
    FIELD(UCHAR, Rev5)                                                                             \
    FIELD(UCHAR, IsoInA)                                                                           \
    FIELD(UCHAR, IsoInB)                                                                           \
    FIELD(UCHAR, IsoOutA)                                                                          \
    FIELD(UCHAR, IsoOutB)                                                                          \
    FIELD(UCHAR, PullDownEnable5)                                                                  \
    FIELD(UCHAR, SerNumEnable5)                                                                    \
    FIELD(UCHAR, USBVersionEnable5)                                                                \
    FIELD(WORD, USBVersion5)                                                                       \
    FIELD(UCHAR, AIsHighCurrent)                                                                   \
    FIELD(UCHAR, BIsHighCurrent)                                                                   \
    FIELD(UCHAR, IFAIsFifo)                                                                        \
    FIELD(UCHAR, IFAIsFifoTar)                                                                     \
    FIELD(UCHAR, IFAIsFastSer)                                                                     \
    FIELD(UCHAR, AIsVCP)                                                                           \
    FIELD(UCHAR, IFBIsFifo)                                                                        \
    FIELD(UCHAR, IFBIsFifoTar)                                                                     \
    FIELD(UCHAR, IFBIsFastSer)                                                                     \
    FIELD(UCHAR, BIsVCP)                                                                           \
    FIELD(UCHAR, UseExtOsc)                                                                        \
    FIELD(UCHAR, HighDriveIOs)                                                                     \
    FIELD(UCHAR, EndpointSize)                                                                     \
    FIELD(UCHAR, PullDownEnableR)                                                                  \
    FIELD(UCHAR, SerNumEnableR)                                                                    \
    FIELD(UCHAR, InvertTXD)                                                                        \
    FIELD(UCHAR, InvertRXD)                                                                        \
    FIELD(UCHAR, InvertRTS)                                                                        \
    FIELD(UCHAR, InvertCTS)                                                                        \
    FIELD(UCHAR, InvertDTR)                                                                        \
    FIELD(UCHAR, InvertDSR)                                                                        \
    FIELD(UCHAR, InvertDCD)                                                                        \
    FIELD(UCHAR, InvertRI)                                                                         \
    FIELD(UCHAR, Cbus0)                                                                            \
    FIELD(UCHAR, Cbus1)                                                                            \
    FIELD(UCHAR, Cbus2)                                                                            \
    FIELD(UCHAR, Cbus3)                                                                            \
    FIELD(UCHAR, Cbus4)                                                                            \
    FIELD(UCHAR, RIsD2XX)                                                                          \
    FIELD(UCHAR, PullDownEnable7)                                                                  \
    FIELD(UCHAR, SerNumEnable7)                                                                    \
    FIELD(UCHAR, ALSlowSlew)                                                                       \
    FIELD(UCHAR, ALSchmittInput)                                                                   \
    FIELD(UCHAR, ALDriveCurrent)                                                                   \
    FIELD(UCHAR, AHSlowSlew)                                                                       \
    FIELD(UCHAR, AHSchmittInput)                                                                   \
    FIELD(UCHAR, AHDriveCurrent)                                                                   \
    FIELD(UCHAR, BLSlowSlew)                                                                       \
    FIELD(UCHAR, BLSchmittInput)                                                                   \
    FIELD(UCHAR, BLDriveCurrent)                                                                   \
    FIELD(UCHAR, BHSlowSlew)                                                                       \
    FIELD(UCHAR, BHSchmittInput)                                                                   \
    FIELD(UCHAR, BHDriveCurrent)                                                                   \
    FIELD(UCHAR, IFAIsFifo7)                                                                       \
    FIELD(UCHAR, IFAIsFifoTar7)                                                                    \
    FIELD(UCHAR, IFAIsFastSer7)                                                                    \
    FIELD(UCHAR, AIsVCP7)                                                                          \
    FIELD(UCHAR, IFBIsFifo7)                                                                       \
    FIELD(UCHAR, IFBIsFifoTar7)                                                                    \
    FIELD(UCHAR, IFBIsFastSer7)                                                                    \
    FIELD(UCHAR, BIsVCP7)                                                                          \
    FIELD(UCHAR, PowerSaveEnable)                                                                  \
    FIELD(UCHAR, PullDownEnable8)                                                                  \
    FIELD(UCHAR, SerNumEnable8)                                                                    \
    FIELD(UCHAR, ASlowSlew)                                                                        \
    FIELD(UCHAR, ASchmittInput)                                                                    \
    FIELD(UCHAR, ADriveCurrent)                                                                    \
    FIELD(UCHAR, BSlowSlew)                                                                        \
    FIELD(UCHAR, BSchmittInput)                                                                    \
    FIELD(UCHAR, BDriveCurrent)                                                                    \
    FIELD(UCHAR, CSlowSlew)                                                                        \
    FIELD(UCHAR, CSchmittInput)                                                                    \
    FIELD(UCHAR, CDriveCurrent)                                                                    \
    FIELD(UCHAR, DSlowSlew)                                                                        \
    FIELD(UCHAR, DSchmittInput)                                                                    \
    FIELD(UCHAR, DDriveCurrent)                                                                    \
    FIELD(UCHAR, ARIIsTXDEN)                                                                       \
    FIELD(UCHAR, BRIIsTXDEN)                                                                       \
    FIELD(UCHAR, CRIIsTXDEN)                                                                       \
    FIELD(UCHAR, DRIIsTXDEN)                                                                       \
    FIELD(UCHAR, AIsVCP8)                                                                          \
    FIELD(UCHAR, BIsVCP8)                                                                          \
    FIELD(UCHAR, CIsVCP8)                                                                          \
    FIELD(UCHAR, DIsVCP8)                                                                          \
    FIELD(UCHAR, PullDownEnableH)                                                                  \
    FIELD(UCHAR, SerNumEnableH)                                                                    \
    FIELD(UCHAR, ACSlowSlewH)                                                                      \
    FIELD(UCHAR, ACSchmittInputH)                                                                  \
    FIELD(UCHAR, ACDriveCurrentH)                                                                  \
    FIELD(UCHAR, ADSlowSlewH)                                                                      \
    FIELD(UCHAR, ADSchmittInputH)                                                                  \
    FIELD(UCHAR, ADDriveCurrentH)                                                                  \
    FIELD(UCHAR, Cbus0H)                                                                           \
    FIELD(UCHAR, Cbus1H)                                                                           \
    FIELD(UCHAR, Cbus2H)                                                                           \
    FIELD(UCHAR, Cbus3H)                                                                           \
    FIELD(UCHAR, Cbus4H)                                                                           \
    FIELD(UCHAR, Cbus5H)                                                                           \
    FIELD(UCHAR, Cbus6H)                                                                           \
    FIELD(UCHAR, Cbus7H)                                                                           \
    FIELD(UCHAR, Cbus8H)                                                                           \
    FIELD(UCHAR, Cbus9H)                                                                           \
    FIELD(UCHAR, IsFifoH)                                                                          \
    FIELD(UCHAR, IsFifoTarH)                                                                       \
    FIELD(UCHAR, IsFastSerH)                                                                       \
    FIELD(UCHAR, IsFT1248H)                                                                        \
    FIELD(UCHAR, FT1248CpolH)                                                                      \
    FIELD(UCHAR, FT1248LsbH)                                                                       \
    FIELD(UCHAR, FT1248FlowControlH)                                                               \
    FIELD(UCHAR, IsVCPH)                                                                           \
    FIELD(UCHAR, PowerSaveEnableH)

namespace emulator {

constexpr std::size_t PROGRAM_DATA_FIELD_COUNT = 130;

namespace program_data_fields_check {
#define EMULATOR_FIELD_OFFSET(kind, name) offsetof(FT_PROGRAM_DATA, name),
constexpr std::size_t offsets[] = {EMULATOR_PROGRAM_DATA_FIELDS(EMULATOR_FIELD_OFFSET)};
#undef EMULATOR_FIELD_OFFSET

constexpr bool strictly_increasing()
{
    for (std::size_t i = 1; i < sizeof(offsets) / sizeof(offsets[0]); ++i)
        if (offsets[i] <= offsets[i - 1]) return false;
    return true;
}
static_assert(sizeof(offsets) / sizeof(offsets[0]) == PROGRAM_DATA_FIELD_COUNT,
              "every field, once");
static_assert(strictly_increasing(), "fields in declaration order");
}  // namespace program_data_fields_check

}  // namespace emulator

#endif

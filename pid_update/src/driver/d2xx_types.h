// Types and the EEPROM configuration record of the FTDI D2XX driver library,
// declared from its published binary interface. The driver writes into
// FT_PROGRAM_DATA, so its layout must match the vendor's byte for byte; the
// static_asserts below pin it.
#ifndef PID_UPDATE_DRIVER_D2XX_TYPES_H
#define PID_UPDATE_DRIVER_D2XX_TYPES_H

#include <cstddef>
#include <cstdint>

#include "program_data_fields.h"

#if defined(_WIN32)
#define FT_API __stdcall  // only changes anything on 32-bit x86
#else
#define FT_API
#endif

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UCHAR = std::uint8_t;
using FT_STATUS = std::uint32_t;
using FT_HANDLE = void *;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
    FT_DEVICE_LIST_NOT_READY = 19,
};

// Serial and description buffers of FT_GetDeviceInfoDetail.
constexpr std::size_t DEVICE_SERIAL_SIZE = 16;
constexpr std::size_t DEVICE_DESCRIPTION_SIZE = 64;

// FT_EE_Read writes each of the record's strings with no length given. A USB
// string descriptor's length byte caps it at 126 characters; one more for the
// NUL.
constexpr std::size_t EEPROM_STRING_SIZE = 127;

// The largest EEPROM user area: all of the largest EEPROM the driver
// supports (a 93C66, 512 bytes). A real user area is always smaller, since
// the configuration and strings take their share.
constexpr DWORD USER_AREA_MAX_SIZE = 512;

// The record form that covers the FT232H (version 5): the whole record below.
constexpr DWORD PROGRAM_DATA_VERSION = 5;

struct FT_PROGRAM_DATA {
    DWORD Signature1;  // 0x00000000
    DWORD Signature2;  // 0xFFFFFFFF
    DWORD Version;     // tells the driver how much of the record it may use
    WORD VendorId;
    WORD ProductId;
    char *Manufacturer;
    char *ManufacturerId;
    char *Description;
    char *SerialNumber;
    WORD MaxPower;
    WORD PnP;
    WORD SelfPowered;
    WORD RemoteWakeup;
    // FT232B (version 0)
    UCHAR Rev4;
    UCHAR IsoIn;
    UCHAR IsoOut;
    UCHAR PullDownEnable;
    UCHAR SerNumEnable;
    UCHAR USBVersionEnable;
    WORD USBVersion;
    // FT2232 (version 1)
    UCHAR Rev5;
    UCHAR IsoInA;
    UCHAR IsoInB;
    UCHAR IsoOutA;
    UCHAR IsoOutB;
    UCHAR PullDownEnable5;
    UCHAR SerNumEnable5;
    UCHAR USBVersionEnable5;
    WORD USBVersion5;
    UCHAR AIsHighCurrent;
    UCHAR BIsHighCurrent;
    UCHAR IFAIsFifo;
    UCHAR IFAIsFifoTar;
    UCHAR IFAIsFastSer;
    UCHAR AIsVCP;
    UCHAR IFBIsFifo;
    UCHAR IFBIsFifoTar;
    UCHAR IFBIsFastSer;
    UCHAR BIsVCP;
    // FT232R (version 2)
    UCHAR UseExtOsc;
    UCHAR HighDriveIOs;
    UCHAR EndpointSize;
    UCHAR PullDownEnableR;
    UCHAR SerNumEnableR;
    UCHAR InvertTXD;
    UCHAR InvertRXD;
    UCHAR InvertRTS;
    UCHAR InvertCTS;
    UCHAR InvertDTR;
    UCHAR InvertDSR;
    UCHAR InvertDCD;
    UCHAR InvertRI;
    UCHAR Cbus0;
    UCHAR Cbus1;
    UCHAR Cbus2;
    UCHAR Cbus3;
    UCHAR Cbus4;
    UCHAR RIsD2XX;
    // FT2232H (version 3)
    UCHAR PullDownEnable7;
    UCHAR SerNumEnable7;
    UCHAR ALSlowSlew;
    UCHAR ALSchmittInput;
    UCHAR ALDriveCurrent;
    UCHAR AHSlowSlew;
    UCHAR AHSchmittInput;
    UCHAR AHDriveCurrent;
    UCHAR BLSlowSlew;
    UCHAR BLSchmittInput;
    UCHAR BLDriveCurrent;
    UCHAR BHSlowSlew;
    UCHAR BHSchmittInput;
    UCHAR BHDriveCurrent;
    UCHAR IFAIsFifo7;
    UCHAR IFAIsFifoTar7;
    UCHAR IFAIsFastSer7;
    UCHAR AIsVCP7;
    UCHAR IFBIsFifo7;
    UCHAR IFBIsFifoTar7;
    UCHAR IFBIsFastSer7;
    UCHAR BIsVCP7;
    UCHAR PowerSaveEnable;
    // FT4232H (version 4)
    UCHAR PullDownEnable8;
    UCHAR SerNumEnable8;
    UCHAR ASlowSlew;
    UCHAR ASchmittInput;
    UCHAR ADriveCurrent;
    UCHAR BSlowSlew;
    UCHAR BSchmittInput;
    UCHAR BDriveCurrent;
    UCHAR CSlowSlew;
    UCHAR CSchmittInput;
    UCHAR CDriveCurrent;
    UCHAR DSlowSlew;
    UCHAR DSchmittInput;
    UCHAR DDriveCurrent;
    UCHAR ARIIsTXDEN;
    UCHAR BRIIsTXDEN;
    UCHAR CRIIsTXDEN;
    UCHAR DRIIsTXDEN;
    UCHAR AIsVCP8;
    UCHAR BIsVCP8;
    UCHAR CIsVCP8;
    UCHAR DIsVCP8;
    // FT232H (version 5)
    UCHAR PullDownEnableH;
    UCHAR SerNumEnableH;
    UCHAR ACSlowSlewH;
    UCHAR ACSchmittInputH;
    UCHAR ACDriveCurrentH;
    UCHAR ADSlowSlewH;
    UCHAR ADSchmittInputH;
    UCHAR ADDriveCurrentH;
    UCHAR Cbus0H;
    UCHAR Cbus1H;
    UCHAR Cbus2H;
    UCHAR Cbus3H;
    UCHAR Cbus4H;
    UCHAR Cbus5H;
    UCHAR Cbus6H;
    UCHAR Cbus7H;
    UCHAR Cbus8H;
    UCHAR Cbus9H;
    UCHAR IsFifoH;
    UCHAR IsFifoTarH;
    UCHAR IsFastSerH;
    UCHAR IsFT1248H;
    UCHAR FT1248CpolH;
    UCHAR FT1248LsbH;
    UCHAR FT1248FlowControlH;
    UCHAR IsVCPH;
    UCHAR PowerSaveEnableH;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FT_PROGRAM_DATA) == 176, "vendor layout, 64-bit");
static_assert(offsetof(FT_PROGRAM_DATA, MaxPower) == 48, "vendor layout, 64-bit");
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnable7) == 103, "vendor layout, 64-bit");
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnableH) == 148, "vendor layout, 64-bit");
#elif UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FT_PROGRAM_DATA) == 160, "vendor layout, 32-bit");
static_assert(offsetof(FT_PROGRAM_DATA, MaxPower) == 32, "vendor layout, 32-bit");
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnable7) == 87, "vendor layout, 32-bit");
static_assert(offsetof(FT_PROGRAM_DATA, PullDownEnableH) == 132, "vendor layout, 32-bit");
#endif
static_assert(offsetof(FT_PROGRAM_DATA, Signature1) == 0, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, Signature2) == 4, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, Version) == 8, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, VendorId) == 12, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, ProductId) == 14, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, Manufacturer) == 16, "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, ManufacturerId) == 16 + sizeof(char *), "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, Description) == 16 + 2 * sizeof(char *), "vendor layout");
static_assert(offsetof(FT_PROGRAM_DATA, SerialNumber) == 16 + 3 * sizeof(char *), "vendor layout");

// The field list names each of the record's 130 fields once, in order.
namespace program_data_fields_check {
#define PROGRAM_DATA_FIELD_OFFSET(kind, name) offsetof(FT_PROGRAM_DATA, name),
constexpr std::size_t OFFSETS[] = {PROGRAM_DATA_FIELDS(PROGRAM_DATA_FIELD_OFFSET)};
#undef PROGRAM_DATA_FIELD_OFFSET

constexpr bool strictly_increasing()
{
    for (std::size_t i = 1; i < sizeof OFFSETS / sizeof OFFSETS[0]; ++i) {
        if (OFFSETS[i] <= OFFSETS[i - 1]) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof OFFSETS / sizeof OFFSETS[0] == 130, "every field, once");
static_assert(strictly_increasing(), "the fields in declaration order");
}  // namespace program_data_fields_check

#endif

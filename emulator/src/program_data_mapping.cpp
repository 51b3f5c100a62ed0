/*
 * Copies settings field by field between Ft232hSettings and the driver's FT_PROGRAM_DATA record,
 * one function for each direction. Reading out builds a fresh record around the caller's own
 * pointers and writes the strings into the buffers they name. Reading in checks that the strings
 * are present and terminated, but leaves numeric ranges and combined string lengths to
 * encodeFt232hImage.
 */
#include "program_data_mapping.h"

#include <cstring>

#include "bounded_string.h"

namespace emulator {
namespace {

void copyOut(const std::string &text, char *destination)
{
    if (destination == nullptr) return;
    // The extra byte is the terminating NUL, so "FTDI" writes five bytes. The buffer's capacity is
    // not known here, so nothing limits the copy.
    std::memcpy(destination, text.c_str(), text.size() + 1);
}

UCHAR flag(bool on)
{
    return on ? 1 : 0;
}

// Longest string a descriptor can hold, plus its NUL.
constexpr std::size_t CALLER_STRING_BOUND = MAX_DESCRIPTOR_CHARACTERS + 1;

// A null pointer reads as an empty string (the caller checks the ones that
// must be there).
bool readString(const char *source, std::string &text)
{
    // Clearing matters because text may already hold something, such as a default from
    // Ft232hSettings.
    if (source == nullptr) {
        text.clear();
        return true;
    }
    // The bound is 127: 126 characters and the NUL. The text is stored even when no NUL was found,
    // so callers must go by the return value.
    BoundedString read = readBoundedString(source, CALLER_STRING_BOUND);
    text = read.text;
    return read.terminated;
}

}  // namespace

void fillProgramData(const Ft232hSettings &settings, const std::string &manufacturerId,
                     FT_PROGRAM_DATA &data)
{
    // Starts from zero so that fields not assigned below, those of other chips, come out as 0
    // whatever the caller left in them.
    FT_PROGRAM_DATA filled{};
    // These are carried over because the assignment at the end replaces the whole record; without
    // them the caller would lose its buffer pointers.
    filled.Signature1 = data.Signature1;
    filled.Signature2 = data.Signature2;
    filled.Version = data.Version;
    filled.Manufacturer = data.Manufacturer;
    filled.ManufacturerId = data.ManufacturerId;
    filled.Description = data.Description;
    filled.SerialNumber = data.SerialNumber;

    filled.VendorId = settings.vendorId;
    filled.ProductId = settings.productId;
    filled.MaxPower = static_cast<WORD>(settings.maxPowerMilliamps);
    filled.SelfPowered = flag(settings.selfPowered);
    filled.RemoteWakeup = flag(settings.remoteWakeup);

    filled.PullDownEnableH = flag(settings.pullDownEnable);
    filled.SerNumEnableH = flag(settings.serialNumberEnable);
    filled.ACSlowSlewH = flag(settings.acBus.slowSlew);
    filled.ACSchmittInputH = flag(settings.acBus.schmittInput);
    filled.ACDriveCurrentH = static_cast<UCHAR>(settings.acBus.driveCurrentMilliamps);
    filled.ADSlowSlewH = flag(settings.adBus.slowSlew);
    filled.ADSchmittInputH = flag(settings.adBus.schmittInput);
    filled.ADDriveCurrentH = static_cast<UCHAR>(settings.adBus.driveCurrentMilliamps);
    // The record has a separate field for each pin, so this table gives them an index. Its order
    // must match settings.cbus.
    UCHAR *const cbus[] = {&filled.Cbus0H, &filled.Cbus1H, &filled.Cbus2H, &filled.Cbus3H,
                           &filled.Cbus4H, &filled.Cbus5H, &filled.Cbus6H, &filled.Cbus7H,
                           &filled.Cbus8H, &filled.Cbus9H};
    for (std::size_t pin = 0; pin < settings.cbus.size(); ++pin) *cbus[pin] = settings.cbus[pin];
    filled.IsFifoH = flag(settings.isFifo);
    filled.IsFifoTarH = flag(settings.isFifoTarget);
    filled.IsFastSerH = flag(settings.isFastSerial);
    filled.IsFT1248H = flag(settings.isFt1248);
    filled.FT1248CpolH = flag(settings.ft1248ClockPolarityHigh);
    filled.FT1248LsbH = flag(settings.ft1248LsbFirst);
    filled.FT1248FlowControlH = flag(settings.ft1248FlowControl);
    filled.IsVCPH = flag(settings.isVcp);
    filled.PowerSaveEnableH = flag(settings.powerSaveEnable);

    copyOut(settings.manufacturer, filled.Manufacturer);
    copyOut(manufacturerId, filled.ManufacturerId);
    copyOut(settings.description, filled.Description);
    copyOut(settings.serialNumber, filled.SerialNumber);
    data = filled;
}

RecordProblem readProgramData(const FT_PROGRAM_DATA &data, ProgramRequest &request)
{
    // Only these two strings are mandatory. A null ManufacturerId or SerialNumber passes and reads
    // as empty.
    if (data.Manufacturer == nullptr || data.Description == nullptr)
        return RecordProblem::missingString;
    Ft232hSettings &settings = request.settings;
    // Strings are read straight into the request, so after a failure it may be partly filled and
    // should not be used.
    if (!readString(data.Manufacturer, settings.manufacturer)
        || !readString(data.Description, settings.description)
        || !readString(data.ManufacturerId, request.manufacturerId)
        || !readString(data.SerialNumber, settings.serialNumber))
        return RecordProblem::unterminatedString;
    // Null and empty have become the same by now, so either one counts as not given.
    request.serialNumberGiven = !settings.serialNumber.empty();

    settings.vendorId = data.VendorId;
    settings.productId = data.ProductId;
    // Taken over unchecked, like the drive currents and CBUS functions below: a drive current of 5
    // passes here and makes encodeFt232hImage return valueOutOfRange.
    settings.maxPowerMilliamps = data.MaxPower;
    // Any nonzero byte counts as set, here and in the flags below, so a 2 written by the caller is
    // handed back as 1 by fillProgramData.
    settings.selfPowered = data.SelfPowered != 0;
    settings.remoteWakeup = data.RemoteWakeup != 0;
    settings.pullDownEnable = data.PullDownEnableH != 0;
    settings.serialNumberEnable = data.SerNumEnableH != 0;
    // The values follow the member order of PinGroupDrive: slew, Schmitt input, current. Swapping
    // the two flags would still compile.
    settings.acBus = {data.ACSlowSlewH != 0, data.ACSchmittInputH != 0, data.ACDriveCurrentH};
    settings.adBus = {data.ADSlowSlewH != 0, data.ADSchmittInputH != 0, data.ADDriveCurrentH};
    settings.cbus = {data.Cbus0H, data.Cbus1H, data.Cbus2H, data.Cbus3H, data.Cbus4H,
                     data.Cbus5H, data.Cbus6H, data.Cbus7H, data.Cbus8H, data.Cbus9H};
    settings.isFifo = data.IsFifoH != 0;
    settings.isFifoTarget = data.IsFifoTarH != 0;
    settings.isFastSerial = data.IsFastSerH != 0;
    settings.isFt1248 = data.IsFT1248H != 0;
    settings.ft1248ClockPolarityHigh = data.FT1248CpolH != 0;
    settings.ft1248LsbFirst = data.FT1248LsbH != 0;
    settings.ft1248FlowControl = data.FT1248FlowControlH != 0;
    settings.isVcp = data.IsVCPH != 0;
    settings.powerSaveEnable = data.PowerSaveEnableH != 0;
    return RecordProblem::none;
}

}  // namespace emulator

#include "emulated_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "binary_file.h"
#include "program_data_mapping.h"
#include "serial_number.h"

namespace emulator {
namespace {

constexpr DWORD FTDI_VENDOR_ID = 0x0403;
// Product IDs the Linux/macOS driver lists without being told.
constexpr DWORD DEFAULT_PRODUCT_IDS[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

constexpr DWORD FLAG_OPENED = 0x1;
constexpr DWORD FLAG_HIGH_SPEED = 0x2;
constexpr DWORD TYPE_FT2232H = 6;
constexpr DWORD TYPE_FT4232H = 7;
constexpr DWORD TYPE_FT232H = 8;
constexpr DWORD FIRST_DEFAULT_LOCATION = 0x1001;

// An FT232H whose EEPROM is blank or corrupt comes up with the chip's own
// defaults, and so does one with no EEPROM at all.
constexpr DWORD FACTORY_FT232H_ID = (FTDI_VENDOR_ID << 16) | 0x6014;
constexpr const char *FACTORY_FT232H_DESCRIPTION = "Single RS232-HS";

// Filler for the hostile driver that leaves no room for a NUL.
constexpr char UNTERMINATED_FILLER = '*';

bool isHighSpeedType(DWORD type)
{
    return type == TYPE_FT2232H || type == TYPE_FT4232H || type == TYPE_FT232H;
}

DWORD deviceId(DWORD vendorId, DWORD productId)
{
    return (vendorId << 16) | (productId & 0xFFFF);
}

// Copies a string into a fixed driver buffer: cut and terminated as the
// driver does, or filled to the last byte with no NUL when asked to be hostile.
void copyToBuffer(const std::string &text, void *buffer, std::size_t size, bool unterminated)
{
    if (buffer == nullptr) return;
    char *out = static_cast<char *>(buffer);
    if (unterminated) {
        std::memset(out, UNTERMINATED_FILLER, size);
        std::memcpy(out, text.data(), std::min(text.size(), size));
        return;
    }
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// What the trace shows of a string the driver handed out.
std::string asHandedOut(const std::string &text, std::size_t size, bool unterminated)
{
    std::string shown = text.substr(0, unterminated ? size : size - 1);
    if (unterminated) shown.resize(size, UNTERMINATED_FILLER);
    return shown;
}

bool hasValidHeader(const FT_PROGRAM_DATA &data)
{
    return data.Signature1 == 0x00000000 && data.Signature2 == 0xFFFFFFFF
           && data.Version >= PROGRAM_DATA_VERSION;
}

void reportParseError(const std::string &message)
{
    std::fprintf(stderr, "ftd2xx emulator: %s\n", message.c_str());
}

}  // namespace

EmulatedDriver::EmulatedDriver(DriverOptions options)
    : options_(std::move(options)), trace_(options_.tracePath)
{
}

bool EmulatedDriver::loadDevices()
{
    if (loaded_) return !loadFailed_;
    loaded_ = true;
    std::vector<std::uint8_t> bytes;
    // No file named, or none there: nothing is plugged in.
    if (options_.devicesPath.empty() || !readWholeFile(options_.devicesPath, bytes)) return true;

    DeviceFile file;
    std::string error;
    if (!parseDeviceFile(std::string(bytes.begin(), bytes.end()), options_.devicesPath, file,
                         error)) {
        reportParseError(error);
        loadFailed_ = true;
        return false;
    }
    listSettings_ = file.list;
    for (std::size_t position = 0; position < file.devices.size(); ++position) {
        auto device = std::make_unique<Device>();
        device->entry = std::move(file.devices[position]);
        const DeviceEntry &entry = device->entry;
        device->flags = entry.flags.value_or(isHighSpeedType(entry.type) ? FLAG_HIGH_SPEED : 0);
        device->locationId =
            entry.locationId.value_or(FIRST_DEFAULT_LOCATION + static_cast<DWORD>(position));
        if (entry.eepromPath.empty()) {
            device->id = entry.id.value_or(FACTORY_FT232H_ID);
            device->serialNumber = entry.serialNumber;
            device->description = entry.description;
        } else {
            Ft232hSettings settings;
            if (decodeFt232hImage(entry.eeprom, settings) == DecodeResult::ok) {
                device->id = deviceId(settings.vendorId, settings.productId);
                // The chip reports no serial number unless the EEPROM enables it.
                if (settings.serialNumberEnable) device->serialNumber = settings.serialNumber;
                device->description = settings.description;
            } else {
                device->id = FACTORY_FT232H_ID;
                device->description = FACTORY_FT232H_DESCRIPTION;
            }
        }
        devices_.push_back(std::move(device));
    }
    return true;
}

bool EmulatedDriver::isListed(const Device &device) const
{
    if (!options_.filterByVendorAndProduct) return true;
    const DWORD vendorId = device.id >> 16;
    const DWORD productId = device.id & 0xFFFF;
    if (extraVendorProduct_ && *extraVendorProduct_ == std::make_pair(vendorId, productId))
        return true;
    return vendorId == FTDI_VENDOR_ID
           && std::find(std::begin(DEFAULT_PRODUCT_IDS), std::end(DEFAULT_PRODUCT_IDS), productId)
                  != std::end(DEFAULT_PRODUCT_IDS);
}

void EmulatedDriver::buildList()
{
    listed_.clear();
    for (const auto &device : devices_)
        if (isListed(*device)) listed_.push_back(device.get());
    listCreated_ = true;
}

EmulatedDriver::Device *EmulatedDriver::openDevice(FT_HANDLE handle) const
{
    // Compare addresses only: a bad handle is never dereferenced.
    for (const auto &device : devices_)
        if (device.get() == handle && device->isOpen) return device.get();
    return nullptr;
}

FT_STATUS EmulatedDriver::setVidPid(DWORD vendorId, DWORD productId)
{
    extraVendorProduct_ = std::make_pair(vendorId, productId);
    trace_.record(TraceLine("FT_SetVIDPID").hex("dwVID", vendorId, 4).hex("dwPID", productId, 4),
                  FT_OK);
    return FT_OK;
}

FT_STATUS EmulatedDriver::createDeviceInfoList(DWORD *count)
{
    FT_STATUS status = FT_OK;
    std::optional<DWORD> reported;
    if (count == nullptr) {
        status = FT_INVALID_PARAMETER;
    } else if (!loadDevices()) {
        status = FT_OTHER_ERROR;  // the device file is malformed; stderr says where
        reported = 0;
    } else {
        buildList();
        status = listSettings_.createListStatus;
        if (listSettings_.reportedCount)
            reported = listSettings_.reportedCount;
        else if (status == FT_OK)
            reported = static_cast<DWORD>(listed_.size());
    }
    if (reported) *count = *reported;

    TraceLine line("FT_CreateDeviceInfoList");
    line.pointer("lpdwNumDevs", count);
    line.add("numDevs", reported ? std::to_string(*reported) : "unset");
    trace_.record(line, status);
    return status;
}

FT_STATUS EmulatedDriver::detail(DWORD index, DeviceDetail &detail) const
{
    if (!listCreated_) return FT_DEVICE_LIST_NOT_READY;
    if (index >= listed_.size()) return FT_DEVICE_NOT_FOUND;
    const Device &device = *listed_[index];
    if (device.entry.failures.getDeviceInfoDetail)
        return *device.entry.failures.getDeviceInfoDetail;
    const bool unterminated = device.entry.unterminatedStrings;
    detail.flags = device.flags | (device.isOpen ? FLAG_OPENED : 0);
    detail.type = device.entry.type;
    detail.id = device.id;
    detail.locationId = device.locationId;
    detail.serialNumber = asHandedOut(device.serialNumber, DEVICE_SERIAL_SIZE, unterminated);
    detail.description = asHandedOut(device.description, DEVICE_DESCRIPTION_SIZE, unterminated);
    detail.handle = device.isOpen ? static_cast<FT_HANDLE>(listed_[index]) : nullptr;
    return FT_OK;
}

FT_STATUS EmulatedDriver::getDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id,
                                              DWORD *locationId, void *serialNumber,
                                              void *description, FT_HANDLE *handle)
{
    DeviceDetail found{};
    const FT_STATUS status = detail(index, found);
    TraceLine line("FT_GetDeviceInfoDetail");
    line.decimal("dwIndex", index);
    if (status == FT_OK) {
        const bool unterminated = listed_[index]->entry.unterminatedStrings;
        // The real driver writes through every pointer; this one skips null
        // ones rather than crash the test.
        if (flags != nullptr) *flags = found.flags;
        if (type != nullptr) *type = found.type;
        if (id != nullptr) *id = found.id;
        if (locationId != nullptr) *locationId = found.locationId;
        copyToBuffer(found.serialNumber, serialNumber, DEVICE_SERIAL_SIZE, unterminated);
        copyToBuffer(found.description, description, DEVICE_DESCRIPTION_SIZE, unterminated);
        if (handle != nullptr) *handle = found.handle;
        line.hex("flags", found.flags, 8).decimal("type", found.type).hex("id", found.id, 8);
        line.hex("locId", found.locationId, 8);
        line.text("serialNumber", found.serialNumber).text("description", found.description);
        line.pointer("ftHandle", found.handle);
    }
    trace_.record(line, status);
    return status;
}

FT_STATUS EmulatedDriver::openAt(int index, FT_HANDLE *handle)
{
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (!loadDevices()) return FT_DEVICE_NOT_FOUND;
    if (!listCreated_) buildList();  // FT_Open enumerates by itself
    if (index < 0 || static_cast<std::size_t>(index) >= listed_.size()) return FT_DEVICE_NOT_FOUND;
    Device &device = *listed_[static_cast<std::size_t>(index)];
    if (device.entry.failures.open) return *device.entry.failures.open;
    if (device.isOpen)
        return FT_DEVICE_NOT_OPENED;  // one handle per device, as with the real driver
    device.isOpen = true;
    *handle = &device;
    return FT_OK;
}

FT_STATUS EmulatedDriver::open(int index, FT_HANDLE *handle)
{
    const FT_STATUS status = openAt(index, handle);
    TraceLine line("FT_Open");
    line.add("deviceNumber", std::to_string(index)).pointer("pHandle", handle);
    line.pointer("ftHandle", status == FT_OK ? *handle : nullptr);
    trace_.record(line, status);
    return status;
}

FT_STATUS EmulatedDriver::closeHandle(FT_HANDLE handle)
{
    Device *device = openDevice(handle);
    if (device == nullptr) return FT_INVALID_HANDLE;
    if (device->entry.failures.close) return *device->entry.failures.close;  // and it stays open
    device->isOpen = false;
    return FT_OK;
}

FT_STATUS EmulatedDriver::close(FT_HANDLE handle)
{
    const FT_STATUS status = closeHandle(handle);
    trace_.record(TraceLine("FT_Close").pointer("ftHandle", handle), status);
    return status;
}

FT_STATUS EmulatedDriver::read(FT_HANDLE handle, FT_PROGRAM_DATA *data)
{
    Device *device = openDevice(handle);
    if (device == nullptr) return FT_INVALID_HANDLE;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (device->entry.failures.eeRead) return *device->entry.failures.eeRead;
    if (!hasValidHeader(*data)) return FT_INVALID_PARAMETER;
    if (device->entry.eepromPath.empty()) return FT_EEPROM_NOT_PRESENT;
    Ft232hSettings settings;
    switch (decodeFt232hImage(device->entry.eeprom, settings)) {
    case DecodeResult::ok:
        break;
    case DecodeResult::blank:
        return FT_EEPROM_NOT_PROGRAMMED;
    case DecodeResult::badChecksum:
    case DecodeResult::badStringDescriptor:
        return FT_EEPROM_READ_FAILED;
    }
    fillProgramData(settings, device->entry.manufacturerId, *data);
    return FT_OK;
}

FT_STATUS EmulatedDriver::eeRead(FT_HANDLE handle, FT_PROGRAM_DATA *data)
{
    const FT_STATUS status = read(handle, data);
    // The record as the caller gets it back.
    trace_.record(TraceLine("FT_EE_Read").pointer("ftHandle", handle).programData(data), status);
    return status;
}

FT_STATUS EmulatedDriver::program(FT_HANDLE handle, const FT_PROGRAM_DATA *data,
                                  std::string &generatedSerial)
{
    Device *device = openDevice(handle);
    if (device == nullptr) return FT_INVALID_HANDLE;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (device->entry.failures.eeProgram) return *device->entry.failures.eeProgram;
    if (!hasValidHeader(*data)) return FT_INVALID_PARAMETER;
    if (device->entry.eepromPath.empty()) return FT_EEPROM_NOT_PRESENT;

    ProgramRequest request;
    if (readProgramData(*data, request) != RecordProblem::none) return FT_INVALID_PARAMETER;
    if (!request.serialNumberGiven) {
        generatedSerial = generateSerialNumber(request.manufacturerId, options_.clock());
        request.settings.serialNumber = generatedSerial;
    }
    // A blank part has nothing worth keeping: start from a fresh image.
    Ft232hImage image = isBlank(device->entry.eeprom) ? defaultFt232hImage() : device->entry.eeprom;
    if (encodeFt232hImage(request.settings, image) != EncodeResult::ok) return FT_INVALID_PARAMETER;
    if (!replaceFileAtomically(device->entry.eepromPath,
                               std::vector<std::uint8_t>(image.begin(), image.end())))
        return FT_EEPROM_WRITE_FAILED;
    device->entry.eeprom = image;
    return FT_OK;
}

FT_STATUS EmulatedDriver::eeProgram(FT_HANDLE handle, FT_PROGRAM_DATA *data)
{
    // The record as the caller passed it, before anything happens.
    TraceLine line("FT_EE_Program");
    line.pointer("ftHandle", handle).programData(data);
    std::string generatedSerial;
    const FT_STATUS status = program(handle, data, generatedSerial);
    if (!generatedSerial.empty() && status == FT_OK)
        line.text("generatedSerialNumber", generatedSerial);
    trace_.record(line, status);
    return status;
}

}  // namespace emulator

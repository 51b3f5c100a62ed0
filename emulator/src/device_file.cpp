#include "device_file.h"

#include <set>

#include "binary_file.h"
#include "number_text.h"

namespace emulator {
namespace {

std::string trim(const std::string &text)
{
    const char *const space = " \t\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool parseYesNo(const std::string &text, bool &value)
{
    if (text == "yes" || text == "true" || text == "1")
        value = true;
    else if (text == "no" || text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}

bool isAbsolutePath(const std::string &path)
{
    const bool driveLetter = path.size() > 1 && path[1] == ':';
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || driveLetter);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

class DeviceFileParser {
public:
    DeviceFileParser(const std::string &path, DeviceFile &file) : path_(path), file_(file) {}

    bool parseLine(const std::string &rawLine)
    {
        ++lineNumber_;
        const std::string line = trim(rawLine);
        if (line.empty() || line[0] == '#') return true;
        if (line.front() == '[') return startSection(line);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("expected 'key = value', '[device]' or '[list]'");
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (section_ == Section::none) return fail("'" + key + "' outside a section");
        if (!keysSeen_.insert(key).second) return fail("'" + key + "' given twice in one section");
        return section_ == Section::list ? listKey(key, value) : deviceKey(key, value);
    }

    const std::string &error() const { return error_; }

private:
    enum class Section { none, list, device };

    bool fail(const std::string &message)
    {
        error_ = path_ + ":" + std::to_string(lineNumber_) + ": " + message;
        return false;
    }

    bool startSection(const std::string &line)
    {
        keysSeen_.clear();
        if (line == "[device]") {
            section_ = Section::device;
            file_.devices.emplace_back();
            return true;
        }
        if (line == "[list]") {
            if (listSeen_) return fail("a second [list] section");
            listSeen_ = true;
            section_ = Section::list;
            return true;
        }
        return fail("unknown section " + line + " (expected [device] or [list])");
    }

    bool number(const std::string &key, const std::string &value, DWORD &out)
    {
        return parseNumber(value, out)
               || fail("'" + key + "' needs a number (decimal or 0x hex), got '" + value + "'");
    }

    bool status(const std::string &key, const std::string &value, std::optional<FT_STATUS> &out)
    {
        DWORD parsed;
        if (!number(key, value, parsed)) return false;
        out = parsed;
        return true;
    }

    bool text(const std::string &key, const std::string &value, std::string &out)
    {
        if (value.size() > MAX_DESCRIPTOR_CHARACTERS)
            return fail("'" + key + "' is longer than " + std::to_string(MAX_DESCRIPTOR_CHARACTERS)
                        + " characters");
        out = value;
        return true;
    }

    bool listKey(const std::string &key, const std::string &value)
    {
        ListSettings &list = file_.list;
        if (key == "fail_create_list") return number(key, value, list.createListStatus);
        if (key == "reported_count") {
            DWORD count;
            if (!number(key, value, count)) return false;
            list.reportedCount = count;
            return true;
        }
        return fail("unknown key '" + key + "' in [list]");
    }

    bool deviceKey(const std::string &key, const std::string &value)
    {
        DeviceEntry &device = file_.devices.back();
        const bool describedByImage = key == "id" || key == "serial" || key == "description";
        if (describedByImage && keysSeen_.count("eeprom") != 0)
            return fail("'" + key + "' comes from the EEPROM image of this device");
        if (key == "eeprom") {
            for (const char *imageKey : {"id", "serial", "description"})
                if (keysSeen_.count(imageKey) != 0)
                    return fail(std::string("'") + imageKey
                                + "' and 'eeprom' both given; the image holds it");
            return loadImage(value, device);
        }
        if (key == "type") return number(key, value, device.type);
        if (key == "flags") return optionalNumber(key, value, device.flags);
        if (key == "location") return optionalNumber(key, value, device.locationId);
        if (key == "id") return optionalNumber(key, value, device.id);
        if (key == "serial") return text(key, value, device.serialNumber);
        if (key == "description") return text(key, value, device.description);
        if (key == "manufacturer_id") return text(key, value, device.manufacturerId);
        if (key == "unterminated_strings")
            return parseYesNo(value, device.unterminatedStrings)
                   || fail("'" + key + "' needs yes or no");
        InjectedFailures &failures = device.failures;
        if (key == "fail_get_info_detail") return status(key, value, failures.getDeviceInfoDetail);
        if (key == "fail_open") return status(key, value, failures.open);
        if (key == "fail_ee_read") return status(key, value, failures.eeRead);
        if (key == "fail_ee_program") return status(key, value, failures.eeProgram);
        if (key == "fail_close") return status(key, value, failures.close);
        return fail("unknown key '" + key + "' in [device]");
    }

    bool optionalNumber(const std::string &key, const std::string &value, std::optional<DWORD> &out)
    {
        DWORD parsed;
        if (!number(key, value, parsed)) return false;
        out = parsed;
        return true;
    }

    bool loadImage(const std::string &name, DeviceEntry &device)
    {
        if (name.empty()) return fail("'eeprom' needs an image file name");
        const std::string imagePath = isAbsolutePath(name) ? name : folderOf(path_) + name;
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(imagePath, bytes)) return fail("cannot read EEPROM image " + imagePath);
        if (bytes.size() != FT232H_IMAGE_SIZE)
            return fail("EEPROM image " + imagePath + " has " + std::to_string(bytes.size())
                        + " bytes, not " + std::to_string(FT232H_IMAGE_SIZE));
        std::copy(bytes.begin(), bytes.end(), device.eeprom.begin());
        device.eepromPath = imagePath;
        return true;
    }

    const std::string &path_;
    DeviceFile &file_;
    std::string error_;
    int lineNumber_ = 0;
    Section section_ = Section::none;
    bool listSeen_ = false;
    std::set<std::string> keysSeen_;
};

}  // namespace

bool parseDeviceFile(const std::string &text, const std::string &path, DeviceFile &file,
                     std::string &error)
{
    DeviceFile parsed;
    DeviceFileParser parser(path, parsed);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!parser.parseLine(text.substr(start, end - start))) {
            error = parser.error();
            return false;
        }
        start = end + 1;
    }
    file = std::move(parsed);
    return true;
}

}  // namespace emulator

// Whole runs through the scripted driver and the capturing console: the exact
// text, the order of pauses and driver calls, and the exit status of every
// outcome.
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run_update.h"
#include "scripted_run.h"

namespace {

const std::string BANNER = "** VORTALEX ** \n\n"
                           "\n** KR714 windows 11 compatibility utility ** \n"
                           "Please make sure to run this utility with Core \n"
                           "isolation turned OFF or on a Windows 10 machine\n\n"
                           "Press any key to continue...\n<key>";

const scripted_detail FT232R = listed_device(0x04036001, "A50285BI", "FT232R USB UART");
const scripted_detail FT2232H = listed_device(0x04036010, "FT4ZK3QL", "Dual RS232-HS A");
const scripted_detail KR714 = listed_device(0x04037FD0, "VX7140425", "KR714 Spectrometer");

// The dump of the default KR714 record, with the pointers the read left and
// any user-area rows.
std::string kr714_dump(const FT_PROGRAM_DATA &read, const std::string &user_area_rows)
{
    return "EEPROM read successfully\n"
           "\n--- EEPROM Data After FT_EE_Read ---\n"
           "  Signature1: 0x00000000 (Expected: 0x00000000)\n"
           "  Signature2: 0xFFFFFFFF (Expected: 0xFFFFFFFF)\n"
           "  Version: 5 (e.g., 0 for original, 2 for FT232R, 5 for FT232H)\n"
           "  VendorId: 0x0403\n"
           "  ProductId: 0x7FD0\n"
           "  Manufacturer: \"VORTALEX\" (Ptr: "
           + pointer_digits(read.Manufacturer)
           + ")\n"
             "  ManufacturerId: \"VX\" (Ptr: "
           + pointer_digits(read.ManufacturerId)
           + ")\n"
             "  Description: \"KR714 Spectrometer\" (Ptr: "
           + pointer_digits(read.Description)
           + ")\n"
             "  SerialNumber: \"VX7140425\" (Ptr: "
           + pointer_digits(read.SerialNumber) + ")\n" + user_area_rows
           + "-------------------------------------\n\n";
}

const std::string SUCCESS_TAIL =
    "PID successfully updated to 0x6014\n"
    "You can now power cycle the KR714 device and install use it with latest FTDI driver...\n"
    "supporting CORE isolation\n"
    "Done\n";

// The user areas a row can give the KR714; it is 138 bytes, blank as
// FT_EE_Program leaves them, unless a row says otherwise.
enum class user_area_kind {
    BLANK_00,
    BLANK_FF,
    EMPTY,       // a size of 0
    DATA,        // 20 bytes of an instrument's data
    SHORT_READ,  // a size of 138, of which the read returns the 20 bytes of data
    OVERSIZED,   // a size larger than any EEPROM
    OVERREAD,    // the read reports more bytes than it was asked for
};

// The rows the dump shows for DATA.
const std::string USER_AREA_ROWS = "  UserArea: 20 bytes\n"
                                   "    C0 C7 CE D5 DC E3 EA F1 F8 FF 06 0D 14 1B 22 29\n"
                                   "    30 37 3E 45\n";

void set_user_area(driver_script &script, user_area_kind kind)
{
    switch (kind) {
    case user_area_kind::BLANK_00:
        set_blank_user_area(script, 138, 0x00);
        break;
    case user_area_kind::BLANK_FF:
        set_blank_user_area(script, 138, 0xFF);
        break;
    case user_area_kind::EMPTY:
        set_blank_user_area(script, 0, 0xFF);
        break;
    case user_area_kind::DATA:
        set_user_area_data(script, 20);
        break;
    case user_area_kind::SHORT_READ:
        set_user_area_data(script, 20);
        script.ua_size = 138;
        break;
    case user_area_kind::OVERSIZED:
        set_user_area_data(script, 20);
        script.ua_size = USER_AREA_MAX_SIZE + 1;
        break;
    case user_area_kind::OVERREAD:
        set_user_area_data(script, 20);
        script.ua_bytes_read = 139;
        break;
    }
}

struct run_case {
    const char *name;
    std::vector<scripted_detail> devices;
    FT_STATUS list_status;
    DWORD list_count_override;  // the count the list reports when non-zero, else devices.size()
    FT_STATUS open_status, read_status, program_status, close_status;
    std::string expected_after_banner;  // "<dump>" stands for the KR714 dump
    std::vector<std::string> expected_calls;
    int expected_exit_status;
    user_area_kind user_area = user_area_kind::BLANK_00;
    FT_STATUS ua_size_status = FT_OK, ua_read_status = FT_OK, ua_write_status = FT_OK;
};

const std::string DUMP = "<dump>";
const std::string DUMP_WITH_USER_AREA = "<dump with user area>";

std::vector<run_case> run_cases()
{
    const std::vector<std::string> reads = {"FT_Open(2)", "FT_EE_Read(handle)",
                                            "FT_EE_UASize(handle)", "FT_EE_UARead(handle, 138)"};
    const std::vector<std::string> data_reads = {
        "FT_Open(2)", "FT_EE_Read(handle)", "FT_EE_UASize(handle)", "FT_EE_UARead(handle, 20)"};
    const std::string three_lines =
        "Device 0: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
        "Device 1: ID=0x04036010, Serial=FT4ZK3QL, Desc=Dual RS232-HS A\n"
        "Device 2: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
        "Checking device ...\n";
    const std::vector<std::string> three_queries = {
        "wait_for_key", "FT_CreateDeviceInfoList(count=0)", "FT_GetDeviceInfoDetail(0)",
        "FT_GetDeviceInfoDetail(1)", "FT_GetDeviceInfoDetail(2)"};
    auto then = [](std::vector<std::string> calls, const std::vector<std::string> &more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    const std::vector<std::string> update_calls =
        then(reads, {"FT_EE_Program(handle)", "FT_Close(handle)"});
    const std::vector<std::string> update_and_write_back_calls = then(
        data_reads, {"FT_EE_Program(handle)", "FT_EE_UAWrite(handle, 20)", "FT_Close(handle)"});
    const std::string opened = "Updating ...\nDevice opened successfully\n";
    scripted_detail kr714_hidden = KR714;
    kr714_hidden.status = FT_IO_ERROR;
    const scripted_detail pid_in_vendor_half = listed_device(0x7FD06001, "X1", "Swapped halves");
    const scripted_detail other_vendor_kr714 = listed_device(0x12347FD0, "Y2", "Other vendor");

    // One scenario per row, kept as laid out.
    // clang-format off
    return {
        {"list call fails while reporting a count", {FT232R, KR714}, FT_IO_ERROR, 3,
         FT_OK, FT_OK, FT_OK, FT_OK,
         "No KR714 devices found\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)"}, 1},
        {"empty list", {}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         "No KR714 devices found\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)"}, 1},
        {"every detail query fails", {kr714_hidden, kr714_hidden}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         "Checking device ...\nNo matching KR714 device with PID 0x7FD0 found\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)", "FT_GetDeviceInfoDetail(0)",
          "FT_GetDeviceInfoDetail(1)"}, 1},
        {"two KR714s", {KR714, FT232R, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         "Device 0: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
         "Device 1: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
         "Device 2: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
         "Checking device ...\n"
         "More than 1 device is present, please disconnect other devices\n",
         three_queries, 1},
        {"product ID only in the vendor half", {pid_in_vendor_half}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         "Device 0: ID=0x7FD06001, Serial=X1, Desc=Swapped halves\n"
         "Checking device ...\nNo matching KR714 device with PID 0x7FD0 found\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)", "FT_GetDeviceInfoDetail(0)"}, 1},
        {"two KR714s, one unreadable", {kr714_hidden, FT232R, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         "Device 1: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
         "Device 2: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
         "Checking device ...\nUpdating ...\nDevice opened successfully\n" + DUMP + SUCCESS_TAIL,
         then(three_queries, update_calls), 0},
        {"KR714 of any vendor, last in the list", {FT232R, FT2232H, other_vendor_kr714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         "Device 0: ID=0x04036001, Serial=A50285BI, Desc=FT232R USB UART\n"
         "Device 1: ID=0x04036010, Serial=FT4ZK3QL, Desc=Dual RS232-HS A\n"
         "Device 2: ID=0x12347FD0, Serial=Y2, Desc=Other vendor\n"
         "Checking device ...\nUpdating ...\nDevice opened successfully\n" + DUMP + SUCCESS_TAIL,
         then(three_queries, update_calls), 0},
        {"success", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + "Updating ...\nDevice opened successfully\n" + DUMP + SUCCESS_TAIL,
         then(three_queries, update_calls), 0},
        {"close fails after success", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_INVALID_HANDLE,
         three_lines + "Updating ...\nDevice opened successfully\n" + DUMP + SUCCESS_TAIL,
         then(three_queries, update_calls), 0},
        {"open fails", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_DEVICE_NOT_OPENED, FT_OK, FT_OK,
         FT_OK, three_lines + "Updating ...\nFailed to open device (status 3)\n",
         then(three_queries, {"FT_Open(2)"}), 1},
        {"read fails with a top-bit status", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK,
         0x80000001U, FT_OK, FT_OK,
         three_lines + "Updating ...\nDevice opened successfully\n"
                       "EEPROM read failed (status -2147483647)\n",
         then(three_queries, {"FT_Open(2)", "FT_EE_Read(handle)", "FT_Close(handle)"}), 1},
        {"program fails", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK,
         FT_EEPROM_WRITE_FAILED, FT_OK,
         three_lines + "Updating ...\nDevice opened successfully\n" + DUMP +
             "EEPROM program failed (status 12)\nDone\n",
         then(three_queries, update_calls), 1},
        {"program fails with a top-bit status", {KR714}, FT_OK, 0, FT_OK, FT_OK,
         0x80000012U, FT_OK,
         "Device 0: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
         "Checking device ...\n" + opened + DUMP +
             "EEPROM program failed (status -2147483630)\nDone\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)", "FT_GetDeviceInfoDetail(0)",
          "FT_Open(0)", "FT_EE_Read(handle)", "FT_EE_UASize(handle)", "FT_EE_UARead(handle, 138)",
          "FT_EE_Program(handle)", "FT_Close(handle)"}, 1},
        {"open fails with a top-bit status", {KR714}, FT_OK, 0, 0xFFFFFFFFU, FT_OK, FT_OK, FT_OK,
         "Device 0: ID=0x04037FD0, Serial=VX7140425, Desc=KR714 Spectrometer\n"
         "Checking device ...\nUpdating ...\nFailed to open device (status -1)\n",
         {"wait_for_key", "FT_CreateDeviceInfoList(count=0)", "FT_GetDeviceInfoDetail(0)",
          "FT_Open(0)"}, 1},

        // The EEPROM user area.
        {"user area kept", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + DUMP_WITH_USER_AREA + SUCCESS_TAIL,
         then(three_queries, update_and_write_back_calls), 0, user_area_kind::DATA},
        {"user area blank as a blank part", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK, three_lines + opened + DUMP + SUCCESS_TAIL,
         then(three_queries, update_calls), 0, user_area_kind::BLANK_FF},
        {"no user area", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + DUMP + SUCCESS_TAIL,
         then(three_queries, {"FT_Open(2)", "FT_EE_Read(handle)", "FT_EE_UASize(handle)",
                              "FT_EE_Program(handle)", "FT_Close(handle)"}), 0,
         user_area_kind::EMPTY},
        {"user area read short", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + DUMP_WITH_USER_AREA + SUCCESS_TAIL,
         then(three_queries, then(reads, {"FT_EE_Program(handle)", "FT_EE_UAWrite(handle, 20)",
                                          "FT_Close(handle)"})), 0, user_area_kind::SHORT_READ},
        {"user area size fails", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + "EEPROM user area size failed (status 4)\n",
         then(three_queries, {"FT_Open(2)", "FT_EE_Read(handle)", "FT_EE_UASize(handle)",
                              "FT_Close(handle)"}), 1,
         user_area_kind::DATA, FT_IO_ERROR},
        {"user area larger than any EEPROM", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + "EEPROM user area too large (513 bytes)\n",
         then(three_queries, {"FT_Open(2)", "FT_EE_Read(handle)", "FT_EE_UASize(handle)",
                              "FT_Close(handle)"}), 1, user_area_kind::OVERSIZED},
        {"user area read fails with a top-bit status", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + "EEPROM user area read failed (status -2147483644)\n",
         then(three_queries, then(data_reads, {"FT_Close(handle)"})), 1,
         user_area_kind::DATA, FT_OK, 0x80000004U},
        {"user area read reports more than asked", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + "EEPROM user area too large (139 bytes)\n",
         then(three_queries, then(data_reads, {"FT_Close(handle)"})), 1,
         user_area_kind::OVERREAD},
        {"program fails with a user area", {FT232R, FT2232H, KR714}, FT_OK, 0, FT_OK, FT_OK,
         FT_EEPROM_WRITE_FAILED, FT_OK,
         three_lines + opened + DUMP_WITH_USER_AREA + "EEPROM program failed (status 12)\nDone\n",
         then(three_queries, then(data_reads, {"FT_EE_Program(handle)", "FT_Close(handle)"})), 1,
         user_area_kind::DATA},
        {"user area write-back fails", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_OK,
         three_lines + opened + DUMP_WITH_USER_AREA
             + "EEPROM user area write failed (status 12)\nDone\n",
         then(three_queries, update_and_write_back_calls), 1,
         user_area_kind::DATA, FT_OK, FT_OK, FT_EEPROM_WRITE_FAILED},
        {"user area write-back fails, then the close", {FT232R, FT2232H, KR714}, FT_OK, 0,
         FT_OK, FT_OK, FT_OK, FT_INVALID_HANDLE,
         three_lines + opened + DUMP_WITH_USER_AREA
             + "EEPROM user area write failed (status -1)\nDone\n",
         then(three_queries, update_and_write_back_calls), 1,
         user_area_kind::DATA, FT_OK, FT_OK, 0xFFFFFFFFU},
    };
    // clang-format on
}

DWORD listed_count(const run_case &c)
{
    return c.list_count_override != 0 ? c.list_count_override
                                      : static_cast<DWORD>(c.devices.size());
}

// The row's driver; the record the read leaves is a KR714's.
void script_row(const run_case &c, driver_script &script)
{
    script.list_status = c.list_status;
    script.count = static_cast<DWORD>(c.devices.size());
    script.phantom_count = listed_count(c) - script.count;
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
        script.details[i] = c.devices[i];
    }
    script.open_status = c.open_status;
    script.read_status = c.read_status;
    script.program_status = c.program_status;
    script.close_status = c.close_status;
    set_user_area(script, c.user_area);
    script.ua_size_status = c.ua_size_status;
    script.ua_read_status = c.ua_read_status;
    script.ua_write_status = c.ua_write_status;
}

std::string status_name(FT_STATUS status)
{
    switch (status) {
    case FT_OK:
        return "FT_OK";
    case FT_INVALID_HANDLE:
        return "FT_INVALID_HANDLE";
    case FT_DEVICE_NOT_OPENED:
        return "FT_DEVICE_NOT_OPENED";
    case FT_IO_ERROR:
        return "FT_IO_ERROR";
    case FT_EEPROM_WRITE_FAILED:
        return "FT_EEPROM_WRITE_FAILED";
    default: {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
        return number;
    }
    }
}

// A failing row prints as its scenario, on one line (the test list puts it
// beside the test's name).
void PrintTo(const run_case &c, std::ostream *out)
{
    *out << '"' << c.name << "\": list " << status_name(c.list_status) << " reporting "
         << listed_count(c) << ", devices {";
    const char *separator = "";
    for (const scripted_detail &device : c.devices) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(device.id));
        *out << separator << id << ' '
             << testing::PrintToString(std::string(device.serial, device.serial_length)) << ' '
             << testing::PrintToString(std::string(device.description, device.description_length))
             << ' ' << status_name(device.status);
        separator = "; ";
    }
    *out << "}, open " << status_name(c.open_status) << ", read " << status_name(c.read_status)
         << ", program " << status_name(c.program_status) << ", close "
         << status_name(c.close_status) << ", user area " << static_cast<int>(c.user_area)
         << " (size " << status_name(c.ua_size_status) << ", read " << status_name(c.ua_read_status)
         << ", write " << status_name(c.ua_write_status) << "); expects exit status "
         << c.expected_exit_status << ", calls " << testing::PrintToString(c.expected_calls)
         << ", text after the banner " << testing::PrintToString(c.expected_after_banner);
}

class run_update_outcomes : public testing::TestWithParam<run_case> {};

TEST_P(run_update_outcomes, print_call_and_exit_as_expected)
{
    const run_case &c = GetParam();
    scripted_run run;
    script_row(c, run.script);

    const int exit_status = run_update(run.port, run.out);

    std::string expected = BANNER + c.expected_after_banner;
    for (const auto &[placeholder, rows] :
         {std::pair{DUMP, std::string()}, std::pair{DUMP_WITH_USER_AREA, USER_AREA_ROWS}}) {
        const auto at = expected.find(placeholder);
        if (at != std::string::npos) {
            expected.replace(at, placeholder.size(), kr714_dump(run.port.record_as_read, rows));
        }
    }
    EXPECT_EQ(run.text(), expected);
    EXPECT_EQ(run.calls(), c.expected_calls);
    EXPECT_EQ(exit_status, c.expected_exit_status);
    EXPECT_EQ(run.port.broken_contract, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, run_update_outcomes, testing::ValuesIn(run_cases()),
                         [](const testing::TestParamInfo<run_case> &scenario) {
                             std::string name = scenario.param.name;
                             for (char &ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace

// Whole runs through the scripted driver and the capturing console: the exact
// text, the order of pauses and driver calls, and the exit status of every
// outcome.
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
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

// The dump of the default KR714 record, with the pointers the read left.
std::string kr714_dump(const FT_PROGRAM_DATA &read)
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
           + pointer_digits(read.SerialNumber)
           + ")\n"
             "-------------------------------------\n\n";
}

const std::string SUCCESS_TAIL =
    "PID successfully updated to 0x6014\n"
    "You can now power cycle the KR714 device and install use it with latest FTDI driver...\n"
    "supporting CORE isolation\n"
    "Done\n";

struct run_case {
    const char *name;
    std::vector<scripted_detail> devices;
    FT_STATUS list_status;
    DWORD list_count_override;  // the count the list reports when non-zero, else devices.size()
    FT_STATUS open_status, read_status, program_status, close_status;
    std::string expected_after_banner;  // "<dump>" stands for the KR714 dump
    std::vector<std::string> expected_calls;
    int expected_exit_status;
};

const std::string DUMP = "<dump>";

std::vector<run_case> run_cases()
{
    const std::vector<std::string> update_calls = {"FT_Open(2)", "FT_EE_Read(handle)",
                                                   "FT_EE_Program(handle)", "FT_Close(handle)"};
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
    script.count = listed_count(c);
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
        script.details[i] = c.devices[i];
    }
    script.open_status = c.open_status;
    script.read_status = c.read_status;
    script.program_status = c.program_status;
    script.close_status = c.close_status;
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
         << status_name(c.close_status) << "; expects exit status " << c.expected_exit_status
         << ", calls " << testing::PrintToString(c.expected_calls) << ", text after the banner "
         << testing::PrintToString(c.expected_after_banner);
}

class run_update_outcomes : public testing::TestWithParam<run_case> {};

TEST_P(run_update_outcomes, print_call_and_exit_as_expected)
{
    const run_case &c = GetParam();
    scripted_run run;
    script_row(c, run.script);

    const int exit_status = run_update(run.port, run.out);

    std::string expected = BANNER + c.expected_after_banner;
    const auto dump_at = expected.find(DUMP);
    if (dump_at != std::string::npos) {
        expected.replace(dump_at, DUMP.size(), kr714_dump(run.port.record_as_read));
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

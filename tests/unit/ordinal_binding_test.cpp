// The binding by ordinal, through a fake loader: the nine ordinals it asks
// for, each operation reaching the export at its vendor ordinal, and a
// library refused whole when one is missing or it cannot be loaded, with
// the loader's reason.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "driver/ordinal_binding.h"

namespace {

// Each fake export answers with its own ordinal, so a call shows where it went.
FT_STATUS FT_API fake_open(int /*deviceNumber*/, FT_HANDLE * /*pHandle*/)
{
    return 1;
}
FT_STATUS FT_API fake_close(FT_HANDLE /*ftHandle*/)
{
    return 2;
}
FT_STATUS FT_API fake_ee_program(FT_HANDLE /*ftHandle*/, FT_PROGRAM_DATA * /*pData*/)
{
    return 37;
}
FT_STATUS FT_API fake_ee_read(FT_HANDLE /*ftHandle*/, FT_PROGRAM_DATA * /*pData*/)
{
    return 38;
}
FT_STATUS FT_API fake_ee_ua_read(FT_HANDLE /*ftHandle*/, UCHAR * /*pucData*/, DWORD /*dwDataLen*/,
                                 DWORD * /*lpdwBytesRead*/)
{
    return 39;
}
FT_STATUS FT_API fake_ee_ua_size(FT_HANDLE /*ftHandle*/, DWORD * /*lpdwSize*/)
{
    return 40;
}
FT_STATUS FT_API fake_ee_ua_write(FT_HANDLE /*ftHandle*/, UCHAR * /*pucData*/, DWORD /*dwDataLen*/)
{
    return 41;
}
FT_STATUS FT_API fake_create_device_info_list(DWORD * /*lpdwNumDevs*/)
{
    return 70;
}
FT_STATUS FT_API fake_get_device_info_detail(DWORD /*dwIndex*/, DWORD * /*lpdwFlags*/,
                                             DWORD * /*lpdwType*/, DWORD * /*lpdwID*/,
                                             DWORD * /*lpdwLocId*/, void * /*lpSerialNumber*/,
                                             void * /*lpDescription*/, FT_HANDLE * /*pftHandle*/)
{
    return 72;
}

template <typename Function> library_function address(Function function)
{
    return reinterpret_cast<library_function>(function);
}

const std::set<unsigned> VENDOR_ORDINALS = {1, 2, 37, 38, 39, 40, 41, 70, 72};

class fake_loader final : public library_loader {
public:
    driver_load_failure load_failure = driver_load_failure::NONE;  // the load's answer
    unsigned long load_error = 0;                                  // and the loader's code
    unsigned missing_ordinal = 0;                                  // non-zero: the library lacks it
    std::vector<unsigned> asked;

    driver_load_failure load(unsigned long &error_code) override
    {
        error_code = load_error;
        return load_failure;
    }

    library_function function_at(unsigned ordinal) override
    {
        asked.push_back(ordinal);
        if (ordinal == missing_ordinal) {
            return nullptr;
        }
        switch (ordinal) {
        case 1:
            return address(fake_open);
        case 2:
            return address(fake_close);
        case 37:
            return address(fake_ee_program);
        case 38:
            return address(fake_ee_read);
        case 39:
            return address(fake_ee_ua_read);
        case 40:
            return address(fake_ee_ua_size);
        case 41:
            return address(fake_ee_ua_write);
        case 70:
            return address(fake_create_device_info_list);
        case 72:
            return address(fake_get_device_info_detail);
        default:
            return address(fake_open);  // a library exports more than the utility uses
        }
    }
};

TEST(ordinal_binding, asks_for_exactly_the_nine_ordinals_once)
{
    fake_loader loader;
    const driver_binding bound = bind_by_ordinal(loader);
    ASSERT_NE(bound.port, nullptr);
    EXPECT_EQ(bound.failure, driver_load_failure::NONE);
    EXPECT_EQ(std::set<unsigned>(loader.asked.begin(), loader.asked.end()), VENDOR_ORDINALS);
    EXPECT_EQ(loader.asked.size(), VENDOR_ORDINALS.size());
}

// Calls each operation once, in the order of VENDOR_ORDINALS, and returns
// their answers. The port is made in the utility's code, built without RTTI,
// so UBSan's vptr check cannot tell its type from this side of the call.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
std::vector<FT_STATUS>
answers_of_each_operation(ftdi_port &port)
{
    FT_HANDLE handle = nullptr;
    FT_PROGRAM_DATA data{};
    DWORD word = 0;
    UCHAR bytes[4] = {};
    return {port.FT_Open(0, &handle),
            port.FT_Close(handle),
            port.FT_EE_Program(handle, &data),
            port.FT_EE_Read(handle, &data),
            port.FT_EE_UARead(handle, bytes, sizeof bytes, &word),
            port.FT_EE_UASize(handle, &word),
            port.FT_EE_UAWrite(handle, bytes, sizeof bytes),
            port.FT_CreateDeviceInfoList(&word),
            port.FT_GetDeviceInfoDetail(0, &word, &word, &word, &word, bytes, bytes, &handle)};
}

TEST(ordinal_binding, each_operation_reaches_the_export_at_its_ordinal)
{
    fake_loader loader;
    const driver_binding bound = bind_by_ordinal(loader);
    ASSERT_NE(bound.port, nullptr);
    EXPECT_EQ(answers_of_each_operation(*bound.port),
              std::vector<FT_STATUS>(VENDOR_ORDINALS.begin(), VENDOR_ORDINALS.end()));
}

TEST(ordinal_binding, a_library_lacking_any_one_ordinal_is_not_used)
{
    for (const unsigned missing : VENDOR_ORDINALS) {
        SCOPED_TRACE(missing);
        fake_loader loader;
        loader.missing_ordinal = missing;
        const driver_binding bound = bind_by_ordinal(loader);
        EXPECT_EQ(bound.port, nullptr);
        EXPECT_EQ(bound.failure, driver_load_failure::TOO_OLD);
        EXPECT_EQ(bound.error_code, 0UL);
    }
}

// The loader's answer and code reach the owner unchanged.
TEST(ordinal_binding, a_library_that_cannot_be_loaded_is_asked_for_nothing)
{
    for (const driver_load_failure failure :
         {driver_load_failure::NOT_FOUND, driver_load_failure::WRONG_ARCHITECTURE,
          driver_load_failure::ARM_PROCESSOR, driver_load_failure::OTHER}) {
        SCOPED_TRACE(static_cast<int>(failure));
        fake_loader loader;
        loader.load_failure = failure;
        loader.load_error = 1114;
        const driver_binding bound = bind_by_ordinal(loader);
        EXPECT_EQ(bound.port, nullptr);
        EXPECT_EQ(bound.failure, failure);
        EXPECT_EQ(bound.error_code, 1114UL);
        EXPECT_TRUE(loader.asked.empty());
    }
}

}  // namespace

// The binding by ordinal, through a fake loader: the ordinals it asks for,
// each operation reaching the export at its ordinal (d2xx_operations.def),
// and a library refused whole when one is missing or it cannot be loaded,
// with the loader's reason.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "driver/ordinal_binding.h"

namespace {

template <typename... Arguments> void unused(const Arguments &.../*arguments*/) {}

// Each fake export answers with its own ordinal, so a call shows where it went.
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    FT_STATUS FT_API fake_##name parameters                                                        \
    {                                                                                              \
        unused arguments;                                                                          \
        return ordinal;                                                                            \
    }
#include "driver/d2xx_operations.def"

struct fake_export {
    unsigned ordinal;
    library_function address;
};

// The address was exported as this function; the binding casts it back.
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    {ordinal, reinterpret_cast<library_function>(fake_##name)},
const fake_export EXPORTS[] = {
#include "driver/d2xx_operations.def"
};

std::vector<unsigned> listed_ordinals()
{
    std::vector<unsigned> ordinals;
    for (const fake_export &exported : EXPORTS) {
        ordinals.push_back(exported.ordinal);
    }
    return ordinals;
}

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
        for (const fake_export &exported : EXPORTS) {
            if (exported.ordinal == ordinal) {
                return exported.address;
            }
        }
        return EXPORTS[0].address;  // a library exports more than the utility uses
    }
};

TEST(ordinal_binding, asks_for_each_listed_ordinal_once)
{
    fake_loader loader;
    const driver_binding bound = bind_by_ordinal(loader);
    ASSERT_NE(bound.port, nullptr);
    EXPECT_EQ(bound.failure, driver_load_failure::NONE);
    const std::vector<unsigned> listed = listed_ordinals();
    EXPECT_EQ(std::set<unsigned>(loader.asked.begin(), loader.asked.end()),
              std::set<unsigned>(listed.begin(), listed.end()));
    EXPECT_EQ(loader.asked.size(), listed.size());
}

// An operation of the port called with zeros and null pointers, which the
// fake exports never look at. The port is made in the utility's code, built
// without RTTI, so UBSan's vptr check cannot tell its type from this side of
// the call.
template <typename... Parameters>
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
FT_STATUS
answer_of(ftdi_port &port, FT_STATUS (ftdi_port::*operation)(Parameters...))
{
    return (port.*operation)(Parameters{}...);
}

TEST(ordinal_binding, each_operation_reaches_the_export_at_its_ordinal)
{
    fake_loader loader;
    const driver_binding bound = bind_by_ordinal(loader);
    ASSERT_NE(bound.port, nullptr);
    ftdi_port &port = *bound.port;
    const std::vector<unsigned> answers = {
#define D2XX_OPERATION(name, ordinal, parameters, arguments) answer_of(port, &ftdi_port::name),
#include "driver/d2xx_operations.def"
    };
    EXPECT_EQ(answers, listed_ordinals());
}

TEST(ordinal_binding, a_library_lacking_any_one_ordinal_is_not_used)
{
    for (const unsigned missing : listed_ordinals()) {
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

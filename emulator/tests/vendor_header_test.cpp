// The project's own declaration of the driver's interface against the
// vendor's header: every FT_PROGRAM_DATA field at the same offset with the
// same size, the same record size, the same status values.
#include <cstring>

#include <gtest/gtest.h>

#include "record_layout.h"

namespace {

TEST(vendor_header, declares_what_the_project_declares)
{
    ASSERT_EQ(PROJECT_LAYOUT.field_count, 130U);
    ASSERT_EQ(VENDOR_LAYOUT.field_count, PROJECT_LAYOUT.field_count);
    for (std::size_t i = 0; i < PROJECT_LAYOUT.field_count; ++i) {
        const field_layout &ours = PROJECT_LAYOUT.fields[i];
        const field_layout &vendors = VENDOR_LAYOUT.fields[i];
        EXPECT_EQ(vendors.offset, ours.offset) << ours.name;
        EXPECT_EQ(vendors.size, ours.size) << ours.name;
    }
    EXPECT_EQ(VENDOR_LAYOUT.record_size, PROJECT_LAYOUT.record_size);
    EXPECT_EQ(VENDOR_LAYOUT.dword_size, PROJECT_LAYOUT.dword_size);
    EXPECT_EQ(VENDOR_LAYOUT.word_size, PROJECT_LAYOUT.word_size);
    EXPECT_EQ(VENDOR_LAYOUT.uchar_size, PROJECT_LAYOUT.uchar_size);
    EXPECT_EQ(VENDOR_LAYOUT.handle_size, PROJECT_LAYOUT.handle_size);
    ASSERT_EQ(VENDOR_LAYOUT.status_count, PROJECT_LAYOUT.status_count);
    for (std::size_t i = 0; i < PROJECT_LAYOUT.status_count; ++i) {
        EXPECT_EQ(VENDOR_LAYOUT.statuses[i].value, PROJECT_LAYOUT.statuses[i].value)
            << PROJECT_LAYOUT.statuses[i].name;
    }
}

}  // namespace

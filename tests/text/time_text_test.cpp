#include "text/time_text.h"

#include <gtest/gtest.h>

namespace qm::text {
namespace {

// Each printed form of one local time, with the fields that need padding and the fraction that
// must be cut, not rounded.
TEST(TimeText, EachFormPrintsItsFieldsPaddedAndCut) {
    struct Case {
        const char* name;
        LocalDateTime when;
        const char* list;
        const char* field;
        const char* stamp;
        const char* title;
    };
    const Case cases[] = {
        {"one-digit fields",
         {2024, 3, 5, 4, 7, 9, 0},
         "2024-03-05 04:07",
         "2024-03-05",
         "2024-03-05_04-07-09",
         "2024-03-05  04:07:09"},
        {"the last microsecond of a day",
         {2023, 12, 31, 23, 59, 59, 999999},
         "2023-12-31 23:59",
         "2023-12-31",
         "2023-12-31_23-59-59",
         "2023-12-31  23:59:59"},
        {"a year below 1000",
         {999, 1, 1, 0, 0, 0, 0},
         "0999-01-01 00:00",
         "0999-01-01",
         "0999-01-01_00-00-00",
         "0999-01-01  00:00:00"},
        {"a leap second",
         {2016, 12, 31, 23, 59, 60, 0},
         "2016-12-31 23:59",
         "2016-12-31",
         "2016-12-31_23-59-60",
         "2016-12-31  23:59:60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_date_text(c.when), c.list);
        EXPECT_EQ(date_field_text(c.when), c.field);
        EXPECT_EQ(copy_folder_stamp(c.when), c.stamp);
        EXPECT_EQ(report_title_date(c.when), c.title);
        // What a date field shows reads back as that day.
        EXPECT_EQ(parse_date_field_text(c.field), (LocalDateTime{c.when.year, c.when.month, c.when.day}));
    }
    // A moment with no local time has no list text and no stamp.
    EXPECT_EQ(list_date_text(std::nullopt), "");
    EXPECT_EQ(copy_folder_stamp(std::nullopt), "");
}

}  // namespace
}  // namespace qm::text

/*
 * Checks both size formats against one table of byte counts. The unit changes at each power of
 * 1024 up to PB, and past that the number grows instead.
 */
#include "text/size_text.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qm::text {
namespace {

TEST(SizeText, BothFormsStepBy1024AndDifferOnlyBelowOneKilobyte) {
    struct Case {
        double bytes;
        const char* two_decimals;
        const char* whole_bytes;
    };
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which rounds to "1024.00 KB"
    // and does not move on to "1.00 MB".
    const Case cases[] = {
        {0, "0.00 B", "0 B"},
        {1000, "1000.00 B", "1000 B"},
        {1023, "1023.00 B", "1023 B"},
        {1024, "1.00 KB", "1.00 KB"},
        {1536, "1.50 KB", "1.50 KB"},
        {1048575, "1024.00 KB", "1024.00 KB"},
        {1048576, "1.00 MB", "1.00 MB"},
        {std::pow(1024.0, 3), "1.00 GB", "1.00 GB"},
        {std::pow(1024.0, 4), "1.00 TB", "1.00 TB"},
        {std::pow(1024.0, 5), "1.00 PB", "1.00 PB"},
        {std::pow(1024.0, 6), "1024.00 PB", "1024.00 PB"},
        {1024 * 1.125, "1.12 KB", "1.12 KB"},  // 1.125 is exact: the tie goes to the even digit
        {1024 * 1.375, "1.38 KB", "1.38 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.two_decimals);
        EXPECT_EQ(size_text_two_decimals(c.bytes), c.two_decimals);
        EXPECT_EQ(size_text_whole_bytes(c.bytes), c.whole_bytes);
    }
}

}  // namespace
}  // namespace qm::text

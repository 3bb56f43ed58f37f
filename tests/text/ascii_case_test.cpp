#include "text/ascii_case.h"

#include <gtest/gtest.h>

namespace qm::text {
namespace {

TEST(AsciiCase, OnlyTheAsciiCapitalsChange) {
    // Each byte on its own, so that the neighbours of A..Z ('@', '[', '`', '{') and the bytes
    // past ASCII (a UTF-8 lead byte, a code-page capital) are pinned too.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const bool upper = b >= 'A' && b <= 'Z';
        const int want = upper ? b + 32 : b;
        EXPECT_EQ(static_cast<unsigned char>(lower_ascii(static_cast<char>(b))), want);
        EXPECT_EQ(lower_ascii(static_cast<unsigned char>(b)), want);
        EXPECT_EQ(lower_ascii(static_cast<char32_t>(b)), static_cast<char32_t>(want));
        EXPECT_EQ(is_ascii_upper(static_cast<char32_t>(b)), upper);
        EXPECT_EQ(is_ascii_lower(static_cast<char32_t>(b)), b >= 'a' && b <= 'z');
    }
    // Code points past ASCII keep their case: capital A with grave, Kelvin sign, fullwidth A.
    for (char32_t c : {U'\u00C0', U'\u212A', U'\uFF21'}) {
        EXPECT_EQ(lower_ascii(c), c);
    }
}

TEST(AsciiCase, TextsAndComparisons) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view lower;
        bool equal_to_lower;  // equals_lower_ascii(text, lower)
    };
    const Case cases[] = {
        {"empty", "", "", true},
        {"suffix", "Report.PDF", "report.pdf", true},
        {"non-ASCII bytes stay", "\xC3\x84RGER.TXT", "\xC3\x84rger.txt", true},
        {"a nul byte is kept", std::string_view("A\0B", 3), std::string_view("a\0b", 3), true},
        {"longer", "ABC", "abcd", false},
        {"compares with lower case only", "abc", "ABC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.equal_to_lower) {
            EXPECT_EQ(lower_ascii(c.text), c.lower);
        }
        EXPECT_EQ(equals_lower_ascii(c.text, c.lower), c.equal_to_lower);
    }
    static_assert(equals_lower_ascii("Ini", "ini") && lower_ascii('Q') == 'q');
}

}  // namespace
}  // namespace qm::text

/*
 * Checks UTF-8 decoding at the edges of what the encoding allows. One table feeds both
 * decode_utf8, which gives a length and a code point, and utf8_step, which gives a signed step, so
 * the two must agree on what is well formed. A second test decodes from offsets inside a longer
 * text.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace qm::text {
namespace {

TEST(Utf8, DecodesWellFormedCharactersAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::size_t length;  // decode_utf8 at 0
        char32_t code_point;
        // Positive is the length of a good character. Negative counts the leading bytes that still
        // made a valid start: E2 82 without its third byte gives -2, but E0 9F gives -1, because
        // 9F cannot follow E0.
        int step;  // utf8_step at 0, for a first byte >= 0x80
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"ASCII", "A", 1, U'A', 0},
        {"nul", "\0"sv, 1, 0, 0},
        {"two bytes, lowest", "\xC2\x80", 2, 0x80, 2},
        {"two bytes, highest", "\xDF\xBF", 2, 0x7FF, 2},
        {"three bytes, lowest", "\xE0\xA0\x80", 3, 0x800, 3},
        {"before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF, 3},
        {"after the surrogates", "\xEE\x80\x80", 3, 0xE000, 3},
        {"four bytes, lowest", "\xF0\x90\x80\x80", 4, 0x10000, 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
        {"only the first character", "\xC3\xA4x", 2, 0xE4, 2},
        {"overlong two bytes", "\xC0\xAF", 0, 0, -1},
        {"overlong C1 lead", "\xC1\xBF", 0, 0, -1},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0, -1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0, -1},
        {"surrogate", "\xED\xA0\x80", 0, 0, -1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, -1},
        {"F5 lead", "\xF5\x80\x80\x80", 0, 0, -1},
        {"lone continuation byte", "\x80", 0, 0, -1},
        {"FF", "\xFF", 0, 0, -1},
        {"lead at the end", "\xC3", 0, 0, -1},
        {"three bytes cut after two", "\xE2\x82", 0, 0, -2},
        {"three bytes, third not a continuation", "\xE2\x82x", 0, 0, -2},
        {"four bytes cut after three", "\xF0\x9F\x98", 0, 0, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No character has this value, so a length returned without a stored code point fails the
        // comparison below.
        char32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(decode_utf8(c.bytes, 0, cp), c.length);
        if (c.length != 0) {
            EXPECT_EQ(cp, c.code_point);
        }
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // No row is empty, so p[0] can be read.
        if (p[0] >= 0x80) {
            EXPECT_EQ(utf8_step(p, p + c.bytes.size()), c.step);
        }
    }
}

TEST(Utf8, DecodesAtAnOffsetWithinTheText) {
    const std::string_view text = "a\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, euro sign, grinning face
    char32_t cp = 0;
    // The euro sign fills bytes 1 to 3 and the face bytes 4 to 7, so offset 2 lies inside a
    // character.
    ASSERT_EQ(decode_utf8(text, 1, cp), 3u);
    EXPECT_EQ(cp, 0x20AC);
    ASSERT_EQ(decode_utf8(text, 4, cp), 4u);
    EXPECT_EQ(cp, 0x1F600);
    EXPECT_EQ(decode_utf8(text, 2, cp), 0u);  // a continuation byte
}

}  // namespace
}  // namespace qm::text

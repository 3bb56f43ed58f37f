/*
 * Checks which file names a set of masks accepts, and that the different ways of matching agree.
 * Table rows fill a fresh SearchConfig, build a NameMasks from it and ask for one answer; the
 * regex flag changes how include masks are read but leaves exclusion masks as wildcards. The last
 * test goes below NameMasks to Wildcard: a name folded to ASCII bytes and the same name folded to
 * code points must get one answer, and an answer drawn from the name's end must equal that of a
 * full match.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/name_masks.h"
#include "engine/search_config.h"

namespace qm {
namespace {

// One row for both tables: `masks` goes to file_masks in the first test and to exclude_masks in
// the second, and `expected` is the result of include() or exclude().
struct MaskCase {
    const char* label;
    bool regex;
    std::vector<std::string> masks;
    std::string name;
    bool expected;
};

TEST(NameMasks, IncludeMasks) {
    // A backward range holds no character, so `[z-a]x` refuses "mx", while its negation accepts
    // any first character. A regex is tied to the start only: "rep" accepts "Report.doc" but "txt"
    // refuses "a.txt". An invalid regex drops out without spoiling the others, so {"(", "a"} still
    // accepts "a.txt".
    const MaskCase cases[] = {
        {"default needs a dot", false, {"*.*"}, "README", false},
        {"default with dot", false, {"*.*"}, "a.b", true},
        {"star matches dots", false, {"*"}, ".profile", true},
        {"stars match an invalid name", false, {"**"}, "caf\xE9", true},
        {"star matches the empty name", false, {"*"}, "", true},
        {"star and one char need one", false, {"*?"}, "", false},
        {"star after a narrower mask", false, {"*.log", "*"}, "README", true},
        {"case folded", false, {"*.TXT"}, "a.txt", true},
        {"case folded name", false, {"*.txt"}, "REPORT.TXT", true},
        {"non-ascii folded", false, {"ŽLUŤOUČKÝ*"}, "žluťoučký kůň.doc", true},
        {"question one char", false, {"a?c"}, "abc", true},
        {"question not zero", false, {"a?c"}, "ac", false},
        {"question one code point", false, {"a?c"}, "aéc", true},
        {"whole name", false, {"*.txt"}, "a.txt.bak", false},
        {"star may take nothing", false, {"*.txt"}, ".txt", true},
        {"name shorter than the mask", false, {"*.txt"}, "txt", false},
        {"ending in a non-ASCII letter", false, {"*.TXŤ"}, "a.txť", true},
        {"negated set", false, {"[!a]*"}, "b.txt", true},
        {"negated set refuses", false, {"[!a]*"}, "a.txt", false},
        {"range", false, {"[a-c]1"}, "b1", true},
        {"range outside", false, {"[a-c]1"}, "d1", false},
        {"open bracket literal", false, {"[a.txt"}, "[a.txt", true},
        {"open bracket not a set", false, {"[a.txt"}, "a.txt", false},
        {"bracket first in set", false, {"[]x]"}, "]", true},
        {"bracket after bang", false, {"[!]x]"}, "]", false},
        {"dash at end", false, {"[a-]"}, "-", true},
        {"dash at start", false, {"[-a]"}, "-", true},
        {"backward range empty", false, {"[z-a]x"}, "mx", false},
        {"negated backward range any", false, {"[!z-a]x"}, "mx", true},
        {"slash folded to backslash", false, {"a/b"}, "a\\b", true},
        {"empty mask matches nothing", false, {""}, "a", false},
        {"second mask", false, {"*.log", "*.txt"}, "x.txt", true},
        {"regex must match at start", true, {"txt"}, "a.txt", false},
        {"regex prefix caseless", true, {"rep"}, "Report.doc", true},
        {"regex need not reach end", true, {".*txt"}, "a.txt.bak", true},
        {"regex caseless", true, {".*txt"}, "A.TXT", true},
        {"invalid regex matches nothing", true, {"*.txt"}, "a.txt", false},
        {"invalid regex then valid", true, {"(", "a"}, "a.txt", true},
        {"empty regex matches all", true, {""}, "anything", true},
        {"regex unicode caseless", true, {"ž"}, "Žába", true},
        {"regex alternation anchored", true, {"x|a"}, "ba", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig cfg;
        cfg.regex_enabled = c.regex;
        cfg.file_masks = c.masks;
        EXPECT_EQ(NameMasks(cfg).include(c.name), c.expected);
    }
}

TEST(NameMasks, ExclusionMasksAreAlwaysWildcards) {
    // The row with `.*` tells the two readings apart: as a regex it would match "x.tmp", as a
    // wildcard it asks for a leading dot and does not.
    const MaskCase cases[] = {
        {"no masks", false, {}, "a.txt", false},
        {"empty mask", false, {"", ""}, "a.txt", false},
        {"wildcard excludes", false, {"*.TMP"}, "x.tmp", true},
        {"wildcard even in regex mode", true, {"*.tmp"}, "x.tmp", true},
        {"regex text is not a regex", true, {".*"}, "x.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig cfg;
        cfg.regex_enabled = c.regex;
        cfg.exclude_masks = c.masks;
        EXPECT_EQ(NameMasks(cfg).exclude(c.name), c.expected);
    }
}

TEST(NameMasks, InvalidUtf8NamesAreMatchedByteForByte) {
    SearchConfig cfg;
    cfg.file_masks = {"*.txt"};
    NameMasks masks(cfg);
    EXPECT_TRUE(masks.include("caf\xE9.txt"));
    EXPECT_FALSE(masks.include("caf\xE9.tx"));
    cfg.regex_enabled = true;
    cfg.file_masks = {"caf.\\.txt"};
    EXPECT_FALSE(NameMasks(cfg).include("caf\xE9.txt"));  // an invalid byte is no character
    // The match needs only the first three characters, so it is complete before the invalid byte
    // is reached.
    cfg.file_masks = {"caf"};
    EXPECT_TRUE(NameMasks(cfg).include("caf\xE9.txt"));
}

// An ASCII name is matched byte for byte; every mask must give it the answer the code point
// path gives, whatever the mask holds (sets, ranges, non-ASCII letters, slashes, case).
TEST(Wildcard, AsciiNamesMatchAsTheirCodePointsDo) {
    // `[Z-a]` as written runs from 0x5A to 0x61 and takes in `_` (0x5F) and the backtick (0x60),
    // but lower-casing its ends would give the backward range z to a. The test asks only that both
    // paths treat it alike.
    const char* const masks[] = {"*.log", "*.LOG", "a?c",  "[a-c]*", "[!a]*", "*.*",   "*", "",
                                 "A/B",   "[]x]*", "*[é]", "ž*",     "[Z-a]", "*[!.]", "?", "**?*x"};
    const char* const names[] = {"x.log", "X.LOG", "abc", "Ac", "b.txt", "README", ".profile", "a\\b",
                                 "a/b",   "]x",    "",    "_",  "`",     "x",      "[",        "a.b.c.log"};
    for (const char* m : masks) {
        const Wildcard w(m);
        for (const char* n : names) {
            SCOPED_TRACE(std::string(m) + " on " + n);
            std::string ascii;
            std::u32string points;
            // Must succeed before the comparison: a name with a non-ASCII byte is refused and has
            // no folded ASCII form to match.
            ASSERT_TRUE(fold_ascii_name(n, ascii));
            fold_name(n, points);
            EXPECT_EQ(w.matches_folded_ascii(ascii), w.matches_folded(points));
        }
    }
    // A mask that answers by the name's end answers as the whole name's folding does, for any name.
    const char* const any_names[] = {"café.log", "caf\xC3.log",      "x.LOG", "\xC3\xA9", "a", ".log",
                                     "x.lo\xC3", "x.\xE2\x84\xAAog", "ab"};
    for (const char* m : {"*.log", "*.ab", "*lOg", "*g"}) {
        const Wildcard w(m);
        for (const char* n : any_names) {
            SCOPED_TRACE(std::string(m) + " on " + n);
            // An empty optional means the end of the name cannot decide and a full match is
            // needed, so only answers really given are compared.
            if (const std::optional<bool> answer = w.answer_by_tail(n)) {
                EXPECT_EQ(*answer, w.matches(n));
            }
        }
    }
    EXPECT_EQ(Wildcard("*.log").answer_by_tail("caf\xC3.LOG"), std::optional<bool>(true));
    EXPECT_EQ(Wildcard("*.log").answer_by_tail("x.\xE2\x84\xAAog"), std::nullopt);  // a Kelvin sign is no k
    // The last four bytes, as many as `.kog` has, are 84 AA 6F 67. Two are not ASCII, and a plain
    // "no" would be wrong because the full match below says yes.
    EXPECT_EQ(Wildcard("*.kog").answer_by_tail("x.\xE2\x84\xAAog"), std::nullopt);
    EXPECT_TRUE(Wildcard("*.kog").matches("x.\xE2\x84\xAAog"));  // it lower-cases to k
    EXPECT_EQ(Wildcard("*.ť").answer_by_tail("x.ť"), std::nullopt);
    std::string out;
    EXPECT_FALSE(fold_ascii_name("caf\xC3\xA9", out));
    // 0x80 is the lowest byte value outside ASCII.
    EXPECT_FALSE(fold_ascii_name("\x80", out));
}

}  // namespace
}  // namespace qm

// The content test through streams: the option matrix, encodings, the 1 MiB reads with their
// carry-over, early answers, stops and failed reads. Every case runs through one harness
// that feeds the same bytes in different stream chunkings, which must not change any answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/content/content_matcher.h"
#include "tests/support/content_options.h"

namespace qm {
namespace {

// Feeds byte strings held in memory to ContentMatcher and compares its yes or no with tables of
// expected answers. Table rows go through content_test, which builds one matcher and runs it over
// several MemoryStream objects. Tests that look at how far the reading went, at a set stop flag,
// at a failing read or at the too-complex output build their MemoryStream themselves. Boundary
// tests place text by its distance from kMiB, which is the matcher's own read size, so their
// offsets move with that constant.
constexpr std::size_t kMiB = ContentMatcher::kReadSize;

// Keeps its own copy of the data, so a temporary string may be passed in. One instance serves one
// pass: nothing rewinds pos_, so a second test over the same bytes needs a new stream.
class MemoryStream final : public ByteStream {
public:
    // A negative fail_at, the default, means that no read fails.
    MemoryStream(std::string data, std::size_t chunk, long long fail_at = -1)
        : data_(std::move(data)), chunk_(chunk), fail_at_(fail_at) {}
    // Gives the number of bytes copied, 0 at the end of the data and -1 for a failure. A short
    // count does not mean the end, because chunk_ caps what one call delivers.
    long long read(char* buf, std::size_t n) override {
        // The position is checked before copying, so a read that starts below fail_at_ may run
        // past it and the one after it fails. With 4096-byte reads and fail_at_ at 1 MiB + 10, the
        // read starting at 1 MiB still succeeds and the next returns -1.
        if (fail_at_ >= 0 && pos_ >= static_cast<std::size_t>(fail_at_)) return -1;
        // pos_ cannot pass data_.size(), so the unsigned subtraction does not wrap; at the end it
        // gives 0, which makes k 0.
        const std::size_t k = std::min({n, chunk_, data_.size() - pos_});
        std::copy_n(data_.data() + pos_, k, buf);
        pos_ += k;
        return static_cast<long long>(k);
    }
    // Counts bytes handed out, not bytes asked for, which lets a test see where the matcher
    // stopped reading.
    std::size_t consumed() const { return pos_; }

private:
    std::string data_;
    std::size_t chunk_;
    long long fail_at_;
    std::size_t pos_ = 0;
};

// Runs the test with whole reads, page-sized and odd-sized stream chunks; all must agree.
bool content_test(const std::vector<std::string>& terms, const ContentOptions& options, const std::string& data) {
    // The same matcher serves all three passes, so the answers would also differ if one pass left
    // something behind that changed the next.
    ContentMatcher matcher(terms, options);
    StopFlag stop;
    std::vector<bool> answers;
    // 2 MiB lets a request for a full read be met in one call. 4096 divides 1 MiB evenly. 777 does
    // not: 1349 chunks make 1048173 bytes, 403 short of the boundary, so the chunk edges fall out
    // of step with the reads.
    for (std::size_t chunk : {kMiB * 2, std::size_t{4096}, std::size_t{777}}) {
        MemoryStream stream(data, chunk);
        answers.push_back(matcher.test_stream(stream, stop));
    }
    // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns bool. Disagreeing answers therefore fail the calling test even when
    // the returned one is as expected.
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(), [&](bool a) { return a == answers[0]; }))
        << "answer depends on the stream's chunking";
    return answers[0];
}

using test::opts;

// Writes the low byte of each unit first, so U+017D becomes 7D 01. No byte-order mark is added;
// cases that need one put it in front. A character outside the BMP arrives as two units and is
// written as two.
std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// The counterpart with the high byte first: U+017D becomes 01 7D.
std::string utf16be(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}

// Shared by the keyword table and the expression table. Terms are UTF-8 text, or raw bytes where
// the options ask for hex; data holds the bytes as they would lie in the file, in the encoding the
// options name.
struct Row {
    const char* name;
    std::vector<std::string> terms;
    ContentOptions options;
    std::string data;
    bool expected;
};

// Inversion applies to the combined answer, not to single terms: with "an", alpha found and gamma
// missing make "all" false, so the row expects true. For the same reason empty data passes both
// inverted rows.
TEST(ContentMatcher, OptionsEncodingsAndUnicode) {
    // A whole word needs a change between word and non-word character at both ends. "A+" fits in
    // "A+b", where + meets b, but not in "A+ here", where + meets a blank. Ignoring case
    // lower-cases the text, while whole words fold it, so long s equals s only in the latter.
    // Literals such as "ab\xFF" "cd" are split because a hex escape swallows all hex digits that
    // follow it.
    const std::vector<Row> rows = {
        {"case ignored", {"Hello"}, opts(""), "say HELLO there", true},
        {"case kept", {"Hello"}, opts("c"), "say HELLO there", false},
        {"case kept, exact", {"HELLO"}, opts("c"), "say HELLO there", true},
        {"whole word inside a word", {"cat"}, opts("w"), "concatenate", false},
        {"whole word", {"cat"}, opts("w"), "a CAT.", true},
        {"whole word, case kept", {"cat"}, opts("wc"), "a CAT.", false},
        {"term ending in non-word char before a letter", {"A+"}, opts("w"), "A+b", true},
        {"term ending in non-word char before a blank", {"A+"}, opts("w"), "grade A+ here", false},
        {"underscore is a word character", {"id"}, opts("w"), "my_id", false},
        {"digits are word characters", {"id"}, opts("w"), "id2", false},
        {"combining mark is not a word character", {"e"}, opts("w"), "e\xCC\x81", true},
        {"one of several terms", {"zzz", "beta"}, opts(""), "alpha beta", true},
        {"all: one missing", {"alpha", "gamma"}, opts("a"), "alpha beta", false},
        {"all: every one", {"alpha", "beta"}, opts("a"), "beta alpha", true},
        {"not: a term occurs", {"alpha", "gamma"}, opts("n"), "alpha beta", false},
        {"not: none occurs", {"delta", "gamma"}, opts("n"), "alpha beta", true},
        {"all+not: one missing", {"alpha", "gamma"}, opts("an"), "alpha beta", true},
        {"all+not: every one", {"alpha", "beta"}, opts("an"), "alpha beta", false},
        {"capital I with dot lower-cases to i + dot", {"i"}, opts(""), "\xC4\xB0", true},
        {"capital I with dot as the term", {"\xC4\xB0"}, opts(""), "xi\xCC\x87x", true},
        {"capital I with dot is not a plain I", {"\xC4\xB0"}, opts(""), "xIx", false},
        {"Kelvin sign in the text", {"K"}, opts(""), "5 \xE2\x84\xAA", true},
        {"Kelvin sign as the term", {"\xE2\x84\xAA"}, opts(""), "kilo", true},
        {"Kelvin sign, whole word folded", {"k"}, opts("w"), "5 \xE2\x84\xAA.", true},
        {"Kelvin sign, case kept", {"K"}, opts("c"), "5 \xE2\x84\xAA", false},
        {"sharp s does not become ss", {"\xC3\x9F"}, opts(""), "STRASSE", false},
        {"capital sharp s lower-cases to sharp s",
         {"STRA\xE1\xBA\x9E"
          "E"},
         opts(""),
         "stra\xC3\x9F"
         "e",
         true},
        {"sharp s, whole word folded",
         {"stra\xC3\x9F"
          "e"},
         opts("w"),
         "(STRA\xE1\xBA\x9E"
         "E)",
         true},
        {"long s folds to s in whole words", {"post"}, opts("w"), "po\xC5\xBFt", true},
        {"long s is not s when lower-cased", {"post"}, opts(""), "po\xC5\xBFt", false},
        {"final sigma lower-cases in context", {"\xCE\xA3"}, opts(""), "\xCE\x91\xCE\xA3 ", false},
        {"Czech keyword, case ignored",
         {"\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD"},
         opts(""),
         "k\xC5\xAF\xC5\x88 \xC5\xBELU\xC5\xA4OU\xC4\x8CK\xC3\x9D k\xC5\xAF\xC5\x88",
         true},
        {"ASCII drops the bytes of e-acute", {"caf"}, opts("", Encoding::Ascii), "caf\xC3\xA9!", true},
        {"ASCII drops the bytes of e-acute, whole word", {"caf"}, opts("w", Encoding::Ascii), "caf\xC3\xA9!", true},
        {"ASCII cannot hold e-acute", {"caf\xC3\xA9"}, opts("", Encoding::Ascii), "caf\xC3\xA9!", false},
        {"UTF-8 drops a stray byte",
         {"abcd"},
         opts(""),
         "ab\xFF"
         "cd",
         true},
        {"CP1250 drops an undefined byte",
         {"abcd"},
         opts("c", Encoding::Cp1250),
         "ab\x81"
         "cd",
         true},
        {"CP1250 letters, case ignored", {"\xC5\xBDLU\xC5\xA4"}, opts("", Encoding::Cp1250), "x\x9Elu\x9D!", true},
        {"CP1250 is not UTF-8", {"\xC5\xBElu"}, opts("c", Encoding::Cp1250), "x\xC5\xBElu", false},
        {"ISO-8859-1, case ignored", {"CAF\xC3\x89"}, opts("", Encoding::Latin1), "un caf\xE9", true},
        {"UTF-16 without BOM is little-endian", {"hello"}, opts("", Encoding::Utf16), utf16le(u"say HELLO"), true},
        {"UTF-16 with FF FE", {"hello"}, opts("", Encoding::Utf16), "\xFF\xFE" + utf16le(u"HELLO"), true},
        {"UTF-16 with FE FF is big-endian", {"hello"}, opts("", Encoding::Utf16), "\xFE\xFF" + utf16be(u"HELLO"), true},
        {"UTF-16 big-endian without BOM is not read", {"hello"}, opts("", Encoding::Utf16), utf16be(u"HELLO"), false},
        {"UTF-16 drops a lone surrogate",
         {"abcd"},
         opts("c", Encoding::Utf16),
         utf16le(u"ab") + "\x00\xD8" + utf16le(u"cd"),
         true},
        {"UTF-16 Czech, case ignored",
         {"\xC5\xBElu\xC5\xA5"},
         opts("", Encoding::Utf16),
         utf16le(u"\u017DLU\u0164OU\u010CK\u00DD"),
         true},
        {"hex finds raw bytes", {"MZ"}, opts("h"), std::string("\x00MZ\x90", 4), true},
        {"hex ignores case-insensitivity", {"mz"}, opts("h"), std::string("\x00MZ\x90", 4), false},
        {"hex ignores whole words and encoding", {"MZ"}, opts("hw", Encoding::Utf16), "xMZx", true},
        {"empty data", {"a"}, opts(""), "", false},
        {"empty data, inverted", {"a"}, opts("n"), "", true},
        {"empty data, all", {"a"}, opts("a"), "", false},
        {"empty data, all, inverted", {"a"}, opts("an"), "", true},
    };
    for (const Row& r : rows) {
        // Names the row in every failure raised below it, including the chunking check inside
        // content_test.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(content_test(r.terms, r.options, r.data), r.expected);
    }
}

// Regular-expression terms mean what keywords mean for every option, in every encoding.
TEST(ContentMatcher, RegexOptionsAndEncodings) {
    // Whole-word limits must enclose the entire expression: \bcat|dog\b without a group would find
    // "cat" at the start of "cats", yet "dogma cats" is expected to fail. Several rows have a
    // class or escape that can match a line feed, so a search confined to single lines would miss
    // them. With hex on, "M." stands for two literal bytes, which "xMZx" does not contain.
    const std::vector<Row> rows = {
        {"invoice number", {"[A-Z]{3}-\\d{4}"}, opts("r"), "ref abc-1234.", true},
        {"invoice number, case kept", {"[A-Z]{3}-\\d{4}"}, opts("rc"), "ref abc-1234.", false},
        {"caseless is Unicode-aware",
         {"stra\xC3\x9F"
          "e"},
         opts("r"),
         "STRA\xE1\xBA\x9E"
         "E",
         true},
        {"Kelvin sign matches k without case",
         {"\\bk\\d"},
         opts("r"),
         "5 \xE2\x84\xAA"
         "9",
         true},
        {"Kelvin sign is no k with case",
         {"k\\d"},
         opts("rc"),
         "5 \xE2\x84\xAA"
         "9",
         false},
        {"whole word inside a word", {"ca[tr]"}, opts("rw"), "concatenate", false},
        {"whole word", {"ca[tr]"}, opts("rw"), "a CAR.", true},
        {"whole word, alternation stays inside", {"cat|dog"}, opts("rw"), "dogma cats", false},
        {"all: one missing", {"al.ha", "gam+a"}, opts("ra"), "alpha beta", false},
        {"all: every one", {"al.ha", "b[e]ta"}, opts("ra"), "beta alpha", true},
        {"not: none occurs", {"x\\d"}, opts("rn"), "alpha beta", true},
        {"not: one occurs", {"a\\w+a"}, opts("rn"), "alpha beta", false},
        {"a pattern that does not compile never hits", {"(ab"}, opts("r"), "(ab", false},
        {"a pattern that does not compile, inverted", {"(ab"}, opts("rn"), "(ab", true},
        {"dot does not cross a line", {"one.two"}, opts("r"), "one\ntwo", false},
        {"a POSIX class holding a line feed crosses lines", {"NEEDLE[[:ascii:]]42"}, opts("r"), "x NEEDLE\n42", true},
        {"a code point escape for a line feed crosses lines", {"NEEDLE[\\N{U+000A}]42"}, opts("r"), "NEEDLE\n42", true},
        {"a negated POSIX class crosses lines", {"NEEDLE[[:^alpha:]]42"}, opts("r"), "NEEDLE\n42", true},
        {"a match after an attempt that reaches the match limit",
         {"(a+)+b"},
         opts("r"),
         std::string(40, 'a') + " c xx ab yy\n",
         true},
        {"white space crosses lines", {"one\\s+two"}, opts("r"), "one\n two", true},
        {"anchors are the file's ends", {"^two"}, opts("r"), "one\ntwo", false},
        {"multi-line anchor by inline option", {"(?m)^two$"}, opts("r"), "one\ntwo\n", true},
        {"look-behind", {"(?<=\\$)\\d+"}, opts("r"), "cost $25", true},
        {"back-reference", {"(\\w)\\1"}, opts("r"), "abba", true},
        {"UTF-8 drops a stray byte",
         {"ab+cd"},
         opts("r"),
         "abb\xFF"
         "cd",
         true},
        {"UTF-16", {"h.llo"}, opts("r", Encoding::Utf16), utf16le(u"say HELLO"), true},
        {"UTF-16 big-endian", {"\\bhello\\b"}, opts("r", Encoding::Utf16), "\xFE\xFF" + utf16be(u"HELLO"), true},
        {"CP1250 letters", {"\xC5\xBE\\w+"}, opts("r", Encoding::Cp1250), "x\x8Elu\x9D!", true},
        {"ISO-8859-1 letter is a word character", {"caf\\b"}, opts("r", Encoding::Latin1), "un caf\xE9", false},
        {"ASCII drops the bytes of e-acute", {"caf!"}, opts("r", Encoding::Ascii), "caf\xC3\xA9!", true},
        {"hex turns the regex off", {"M."}, opts("hr"), "xMZx", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(content_test(r.terms, r.options, r.data), r.expected);
    }
}

// A pattern whose attempts reach the match limit without a match gives no answer at all: neither
// a match nor, inverted, a non-match. A match elsewhere, or every term found, still answers.
TEST(ContentMatcher, RegexTooComplexGivesNoAnswer) {
    // The 40 letters a can be divided between the inner and outer repeat in 2^39 ways, and none
    // leads to a match, as the b further on follows a blank. That b matters: the case with no b
    // after the run expects a firm no.
    const std::string hard_line = std::string(40, 'a') + " c xx b yy\n";
    std::string hard;
    // 2000 lines of 51 bytes are 102000 bytes, so the whole text fits in one read.
    for (int i = 0; i < 2000; ++i) hard += hard_line;
    // passes is the returned answer and too_complex the output flag. Both are needed, since a firm
    // no and an undecided test return the same false.
    struct Case {
        const char* name;
        std::vector<std::string> terms;
        const char* flags;
        std::string data;
        bool passes;
        bool too_complex;
    };
    // An undecided term matters only while the answer depends on it. With "r", finding xx settles
    // the test whatever the other term does, and inverted it is a firm no. With "ra", xx is not
    // enough, so the open term leaves the result unknown, inverted or not.
    const std::vector<Case> cases = {
        {"undecided", {"(a+)+b"}, "r", hard, false, true},
        {"undecided, inverted", {"(a+)+b"}, "rn", hard, false, true},
        {"undecided term missing from all", {"(a+)+b", "xx"}, "ra", hard, false, true},
        {"undecided term missing from all, inverted", {"(a+)+b", "xx"}, "ran", hard, false, true},
        {"another term found", {"(a+)+b", "xx"}, "r", hard, true, false},
        {"another term found, inverted", {"(a+)+b", "xx"}, "rn", hard, false, false},
        {"the hard lines need no attempt", {"(a+)+b"}, "r", "b\n" + std::string(40, 'a') + " c\n", false, false},
        {"a match past the hard attempts",
         {"(a+)+b"},
         "r",
         hard_line + std::string(40, 'a') + " ab\n" + hard,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentMatcher m(c.terms, opts(c.flags));
        StopFlag stop;
        MemoryStream s(c.data, kMiB);
        bool too_complex = false;
        EXPECT_EQ(m.test_stream(s, stop, &too_complex), c.passes);
        EXPECT_EQ(too_complex, c.too_complex);
        // A stopped test is no answer either, but not for want of effort.
        StopFlag stopped;
        // Set before the stream is touched, so the hard expression gets no chance to use up its
        // limit.
        stopped.set();
        MemoryStream again(c.data, kMiB);
        // Cleared because the run above may have left it true, which would spoil the check that a
        // stopped test does not report complexity.
        too_complex = false;
        EXPECT_FALSE(m.test_stream(again, stopped, &too_complex));
        EXPECT_FALSE(too_complex);
    }
}

// Matches near a read boundary: found when they straddle it, and not invented by a window that
// begins or ends inside the text (a word boundary or an end anchor seen where the text goes on).
TEST(ContentMatcher, RegexAcrossTheReadBoundary) {
    // The text is laid out so that before ends exactly at offset at and after begins there.
    struct Case {
        const char* name;
        std::string pattern;
        std::string before, after;  // put just before and after `at`
        bool expected;
        std::size_t at = kMiB;  // the first read's end, or where the second window begins
    };
    // 8002 bytes in total, split by its case into 4000 before the boundary and 4002 after it.
    const std::string long_match = "<" + std::string(8000, 'x') + ">";
    // In the end-anchor case "foo" closes the first read but "d" follows, so $ must wait for more
    // data. With an empty after, the data ends exactly at 1 MiB and $ must hold there. The
    // next-window case moves the split to kRegexCarry before the boundary, so that "ood" opens the
    // second window with its "f" out of sight. The long partial match begins 100003 bytes before
    // the boundary and finds no #, yet "cc" inside it has to be found.
    const std::vector<Case> cases = {
        {"straddling match", "foo\\d+bar", "zzz foo12", "34bar zzz", true},
        {"long straddling match", "<x+>", long_match.substr(0, 4000), long_match.substr(4000), true},
        {"end anchor is not the end of a read", "foo$", "zzz foo", "d", false},
        {"end anchor at the end of a stream of whole reads", "oo$", "zzz foo", "", true},
        {"word boundary is not the end of a read", "\\bfoo\\b", "zzz foo", "d", false},
        {"word boundary is not the start of the next window", "\\bood\\b", "zzz f", "ood zzz", false,
         kMiB - ContentMatcher::kRegexCarry},
        {"a long partial match does not hide a later one", "a[^#]*#|cc",
         "a" + std::string(50000, 'b') + "cc" + std::string(50000, 'b'), "b", true},
        {"lazy match across the boundary", "beg.*?end", "x beg", "in end x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks fill the space up to before. The subtraction is unsigned, so before must not be
        // longer than at.
        std::string data(c.at - c.before.size(), ' ');
        data += c.before + c.after;
        // Brings the data to at least 1000 bytes past the first read, forcing a second one:
        // shorter data grows to 1 MiB + 1000, longer data gains 1000. An empty after gets no
        // padding, because that case needs the stream to end on the boundary.
        if (!c.after.empty()) data += std::string(kMiB + 1000 - std::min(kMiB, data.size()), ' ');
        // Patterns and texts agree in case, so keeping case must not alter the answer.
        for (std::string_view flags : {"r", "rc"})
            EXPECT_EQ(content_test({c.pattern}, opts(flags), data), c.expected) << flags;
    }
}

// A term placed across the first 1 MiB boundary, however long, is found: the second window
// starts at least as far before the boundary as the term's encoded form can reach.
TEST(ContentMatcher, TermsAcrossTheReadBoundary) {
    // term_length has to be at least 2, for the first and last letters; start is chosen relative
    // to the boundary at kMiB.
    struct Case {
        const char* name;
        std::size_t term_length;  // characters
        std::size_t start;        // offset of the term's first character in the data
        ContentOptions options;
    };
    // A short term gets a carry-over of 100 bytes. A term of 101 bytes starting at kMiB - 100 just
    // fits in the second window, but one of 102 bytes starting at kMiB - 101 begins a byte too
    // early and is found only if the carry-over grows with the term.
    const std::vector<Case> cases = {
        {"101 bytes ending just past the boundary", 101, kMiB - 100, opts("")},
        {"102 bytes across the boundary", 102, kMiB - 101, opts("")},
        {"150 bytes, 140 before the boundary", 150, kMiB - 140, opts("")},
        {"150 bytes wholly inside the second window", 150, kMiB - 75, opts("")},
        {"ends exactly at the boundary", 150, kMiB - 150, opts("")},
        {"starts one byte before the boundary", 150, kMiB - 1, opts("")},
        {"hex, 102 bytes", 102, kMiB - 101, opts("h")},
        {"hex, 400 bytes, one past the boundary", 400, kMiB - 399, opts("h")},
        {"case kept, 300 bytes", 300, kMiB - 290, opts("c")},
        {"whole word, 300 bytes", 300, kMiB - 290, opts("w")},
        {"single-byte code page, 150 bytes", 150, kMiB - 140, opts("", Encoding::Cp1250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Distinct first and last letters mean that only the complete run matches, not a shifted
        // part of it. For the hex cases the same string serves as raw bytes.
        std::string term = "Q" + std::string(c.term_length - 2, 'y') + "Z";
        // The replacement has the length of what it replaces, so the size stays at 2 MiB + 500 and
        // the term's offset is exact.
        std::string data(2 * kMiB + 500, ' ');
        data.replace(c.start, term.size(), term);
        EXPECT_TRUE(content_test({term}, c.options, data));
        // One changed byte in the middle: the same place no longer holds the term.
        data[c.start + c.term_length / 2] = 'x';
        // Shows that the hit above came from the whole term and not from two halves matched in
        // different windows.
        EXPECT_FALSE(content_test({term}, c.options, data));
    }
    // UTF-16: 60 characters are 120 bytes, split 110 / 10 by the boundary; a character of the
    // term outside the BMP takes four bytes.
    const std::u16string word16 = u"Q" + std::u16string(57, u'y') + u"\U0001F600Z";
    // kMiB units are 2 MiB of bytes, so the first read ends halfway through the blanks.
    std::string data16 = utf16le(std::u16string(kMiB, u' '));
    // word16 has 61 units, as the character outside the BMP takes two, which makes 122 bytes: 110
    // before the boundary and 12 after. The offset is even, so the units stay aligned.
    data16.replace(kMiB - 110, 2 * word16.size(), utf16le(word16));
    // The keyword is UTF-8 with lower-case q and z, so the match also depends on decoding and on
    // ignoring case.
    EXPECT_TRUE(content_test({"q" + std::string(57, 'y') + "\xF0\x9F\x98\x80z"}, opts("", Encoding::Utf16), data16));
}

// Fixes how keyword terms treat the edges of a window. Expressions follow a different rule and
// must not take such an edge for a word boundary.
TEST(ContentMatcher, WholeWordsAtWindowEdges) {
    // The end of a read counts as the end of the text, even when a letter follows in the next read.
    std::string data(2 * kMiB, ' ');
    // The letters c, a, t fill the last three bytes of the first read and s opens the next, so the
    // first window ends in what looks like a whole word.
    data.replace(kMiB - 3, 4, "cats");
    EXPECT_TRUE(content_test({"cat"}, opts("w"), data));
    // A later window's start counts as a text start, even after a letter.
    std::string data2(2 * kMiB, ' ');
    // x lies at kMiB - 101 and c at kMiB - 100, where the second window begins. The first window
    // rejects the word because of the x; the second no longer sees it and accepts.
    data2.replace(kMiB - 101, 5, "xcat ");
    EXPECT_TRUE(content_test({"cat"}, opts("w"), data2));
    // ...but a term with a letter before it, both inside one window, is no whole word.
    std::string data3(2 * kMiB, ' ');
    // One byte earlier, c lies at kMiB - 101. The first window still sees the x, and the second
    // starts at the a, so neither holds a whole word.
    data3.replace(kMiB - 102, 5, "xcat ");
    EXPECT_FALSE(content_test({"cat"}, opts("w"), data3));
}

TEST(ContentMatcher, ReadsOnlyUntilTheAnswerIsKnown) {
    // 3 MiB + 9 bytes: alpha lies in the first read, and beta in the last bytes, which take a
    // fourth read to reach.
    const std::string big = "alpha" + std::string(3 * kMiB, '.') + "beta";
    StopFlag stop;
    {
        ContentMatcher m({"alpha"}, opts(""));
        MemoryStream s(big, kMiB * 2);
        EXPECT_TRUE(m.test_stream(s, stop));
        // The stream would hand out 2 MiB at once, so exactly 1 MiB shows both that one request is
        // limited to the read size and that no second one follows the hit.
        EXPECT_EQ(s.consumed(), kMiB);
    }
    {
        // Terms found in different windows add up; the last one ends the reading.
        ContentMatcher m({"alpha", "beta"}, opts("a"));
        // alpha has left the window long before beta arrives, so the matcher must remember which
        // terms it has already found.
        MemoryStream s(big, kMiB * 2);
        EXPECT_TRUE(m.test_stream(s, stop));
        EXPECT_EQ(s.consumed(), big.size());
    }
    {
        // Not found: read to the end; inverted answer.
        ContentMatcher m({"gamma"}, opts("n"));
        // That a term is absent is certain only at the end of the data, so an inverted test
        // without a hit cannot answer early.
        MemoryStream s(big, 4096);
        EXPECT_TRUE(m.test_stream(s, stop));
        EXPECT_EQ(s.consumed(), big.size());
    }
}

TEST(ContentMatcher, StopAndFailedReadsAnswerNoEvenInverted) {
    const std::string data = "alpha" + std::string(2 * kMiB, '.');
    // gamma does not occur, so a complete run with "n" or "an" would answer true. The false
    // expected below can therefore come only from the stop or the failed read.
    for (const char* flags : {"", "n", "an"}) {
        SCOPED_TRACE(flags);
        ContentMatcher m({"gamma"}, opts(flags));
        StopFlag stopped;
        stopped.set();
        MemoryStream s(data, kMiB);
        EXPECT_FALSE(m.test_stream(s, stopped));
        // The stop flag must be looked at before the first read, not just between reads.
        EXPECT_EQ(s.consumed(), 0u);
        StopFlag clear;
        // The first 1 MiB arrives intact and the failure comes while the second window is being
        // filled, so a clean first window must not be turned into an answer.
        MemoryStream failing(data, 4096, static_cast<long long>(kMiB + 10));
        EXPECT_FALSE(m.test_stream(failing, clear));
    }
}

}  // namespace
}  // namespace qm

// Content summaries against the content test itself: every case runs the ContentMatcher on the
// same bytes, so a summary that says "no" where the test finds the term fails here, whatever the
// reason. The summary is built from the bytes fed in every way they can be split.
#include "engine/cache/content_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "tests/support/content_options.h"

namespace qm::cache {
namespace {

using test::opts;

// Writes the code units as they come, with no byte order mark and no check of surrogate pairs, so
// a row can pass a lone surrogate or put a mark of its own in front. U+212A becomes the bytes 2A
// 21, or 21 2A with `big_endian` set.
std::string utf16(std::u16string_view s, bool big_endian = false) {
    std::string out;
    for (char16_t u : s) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // The braces build a string of exactly two characters, so the zero half of an ASCII letter
        // is kept as a byte.
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// The reference answer the summaries are held to. Matcher and stream are made anew for the call,
// so no state passes from one row to the next.
bool matcher_finds(const std::vector<std::string>& terms, const ContentOptions& options, const std::string& data) {
    ContentMatcher matcher(terms, options);
    MemoryStream stream(data);
    return matcher.test_stream(stream, StopFlag{});
}

// `split_at` must lie within 0 and `data.size()`, as `substr` throws beyond the end. At either
// limit one of the two pieces is empty, so the builder must also accept an `add` of no bytes. It
// is told the full size up front, however the bytes then arrive.
std::string summarise(std::string_view data, std::size_t split_at) {
    SummaryBuilder b(data.size());
    b.add(data.substr(0, split_at));
    b.add(data.substr(split_at));
    return b.finish();
}

// The summary of `data` built whole, in two pieces split at every offset, and byte by byte;
// all must be the same bytes.
std::string summary_of(std::string_view data) {
    // Splitting at the end leaves the second piece empty, which makes this the unsplit build that
    // the others are compared with.
    const std::string whole = summarise(data, data.size());
    // One full build per offset makes the cost grow with the square of the size, so inputs for
    // this helper should stay at some thousands of bytes.
    for (std::size_t at = 0; at < data.size(); ++at) EXPECT_EQ(summarise(data, at), whole) << "split at " << at;
    SummaryBuilder b(data.size());
    for (char c : data) b.add(std::string_view(&c, 1));
    // For empty data this builder has had no `add` at all, while `whole` came from two empty ones;
    // both must still finish to the same bytes.
    EXPECT_EQ(b.finish(), whole) << "byte by byte";
    return whole;
}

// Ordinary prose, long enough for a summary of more than the smallest size.
std::string prose() {
    std::string s;
    const char* const words[] = {"the ",    "river ", "ran ",   "past ", "old ",    "mills ", "and ",   "quiet ",
                                 "fields ", "while ", "birds ", "sang ", "loudly ", "above ", "green ", "hills. "};
    // As 7 and 16 share no factor, 16 steps in a row visit all 16 words, and `i / 16` shifts the
    // next round by one. The text starts with words 0, 7, 14 and 5, "the quiet green mills", and
    // the second round starts at word 1, "river". The text is the same on every run, which the
    // tests rely on when they name words that are in it or not.
    for (int i = 0; i < 300; ++i) s += words[(i * 7 + i / 16) % 16];
    return s;
}

// One case of the two tables below, which differ in what they expect: in the first the content
// test must find the terms in `data`, in the second it must not.
struct Row {
    const char* name;
    // Terms are UTF-8 even where `data` is in another encoding: a CP1250 row looks for C5 99 in
    // the term and has the single byte F8 in the data. With option "h" they are the raw bytes to
    // find.
    std::vector<std::string> terms;
    ContentOptions options;
    std::string data;
};

// Checks the direction that matters for correctness: a wrong "no" would hide a real hit, while a
// summary that proves nothing is merely of no use.
TEST(ContentSummary, NeverSaysNoWhereTheContentTestFindsTheTerm) {
    const std::string text = prose();
    // U+212A, whose lower case is the ASCII letter k. It takes three bytes, so the 7-byte term
    // "keyword" has to be found in 9 bytes of data, and a summary that looked at ASCII letters
    // alone would miss the first one.
    const std::string kelvin = "\xE2\x84\xAA";
    // In many rows the bytes of the term do not stand in the data as they are, because case
    // folding, dropped bytes or the encoding come between. In "Vrzl\xFFquorpt" the four bytes
    // "rzlq" occur nowhere, yet the content test finds the term, so the summary must not take
    // their absence as proof.
    const std::vector<Row> rows = {
        {"Kelvin sign for k", {"keyword"}, opts(""), text + kelvin + "EYWORD"},
        {"Kelvin sign for k, whole words", {"keyword"}, opts("w"), text + " " + kelvin + "eyword."},
        {"Kelvin sign in the term, whole words", {kelvin + "ey"}, opts("w"), text + " key "},
        {"capital I with dot for i", {"quilli"}, opts(""), text + "QUILL\xC4\xB0"},
        {"i and combining dot from capital I with dot", {"i\xCC\x87stanbul"}, opts(""), "\xC4\xB0STANBUL"},
        {"long s for s, whole words", {"star"}, opts("w"), text + " \xC5\xBFtar "},
        {"long s for a capital S, whole words",
         {"SASSAFRAS"},
         opts("w"),
         text +
             " \xC5\xBF"
             "a\xC5\xBF\xC5\xBF"
             "afra\xC5\xBF "},
        {"capital sharp s",
         {"stra\xC3\x9F"
          "e"},
         opts(""),
         "STRA\xE1\xBA\x9E"
         "E"},
        {"invalid UTF-8 inside the keyword", {"Vrzlquorpt"}, opts(""), text + "Vrzl\xFFquorpt"},
        {"invalid UTF-8 inside the keyword, case kept", {"Vrzlquorpt"}, opts("c"), "Vrzl\xC3quorpt" + text},
        {"non-ASCII keyword in UTF-8",
         {"V\xC5\x99"
          "eskoun"},
         opts(""),
         text +
             "V\xC5\x98"
             "ESKOUN"},
        {"UTF-16 with a lone surrogate inside",
         {"Vrzlquorpt"},
         opts("", Encoding::Utf16),
         utf16(u"Vrzl") + utf16(u"\xD800") + utf16(u"quorpt")},
        {"UTF-16 Kelvin sign for k", {"keyword"}, opts("", Encoding::Utf16), utf16(u"\u212Aeyword")},
        {"UTF-16 with a big-endian mark",
         {"Vrzlquorpt"},
         opts("", Encoding::Utf16),
         "\xFE\xFF" + utf16(u"VRZLQUORPT", true)},
        {"CP1250 hole byte inside", {"Vrzlquorpt"}, opts("", Encoding::Cp1250), text + "Vrzl\x81quorpt"},
        {"CP1250 letter",
         {"V\xC5\x99"
          "eskoun"},
         opts("c", Encoding::Cp1250),
         text +
             "V\xF8"
             "eskoun"},
        {"ISO-8859-1 letter", {"na\xC3\xAFve"}, opts("", Encoding::Latin1), text + "NA\xCFVE"},
        {"ASCII drops high bytes", {"Vrzlquorpt"}, opts("", Encoding::Ascii), text + "Vrzl\xE9quorpt"},
        {"Auto picks UTF-16 by its mark",
         {"Vrzlquorpt"},
         opts("", Encoding::Auto),
         "\xFF\xFE" + utf16(u"x Vrzlquorpt")},
        {"Auto picks big-endian UTF-16 by its zeros",
         {"Vrzlquorpt"},
         opts("", Encoding::Auto),
         utf16(u"plain words Vrzlquorpt", true)},
        {"Auto picks the code page",
         {"V\xC5\x99"
          "eskoun"},
         opts("", Encoding::Auto),
         text +
             "V\xF8"
             "eskoun"},
        {"hex bytes",
         {std::string("\x00\xFF"
                      "AbC\x80",
                      6)},
         opts("h"),
         text +
             std::string("\x00\xFF"
                         "AbC\x80",
                         6)},
        {"all terms present", {"river", "Vrzlquorpt"}, opts("a"), text + "vrzlquorpt"},
        {"one term of two present", {"Vrzlquorpt", "mills"}, opts(""), text},
        {"empty term in a file", {""}, opts(""), "x"},
        {"short term", {"ab"}, opts(""), "xaby"},
        {"pattern, Kelvin sign for k", {"KISS(es|ing)"}, opts("r"), text + kelvin + "ISSING"},
        {"pattern, long s",
         {"(sassa|bar)fras"},
         opts("r"),
         text +
             "\xC5\xBF"
             "a\xC5\xBF\xC5\xBF"
             "afras"},
        {"pattern, alternatives in UTF-16",
         {"zorgle|quill[a-z]+"},
         opts("r", Encoding::Utf16),
         utf16(u"x QUILLfeather")},
        {"pattern, CP1250 hole byte inside", {"Vrzl\\w+t"}, opts("r", Encoding::Cp1250), text + "Vrzl\x81quorpt"},
        {"pattern, whole words, case kept", {"Vrzl[qk]uorpt"}, opts("rwc"), text + " Vrzlquorpt."},
        {"pattern, Auto picks UTF-16", {"Vrzl.uorpt"}, opts("r", Encoding::Auto), "\xFF\xFE" + utf16(u"x VrzlQuorpt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Guards the row itself: without a real match the check below would say nothing. A failure
        // here ends the whole test, so later rows are not run.
        ASSERT_TRUE(matcher_finds(row.terms, row.options, row.data)) << "the case itself is wrong";
        const std::string summary = summary_of(row.data);
        EXPECT_FALSE(SummaryQuery(row.terms, row.options).proves_no_match(summary));
    }
}

// The counterpart of the test above, which a summary that proved nothing at all would pass. Here
// the terms are absent and the summary has to say so.
TEST(ContentSummary, SaysNoWhereTheTermCannotBe) {
    const std::string text = prose();
    // "Vrzl" itself occurs here, followed by a space, so the proof that "Vrzlquorpt" is absent has
    // to come from the later part of the term.
    const std::string mixed = text +
        "Vrzl \xC5\x99\xC3\xA1"
        "d " +
        text;  // well-formed UTF-8, not ASCII
    // Has no byte order mark, and as the text is all ASCII every second byte is zero. The row with
    // `Encoding::Auto` must reach its proof without a mark to go by.
    const std::string wide = utf16(u"Some text in UTF-16 of plain letters, river and fields.");
    // The empty-file rows use terms too short for any n-gram, "x" and "". With no bytes in the
    // file even these are proven absent, whereas the table above has the empty term found in a
    // file of one byte.
    const std::vector<Row> rows = {
        {"ASCII text", {"Vrzlquorpt"}, opts(""), text},
        {"ASCII text, case kept", {"Vrzlquorpt"}, opts("c"), text},
        {"ASCII text, whole words", {"Vrzlquorpt"}, opts("w"), text},
        {"ASCII text, letters that have escapes", {"Kissing"}, opts("w"), text},
        {"ASCII text read as CP1250", {"Vrzlquorpt"}, opts("", Encoding::Cp1250), text},
        {"ASCII text read as Auto", {"Vrzlquorpt"}, opts("", Encoding::Auto), text},
        {"ASCII text read as UTF-16", {"Vrzlquorpt"}, opts("", Encoding::Utf16), text},
        {"non-ASCII term in ASCII text",
         {"V\xC5\x99"
          "eskoun"},
         opts(""),
         text},
        {"UTF-8 text", {"Vrzlquorpt"}, opts(""), mixed},
        {"UTF-8 text, whole words", {"Vrzlquorpt"}, opts("w"), mixed},
        {"UTF-8 text, non-ASCII term",
         {"V\xC5\x99"
          "eskoun"},
         opts(""),
         mixed},
        {"UTF-16 text", {"Vrzlquorpt"}, opts("", Encoding::Utf16), wide},
        {"UTF-16 text read as Auto", {"Vrzlquorpt"}, opts("", Encoding::Auto), wide},
        {"hex bytes", {"Vrzlquorpt\x01"}, opts("h"), text},
        {"all terms, one absent", {"river", "Vrzlquorpt"}, opts("a"), text},
        {"every term absent", {"Vrzlquorpt", "Quillfeather"}, opts(""), text},
        {"empty file", {"x"}, opts(""), ""},
        {"empty file, empty term", {""}, opts(""), ""},
        {"pattern, every literal absent", {"Vrzlquorpt|Quillfeather"}, opts("r"), text},
        {"pattern, case kept", {"Vrzl[a-z]+"}, opts("rc"), text},
        {"pattern in UTF-16", {"Vrzl(qu|kv)orpt"}, opts("r", Encoding::Utf16), wide},
        {"pattern in UTF-8 text, whole words", {"Quill\\w+"}, opts("rw"), mixed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(matcher_finds(row.terms, row.options, row.data)) << "the case itself is wrong";
        // An absent term need not be provable in general, since its parts may all occur elsewhere
        // in the file. The rows therefore use terms with letter runs that the prose does not have.
        EXPECT_TRUE(SummaryQuery(row.terms, row.options).proves_no_match(summary_of(row.data)));
    }
}

TEST(ContentSummary, SameSummaryWhereverTheReadsSplitTheBytes) {
    // Longer than the builder's staging, with high and zero bytes in between.
    std::string mixed;
    for (int i = 0; mixed.size() < 9000; ++i)
        mixed += "word" + std::to_string(i * 7919) + (i % 5 ? " " : "\xC3\xA9\x00\xFF");
    const std::string summary = summary_of(mixed);
    const ContentOptions options = opts("");
    // 55433 is 7 * 7919, so this is the word written at i = 7.
    EXPECT_FALSE(SummaryQuery({"word55433"}, options).proves_no_match(summary));
    EXPECT_TRUE(SummaryQuery({"Vrzlquorpt"}, options).proves_no_match(summary));
}

TEST(ContentSummary, VectorAndPlainLoopsBuildTheSameSummaries) {
    // Block edges (32 bytes) and the staging size (4096) with and without bytes the token stream
    // leaves out, for every n-gram length the vector loop and the plain one share or not, and
    // every sampling rate; terms taken from the bytes must never be proven absent.
    std::string ascii, dirty, binary;
    for (int i = 0; ascii.size() < 10000; ++i) ascii += "Word" + std::to_string(i * 7919) + (i % 3 ? " " : "-\n");
    // The explicit length 1 keeps the zero byte in the string. The data starts "mill0", a zero
    // byte, "River ", and goes on with "mill104729", C3 A9, "River ", so the words are broken up
    // by both kinds of byte.
    for (int i = 0; dirty.size() < 10000; ++i)
        dirty += "mill" + std::to_string(i * 104729) + (i % 4 ? "\xC3\xA9" : std::string("\0", 1)) + "River ";
    // The product wraps at 32 bits and its top byte is taken, which spreads values over the whole
    // byte range and repeats on every run: i = 0, 1 and 2 give 0, 158 and 60.
    for (unsigned i = 0; binary.size() < 5000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
    // The cut inputs sit close to the edges: 31 and 33 bytes on either side of one block, 4097 one
    // byte past the staging size.
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"ASCII", ascii},
        {"high and zero bytes", dirty},
        {"binary", binary},
        {"UTF-16", utf16(u"UTF-16 text of plain letters: river, fields and mills 12345.")},
        {"31 bytes", ascii.substr(0, 31)},
        {"33 bytes", ascii.substr(0, 33)},
        {"4097 bytes", dirty.substr(0, 4097)},
    };
    for (const auto& [name, input] : inputs) {
        const auto& data = input;  // a plain reference, which the lambda below may capture
        for (unsigned gram : {3u, 4u, 5u}) {
            for (unsigned sample : {0u, 1u, 2u}) {
                SCOPED_TRACE(std::string(name) + ", n " + std::to_string(gram) + ", sample " + std::to_string(sample));
                // `piece` must be above zero or the feeding loop would not advance. The last piece
                // may be shorter, as `substr` stops at the end of the data.
                auto build = [&](bool vector_loops, std::size_t piece) {
                    SummaryTuning tuning;
                    tuning.gram = gram;
                    tuning.sample = sample;
                    tuning.vector_loops = vector_loops;
                    SummaryBuilder b(data.size(), tuning);
                    for (std::size_t at = 0; at < data.size(); at += piece)
                        b.add(std::string_view(data).substr(at, piece));
                    return b.finish();
                };
                const std::string plain = build(false, data.size());
                // Two empty results would compare equal below, so the reference must hold
                // something first.
                ASSERT_FALSE(plain.empty());
                EXPECT_EQ(build(true, data.size()), plain);
                // 1000 is no multiple of 32, so pieces after the first start at changing places
                // within a block, and none of them ends exactly at 4096.
                EXPECT_EQ(build(true, 1000), plain);
                for (const char* term : {"Word7919", "mill104729", "river", "fields"}) {
                    // Not every term occurs in every input; where the content test does not find
                    // it, either answer of the summary would be right.
                    if (!matcher_finds({term}, opts(""), data)) continue;
                    // The query is given no tuning, so it has to cope with whichever n-gram length
                    // and sampling rate the summary was built with.
                    EXPECT_FALSE(SummaryQuery({term}, opts("")).proves_no_match(plain)) << term;
                }
            }
        }
    }
}

// The size announced to the builder is at least three full reads, but the text is `prose()` over
// and over. The limit below holds only if the finished summary follows the distinct content and
// not the number of bytes.
TEST(ContentSummary, RepetitiveFilesGetSmallSummaries) {
    std::string big;
    while (big.size() < ContentMatcher::kReadSize * 3) big += prose();
    SummaryBuilder builder(big.size());
    for (std::size_t at = 0; at < big.size(); at += ContentMatcher::kReadSize)
        builder.add(std::string_view(big).substr(at, ContentMatcher::kReadSize));
    const std::string summary = builder.finish();
    EXPECT_LT(summary.size(), 1024u) << "a few hundred distinct n-grams";
    EXPECT_TRUE(SummaryQuery({"Vrzlquorpt"}, opts("")).proves_no_match(summary));
    // The phrase is not in the text: "quiet" is followed by "green" or "hills." there. Both words
    // occur, though, and a summary must not rule out a phrase on the strength of their order.
    EXPECT_FALSE(SummaryQuery({"quiet fields"}, opts("")).proves_no_match(summary));
}

// Damaged or incomplete summaries must give "not proven", even for a term that is in fact absent
// from the text.
TEST(ContentSummary, ProvesNothingFromBrokenSummariesOrUnfinishedReads) {
    const std::string text = prose();
    const SummaryQuery query({"Vrzlquorpt"}, opts(""));
    const std::string good = summary_of(text);
    // The baseline for the rows: the intact summary does prove absence, so a false answer below
    // comes from the damage and not from a query that could prove nothing anyway.
    ASSERT_TRUE(query.proves_no_match(good));
    // Announces one byte more than it is fed, as when a file is not read to its end. The missing
    // byte could complete a term, so nothing may be concluded.
    SummaryBuilder stopped(text.size() + 1);
    stopped.add(text);
    // Returns a copy of the good summary with one byte replaced. As the rows use it, byte 0 is the
    // magic, 1 the n, 2 the sampling rate, 3 the flags and 4 the size; a change of the header
    // layout has to be followed here.
    auto with = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"nothing", ""},
        {"header only", good.substr(0, 5)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"other magic", with(0, 'Q')},
        {"other n", with(1, 9)},
        {"other sample rate", with(2, 3)},
        {"unknown flag", with(3, static_cast<char>(good[3] | 0x40))},
        {"ASCII with surrogate bytes", with(3, 1 | 4)},
        {"size not matching the bits", with(4, static_cast<char>(good[4] + 1))},
        {"empty with bits", with(3, 8 | 1)},
        {"read that stopped early", stopped.finish()},
    };
    for (const auto& [name, summary] : rows) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(query.proves_no_match(summary));
    }
}

// `useful()` is asked without any summary: it tells from the terms and options alone whether one
// could ever prove something. The cases fix the limit at a run of four literal characters.
TEST(ContentSummary, UsefulOnlyWhereASummaryCanProveSomething) {
    EXPECT_TRUE(SummaryQuery({"abcd"}, opts("")).useful());
    EXPECT_FALSE(SummaryQuery({"abc"}, opts("")).useful());
    // The hyphens split the term into runs of 3, 3 and 2, none of which reaches four, although the
    // whole term is 10 characters long.
    EXPECT_FALSE(SummaryQuery({"abc-def-gh"}, opts("")).useful()) << "too short between the gaps";
    EXPECT_FALSE(SummaryQuery({"abcd", "ab"}, opts("")).useful()) << "any term may be the hit";
    EXPECT_TRUE(SummaryQuery({"abcd", "ab"}, opts("a")).useful()) << "every term must occur";
    // "eskoun" alone is a run of six ASCII letters, enough whatever the non-ASCII letter before it
    // contributes.
    EXPECT_TRUE(SummaryQuery({"V\xC5\x99"
                              "eskoun"},
                             opts("c"))
                    .useful());
    // The four literal letters before the wildcard are just enough.
    EXPECT_TRUE(SummaryQuery({"Vrzl.*"}, opts("r")).useful());
    EXPECT_FALSE(SummaryQuery({"a.b.c.d"}, opts("r")).useful()) << "no literal of four";
    EXPECT_FALSE(SummaryQuery({"river|a"}, opts("r")).useful()) << "any literal may be the hit";
    EXPECT_FALSE(SummaryQuery({"(?=x)river"}, opts("r")).useful()) << "a pattern the analysis does not take";
    // With no terms there is nothing to disprove. A check written as "all terms are long enough"
    // would be true for the empty list, so this case needs its own answer.
    EXPECT_FALSE(SummaryQuery({}, opts("")).useful());
}

}  // namespace
}  // namespace qm::cache

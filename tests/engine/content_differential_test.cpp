// The fast paths of the content test against the plain path (decode the window, then search as
// typed, lower-cased, or with the whole-word pattern), on random and adversarial windows; and the
// case tables the fast paths rely on, against ICU and PCRE2 over every code point.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/content/byte_scan.h"
#include "engine/content/case_map.h"
#include "engine/content/content_matcher.h"
#include "engine/content/regex_literals.h"
#include "engine/content/text_codecs.h"
#include "tests/support/content_options.h"

namespace qm {
namespace {

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(c, out);
    return out;
}

// Encodes text in the given encoding; characters it cannot hold are left out.
std::string encode(std::u32string_view s, Encoding e) {
    std::string out;
    // Characters are written one by one with no byte-order mark, so pieces encoded separately can
    // be joined; random_window adds a mark itself when it wants one.
    for (char32_t c : s) {
        switch (e) {
            case Encoding::Utf8: append_utf8(c, out); break;
            case Encoding::Utf16:
            case Encoding::Utf16Be: {
                const bool be = e == Encoding::Utf16Be;
                // Writes one 16-bit unit in the chosen byte order: U+00E9 becomes E9 00 in
                // little-endian and 00 E9 in big-endian.
                auto unit = [&](char32_t u) {
                    out.push_back(static_cast<char>(be ? u >> 8 : u & 0xFF));
                    out.push_back(static_cast<char>(be ? u & 0xFF : u >> 8));
                };
                // Characters above U+FFFF need two units. For U+1F600, v is 0xF600; its upper bits
                // 0x3D give D83D and its lower ten bits 0x200 give DE00.
                if (c >= 0x10000) {
                    const char32_t v = c - 0x10000;
                    unit(0xD800 + (v >> 10));
                    unit(0xDC00 + (v & 0x3FF));
                } else {
                    unit(c);
                }
                break;
            }
            // Auto names no byte form of its own, so text is written as UTF-8. random_window
            // replaces Auto with a real encoding before it gets here, but the filler of the long
            // windows does come this way.
            case Encoding::Auto: append_utf8(c, out); break;
            case Encoding::Ascii:
                if (c < 0x80) out.push_back(static_cast<char>(c));
                break;
            case Encoding::Latin1:
                if (c < 0x100) out.push_back(static_cast<char>(c));
                break;
            case Encoding::Cp1250:
                if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else {
                    // Inverts the code page by decoding each high byte until one gives c: U+017E
                    // is found at 9E. An undefined byte decodes to an empty string in dropping
                    // mode and so matches no character, and a character outside the page, such as
                    // U+212A, adds nothing.
                    for (int b = 0x80; b < 0x100; ++b) {
                        const std::string one(1, static_cast<char>(b));
                        if (decode_text(one, e, Undecodable::Drop) == utf8(std::u32string(1, c))) {
                            out.push_back(static_cast<char>(b));
                            break;
                        }
                    }
                }
                break;
        }
    }
    return out;
}

// The fragments gather characters whose case forms are unusual: the Kelvin sign beside k, dotted
// and dotless i, long s, sharp s and the three sigmas. The underscore, digit and combining accent
// probe word boundaries, and A+ holds a character that is special in patterns but must be searched
// as typed. The space is listed twice, so it is drawn twice as often.
const std::vector<std::u32string> kFragments = {
    U"kilo", U"KILO", U"Kilo", U"\u212Ailo", U"k", U"K", U"\u212A", U"i", U"I", U"\u0130", U"\u0131", U"i\u0307",
    U"post", U"PO\u017FT", U"po\u017Ft", U"stra\u00DFe", U"STRA\u1E9EE", U"STRASSE", U"\u03A3", U"\u03C3", U"\u03C2",
    U"\u0391\u03A3", U"\u017Elu\u0165", U"\u017DLU\u0164", U"A+", U"a+b", U"a_b", U" ", U" ", U".", U"_", U"1",
    U"\u0301", U"x", U"\u00E9", U"caf", U"CAF\u00C9", U"e", U"\U0001F600",
    // Pieces of terms, so that dropped bytes can fall between the characters of a term.
    U"ki", U"lo", U"K", U"po", U"st", U"ca", U"f", U"a", U"b", U"+", U"STRA", U"\u00DFe"};
// Some entries are bytes that cannot stand in UTF-8, some are sequences cut short, such as E2 84
// from the Kelvin sign, and some are UTF-16 marks in odd places. Entries of one byte also shift
// the pairing of all UTF-16 bytes behind them. The zero byte needs the counted constructor, since
// the literal "\0" would give an empty string.
const std::vector<std::string> kJunk = {
    "\xFF", "\xC4", "\xE2\x84", std::string(1, '\0'), "\xD8", "\x81", "\xFE\xFF", "\xFF\xFE", "\x9E", "\xDE", "\xBF"};
// The index of a term here is the index passed to term_in_window, because the matcher is built
// from the same list in the same order.
const std::vector<std::u32string> kTerms = {
    U"k",    U"kilo", U"KILO",        U"\u212A",  U"i",         U"I",      U"\u0130", U"i\u0307",        U"\u0131",
    U"post", U"s",    U"stra\u00DFe", U"\u1E9E",  U"\u03C3",    U"\u03A3", U"\u03C2", U"\u017Elu\u0165", U"A+",
    U"a_b",  U"x",    U"caf\u00E9",   U"e\u0301", U"\U0001F600"};

std::string random_window(std::mt19937& rng, Encoding e, std::size_t pieces) {
    // Auto meets every kind of file; each window is one.
    if (e == Encoding::Auto) {
        constexpr Encoding kinds[] = {Encoding::Utf8, Encoding::Utf16, Encoding::Utf16Be, Encoding::Cp1250};
        // The chosen encoding replaces e for the rest of the function, so all properly encoded
        // pieces of one window agree.
        e = kinds[rng() % 4];
    }
    std::string w;
    if (rng() % 4 == 0) {
        // A term cut at random bytes with undecodable bytes put into the cuts.
        std::string term = encode(kTerms[rng() % kTerms.size()], e);
        // Places run from 0 to size - 1, so junk goes before or inside the term and never behind
        // its last byte. The empty check guards the modulo: in ASCII, for example, a term made
        // only of the Kelvin sign encodes to nothing.
        for (int cuts = 1 + static_cast<int>(rng() % 3); cuts > 0 && !term.empty(); --cuts)
            term.insert(rng() % term.size(), kJunk[rng() % kJunk.size()]);
        // The space keeps the end of the term at a word boundary, so a whole-word search can still
        // match it, while the fragment in front may or may not join on to it.
        return encode(kFragments[rng() % kFragments.size()], e) + term + encode(U" ", e);
    }
    // The mark is drawn without regard to e, so half of these windows announce the wrong byte
    // order and decode to other characters. That is fine here, since the two search paths only
    // have to agree with each other.
    if ((e == Encoding::Utf16 || e == Encoding::Utf16Be) && rng() % 4 == 0) w = rng() % 2 ? "\xFF\xFE" : "\xFE\xFF";
    for (std::size_t i = 0; i < pieces; ++i) {
        // Of ten draws one gives junk, one gives a fragment in UTF-8 whatever the window's
        // encoding, and eight give a fragment in the right encoding. With no pieces the window can
        // be empty, which is tested too.
        const unsigned kind = rng() % 10;
        if (kind == 0) w += kJunk[rng() % kJunk.size()];
        else w += encode(kFragments[rng() % kFragments.size()], kind == 1 ? Encoding::Utf8 : e);
    }
    return w;
}

TEST(ContentDifferential, FastPathsGiveThePlainAnswer) {
    std::mt19937 rng(20240611);
    std::vector<std::string> terms;
    for (const auto& t : kTerms) terms.push_back(utf8(t));
    const std::string filler = "The quick brown fox; \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 ";
    for (Encoding e :
         {Encoding::Utf8, Encoding::Utf16, Encoding::Cp1250, Encoding::Ascii, Encoding::Latin1, Encoding::Auto}) {
        // The two low bits count through the four combinations of options: 1 is case-sensitive, 2
        // is whole words, 3 is both.
        for (int flags = 0; flags < 4; ++flags) {
            ContentOptions o;
            o.encoding = e;
            o.case_sensitive = flags & 1;
            o.whole_words = flags & 2;
            SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(e) << " case " << o.case_sensitive
                                            << " whole " << o.whole_words);
            ContentMatcher m(terms, o);
            int hits = 0, misses = 0;
            for (int round = 0; round < 500; ++round) {
                std::string window = random_window(rng, e, rng() % 24);
                // Ten of the 500 rounds, 0, 50 and so on up to 450, use a long window; doing so in
                // every round would make the test much slower.
                if (round % 50 == 0) {
                    // Long windows reach the vector loops: fragments inside plenty of filler.
                    std::string big;
                    while (big.size() < 40000) big += encode(utf8_code_points(filler), e);
                    // The place may be any byte, so the window can split a character of the
                    // filler, and in UTF-16 an odd place or an odd length breaks the pairing of
                    // bytes there.
                    big.insert(rng() % big.size(), window);
                    window = big;
                }
                for (std::size_t i = 0; i < terms.size(); ++i) {
                    // The plain answer is taken as the truth and also decides which counter goes
                    // up, so the counts do not depend on the fast path.
                    const bool plain = m.term_in_window_plain(i, window);
                    ASSERT_EQ(m.term_in_window(i, window), plain)
                        << "term " << terms[i] << " window size " << window.size() << " round " << round;
                    (plain ? hits : misses)++;
                }
            }
            // Two paths that both say no would agree every time. These floors, out of 500 rounds
            // times 23 terms, make sure that both answers really occurred.
            EXPECT_GT(hits, 20);
            EXPECT_GT(misses, 100);
        }
    }
}

// Regular expressions: the prefiltered, line-local and JIT search against the interpreter over
// the whole decoded text, on random windows built from pieces that the patterns' literals, case
// folds, word boundaries, anchors and line ends care about.
// The last patterns hold classes whose line feed only the library knows of.
const std::vector<std::string> kRegexPatterns = {"[A-Z]{3}-[0-9]{2}",
                                                 "\\w+@\\w+\\.(com|org)",
                                                 "kilo|post|stra\xC3\x9F"
                                                 "e|caf\xC3\xA9|\xCE\xA3",
                                                 "\\bpo.t\\b",
                                                 "(?:ab|cd)+e",
                                                 "k\\w*",
                                                 "st$",
                                                 "^k",
                                                 "\\d+-",
                                                 "(?<=k)i",
                                                 "[^ ]+@",
                                                 "K\\s+I",
                                                 "\\bI\\B",
                                                 "e\\x{301}",
                                                 "x\\n?y",
                                                 "a_b|x",
                                                 "\\Bilo",
                                                 "(\\w)\\1",
                                                 "[k-m]ilo",
                                                 "a.b",
                                                 "\\p{Lu}{2}",
                                                 "STRA(?:SS|\xC3\x9F)E",
                                                 "\\.org\\b",
                                                 "x[[:ascii:]]y",
                                                 "st[\\N{U+000A}\\N{U+0020}]?k",
                                                 "a[[:^alpha:]]+b",
                                                 "e[[:punct:][:space:]]x",
                                                 "\\p{Cc}st",
                                                 "k\\N{U+0069}[\\x{a}-\\x{d}]"};
const std::vector<std::u32string> kRegexFragments = {
    U"kilo",   U"KILO",    U"\u212Ailo", U"k",         U"K",           U"\u212A",      U"i",       U"I",
    U"\u0130", U"i\u0307", U"post",      U"PO\u017FT", U"stra\u00DFe", U"STRA\u1E9EE", U"STRASSE", U"\u03A3",
    U"\u03C3", U"caf",     U"\u00E9",    U"e",         U"\u0301",      U"ABC-12",      U"abc",     U"-",
    U"12",     U"@",       U"me",        U"@web",      U".com",        U".ORG",        U".org",    U"x",
    U"y",      U"a_b",     U"ab",        U"cd",        U"e",           U" ",           U" ",       U"\n",
    U"\n",     U"\r\n",    U"st",        U"a",         U"b",           U".",           U"_",       U"\U0001F600"};

std::string random_regex_text(std::mt19937& rng, Encoding e, std::size_t pieces, bool may_open_with_bom = true) {
    // Auto meets every kind of file, big-endian UTF-16 with and without its mark too; each window
    // is one.
    if (e == Encoding::Auto) {
        constexpr Encoding kinds[] = {Encoding::Utf8, Encoding::Utf16, Encoding::Utf16Be, Encoding::Cp1250};
        e = kinds[rng() % 4];
    }
    std::string w;
    if (may_open_with_bom && (e == Encoding::Utf16 || e == Encoding::Utf16Be) && rng() % 4 == 0)
        w = rng() % 2 ? "\xFF\xFE" : "\xFE\xFF";
    for (std::size_t i = 0; i < pieces; ++i) {
        const unsigned kind = rng() % 12;
        if (kind == 0) w += kJunk[rng() % kJunk.size()];
        else w += encode(kRegexFragments[rng() % kRegexFragments.size()], kind == 1 ? Encoding::Utf8 : e);
    }
    return w;
}

TEST(ContentDifferential, RegexFastPathGivesThePlainAnswer) {
    std::mt19937 rng(20261215);
    const std::string filler = "The quick brown fox; \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\n";
    for (Encoding e :
         {Encoding::Utf8, Encoding::Utf16, Encoding::Cp1250, Encoding::Ascii, Encoding::Latin1, Encoding::Auto}) {
        for (int flags = 0; flags < 4; ++flags) {
            ContentOptions o;
            o.regex = true;
            o.encoding = e;
            o.case_sensitive = flags & 1;
            o.whole_words = flags & 2;
            SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(e) << " case " << o.case_sensitive
                                            << " whole " << o.whole_words);
            ContentMatcher m(kRegexPatterns, o);
            int hits = 0, misses = 0;
            for (int round = 0; round < 300; ++round) {
                std::string window = random_regex_text(rng, e, rng() % 30);
                if (round % 50 == 0) {
                    std::string big;
                    while (big.size() < 40000) big += encode(utf8_code_points(filler), e);
                    big.insert(e == Encoding::Utf16 ? rng() % big.size() / 2 * 2 : rng() % big.size(), window);
                    window = big;
                }
                for (std::size_t i = 0; i < kRegexPatterns.size(); ++i) {
                    const bool plain = m.term_in_window_plain(i, window);
                    ASSERT_EQ(m.term_in_window(i, window), plain)
                        << "pattern " << kRegexPatterns[i] << " window size " << window.size() << " round " << round;
                    (plain ? hits : misses)++;
                }
            }
            EXPECT_GT(hits, 100);
            EXPECT_GT(misses, 100);
        }
    }
}

// UTF-8 windows that are not well-formed are searched a run of lines at a time: pieces put
// around the places where runs end (every kLineRun bytes, at a line feed), and a line longer than
// a run.
TEST(ContentDifferential, RegexOverIllFormedUtf8WindowsGivesThePlainAnswer) {
    std::mt19937 rng(64);
    const std::string line = "Lorem ipsum dolor sit amet, \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.\n";
    for (int flags = 0; flags < 4; ++flags) {
        ContentOptions o;
        o.regex = true;
        o.case_sensitive = flags & 1;
        o.whole_words = flags & 2;
        SCOPED_TRACE(testing::Message() << "case " << o.case_sensitive << " whole " << o.whole_words);
        ContentMatcher m(kRegexPatterns, o);
        for (int round = 0; round < 4; ++round) {
            std::string window;
            while (window.size() < 140000) window += line;
            // Equal lengths are taken out and put in, so the window keeps its size while gaining a
            // stretch of 68000 bytes without a line feed.
            if (round == 0) window.replace(66000, 68000, std::string(68000, 'x'));
            constexpr std::size_t run = ContentMatcher::kLineRun;
            // The list is built before the first insertion, so window.size() is the length without
            // the pieces. The places ascend, so an insertion does not move the pieces already
            // placed. The window has to stay longer than 8 * kLineRun, because insert throws for a
            // place beyond the end; raising kLineRun may call for a longer window.
            for (std::size_t at : {run, 2 * run, 4 * run, 8 * run, window.size()}) {
                const std::string piece = random_regex_text(rng, Encoding::Utf8, 2 + rng() % 4);
                // The piece starts between 0 and its own length before the place, so it ends
                // there, begins there or lies across it.
                window.insert(at - rng() % (piece.size() + 1), piece);
            }
            // Goes in last and moves everything behind it by one or two bytes, so the pieces end
            // up slightly off the exact multiples.
            window.insert(rng() % 1000, kJunk[rng() % kJunk.size()]);
            for (std::size_t i = 0; i < kRegexPatterns.size(); ++i)
                ASSERT_EQ(m.term_in_window(i, window), m.term_in_window_plain(i, window))
                    << "pattern " << kRegexPatterns[i] << " round " << round;
        }
    }
}

// The longest match the analysis promises bounds the neighbourhood searched around each literal:
// each bounded row names a subject of exactly that many characters that PCRE2 matches whole.
TEST(ContentDifferential, RegexAnalysisBoundsTheLongestMatch) {
    constexpr std::size_t kUnbounded = RegexLiterals::kUnbounded;
    struct Row {
        const char* pattern;
        std::size_t longest;
        const char* witness;
    };
    // Lengths count characters, not bytes: the witness with U+00E9 in the xy row has eight bytes
    // but seven characters. Alternatives give the larger length, max(5 + 1, 1) = 6 for a{2,5}-|z,
    // while \b adds nothing and \R adds two because it can take CR LF. Open repeats give
    // kUnbounded, and so does a lookahead, even though it consumes nothing.
    const Row rows[] = {
        {"[A-Z]{3}-[0-9]{4}", 8, "ABC-1234"},
        {"\\b(?:ab|cde)?x\\b", 4, "cdex"},
        {"a{2,5}-|z", 6, "aaaaa-"},
        {"-\\d{0,3}\\s?", 5, "-123 "},
        {"(?:xy){2}[^-]{1,2}-", 7, "xyxy\xC3\xA9q-"},
        {"a\\Rb", 4, "a\r\nb"},
        {"caf\xC3\xA9|\\p{Lu}.-", 4, "caf\xC3\xA9"},
        {"-a{0}", 1, "-"},
        {"\\w+@\\w+", kUnbounded, nullptr},
        {"-\\d*", kUnbounded, nullptr},
        {"x-{3,}", kUnbounded, nullptr},
        {"(?=a)a-", kUnbounded, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(analyse_regex(row.pattern, true).longest, row.longest);
        // Unbounded rows have no longest subject to show, so only the analysis result is checked
        // for them.
        if (!row.witness) continue;
        // The group is needed because alternation binds loosest: without it, a{2,5}-|z would
        // anchor its first branch only at the start and its second only at the end.
        const std::string anchored = std::string("^(?:") + row.pattern + ")$";
        int err = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored.data()), anchored.size(),
                                         PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &err, &offset, nullptr);
        ASSERT_NE(code, nullptr);
        // One pair holds just the overall match. If a pattern had capturing groups, pcre2_match
        // would return 0 for the pair being too few, and a negative value means no match or an
        // error, hence the test for at least 0.
        pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
        const std::string witness = row.witness;
        EXPECT_GE(pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(witness.data()), witness.size(), 0, 0, md, nullptr),
                  0);
        // Ties the witness to the bound: a subject of exactly this many characters matches whole,
        // so a smaller bound would miss real matches.
        EXPECT_EQ(utf8_code_points(witness).size(), row.longest);
        pcre2_match_data_free(md);
        pcre2_code_free(code);
    }
}

// A one-character literal is tried on its neighbours first: only items that every match has right
// beside it, taking one character each time, may be named.
TEST(ContentDifferential, RegexAnalysisNamesTheLiteralsNeighbours) {
    struct Row {
        const char* pattern;
        const char* before;
        const char* after;
    };
    // Only a repeat with a fixed or open count of at least one leaves its item right beside the
    // literal: [A-Z]{3}- names [A-Z]. An optional item, a word boundary, a group or an alternative
    // without the literal names nothing, shown by an empty string.
    const Row rows[] = {
        {"[A-Z]{3}-[0-9]{4}", "[A-Z]", "[0-9]"},
        {"[^-]+-\\d", "[^-]", "\\d"},
        {".-\\p{Lu}", ".", "\\p{Lu}"},
        {"a?-\\d*", "", ""},
        {"\\b-\\b", "", ""},
        {"(?:ab)-(c)", "", ""},
        {"x|-\\d", "", ""},
        {"\\w+@\\w+\\.(com|org)", "", ""},
        {"-", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        const RegexLiterals analysis = analyse_regex(row.pattern, true);
        // The neighbours are given as pattern text, so the expected values are spelled as in the
        // pattern and not as characters they match.
        EXPECT_EQ(analysis.before_literal, row.before);
        EXPECT_EQ(analysis.after_literal, row.after);
    }
}

// Binary data in UTF-8 mode: most bytes are dropped in decoding and the literal of a bounded
// pattern is on nearly every line, so each occurrence is settled on the characters around it.
// The patterns put the literal at either end of their longest match and in the middle, with
// word boundaries beside it; dropped bytes, Kelvin signs and long s fall inside and beside
// matches; whole windows and streams of two reads (an occurrence near the first read's end
// cannot be settled there, one near the second window's start needs the carried bytes).
TEST(ContentDifferential, RegexAroundLiteralsInBinaryGivesThePlainAnswer) {
    const std::vector<std::string> patterns = {"[a-z]{5}-",    "-[0-9]{1,4}x",    "\\b[A-Z]{3}-[0-9]{4}\\b", "ab.?c|-d",
                                               "(?:xy){2,3}-", "[^-]{3}-[^-]{3}", "\\w{2}@\\w\\b",           "\\Bx-y"};
    // Joined tokens can form characters that none of them holds: C3 followed by 80 is U+00C0, and
    // E2 84 followed by 80 is U+2100. The same byte is therefore dropped in one place and part of
    // a character in another.
    const std::vector<std::string> tokens = {"-",
                                             "-",
                                             "a",
                                             "b",
                                             "c",
                                             "d",
                                             "k",
                                             "s",
                                             "x",
                                             "y",
                                             "X",
                                             "Q",
                                             "7",
                                             "0",
                                             "@",
                                             " ",
                                             "\n",
                                             "_",
                                             "xy",
                                             "xyxy",
                                             "ab",
                                             "ABC",
                                             "ABC-",
                                             "-12",
                                             "1234",
                                             "34x",
                                             "x-y",
                                             "ABC-1234",
                                             "\xC3\xA9",
                                             "\xE2\x84\xAA",
                                             "\xC5\xBF",
                                             "\x80",
                                             "\xFF",
                                             "\xC3",
                                             "\xE2\x84",
                                             "\xF0\x9F",
                                             std::string(1, '\0'),
                                             "\xBF\xBF"};
    std::mt19937 rng(1958);
    // Adds whole tokens until n is reached, so the result can be up to seven bytes longer, the
    // longest token having eight; callers that need an exact size must cut it.
    auto binary = [&](std::size_t n) {
        std::string w;
        while (w.size() < n) w += tokens[rng() % tokens.size()];
        return w;
    };
    // Counted per pattern and over all four option combinations, so a pattern that never matched
    // cannot hide behind the others. The stream rounds below are not counted.
    std::vector<int> hits(patterns.size()), misses(patterns.size());
    for (int flags = 0; flags < 4; ++flags) {
        ContentOptions o;
        o.regex = true;
        o.case_sensitive = flags & 1;
        o.whole_words = flags & 2;
        SCOPED_TRACE(testing::Message() << "case " << o.case_sensitive << " whole " << o.whole_words);
        ContentMatcher m(patterns, o);
        for (int round = 0; round < 3000; ++round) {
            const std::string window = binary(rng() % 60);
            for (std::size_t i = 0; i < patterns.size(); ++i) {
                const bool plain = m.term_in_window_plain(i, window);
                ASSERT_EQ(m.term_in_window(i, window), plain) << "pattern " << patterns[i] << " round " << round;
                (plain ? hits : misses)[i]++;
            }
        }
        // FF never occurs in well-formed UTF-8, so the bulk of the data decodes to nothing and
        // only the pieces supply text. The extra 1000 bytes force a second read.
        std::string data(ContentMatcher::kReadSize + 1000, '\xFF');
        StopFlag stop;
        for (int round = 0; round < 12; ++round) {
            // Near the first read's end, and where the second window's search starts.
            for (std::size_t at : {ContentMatcher::kReadSize - 60, ContentMatcher::kReadSize - m.carry_over() - 30}) {
                std::string piece = binary(120);
                // Cut to exactly 120 bytes, so replace keeps the data's size and the places stay
                // valid from round to round; the cut may split the last token.
                piece.resize(120);
                data.replace(at, 120, piece);
            }
            for (std::size_t i = 0; i < patterns.size(); ++i) {
                // test_stream gives one answer for the whole matcher, so a matcher with a single
                // pattern is needed to compare it with term 0 of the plain search.
                ContentMatcher one({patterns[i]}, o);
                MemoryStream s(data);
                ASSERT_EQ(one.test_stream(s, stop), one.term_in_window_plain(0, data))
                    << "pattern " << patterns[i] << " round " << round;
            }
        }
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_GT(hits[i], 40) << patterns[i];
        EXPECT_GT(misses[i], 40) << patterns[i];
    }
}

// Whole streams of more than one read: the answer of the windows with their carry-over is the
// interpreter's answer over the whole decoded file, for matches that fit in the carry-over. (No
// byte-order mark is put at a window's start: each window reads its own, as for keywords.)
TEST(ContentDifferential, RegexOverReadsGivesTheWholeFileAnswer) {
    std::mt19937 rng(5);
    const std::string line = "Lorem ipsum dolor sit amet, consectetur.\n";
    for (Encoding e : {Encoding::Utf8, Encoding::Utf16, Encoding::Latin1}) {
        ContentOptions o;
        o.regex = true;
        o.encoding = e;
        std::string base;
        while (base.size() < ContentMatcher::kReadSize + 3000) base += encode(utf8_code_points(line), e);
        for (int round = 0; round < 4; ++round) {
            // The round number doubles as the option bits, so four rounds cover the four
            // combinations.
            o.case_sensitive = round & 1;
            o.whole_words = round & 2;
            ContentMatcher m(kRegexPatterns, o);
            std::string data = base;
            // Pieces near the first read's end, the second window's start, and the file's end.
            for (std::size_t at :
                 {ContentMatcher::kReadSize, ContentMatcher::kReadSize - m.carry_over(), base.size()}) {
                // Starts the piece 0 to 39 bytes before the place. The inner min stops the
                // unsigned subtraction from wrapping, and the outer one keeps the offset within
                // the data.
                const std::size_t offset = std::min(data.size(), at - std::min(at, std::size_t{rng() % 40}));
                // Rounding down to an even offset keeps the inserted UTF-16 text on a unit
                // boundary of the filler.
                data.insert(e == Encoding::Utf16 ? offset / 2 * 2 : offset,
                            random_regex_text(rng, e, 1 + rng() % 6, false));
            }
            StopFlag stop;
            for (std::size_t i = 0; i < kRegexPatterns.size(); ++i) {
                ContentMatcher one({kRegexPatterns[i]}, o);
                MemoryStream s(data);
                ASSERT_EQ(one.test_stream(s, stop), one.term_in_window_plain(0, data))
                    << "pattern " << kRegexPatterns[i] << " encoding " << static_cast<int>(e) << " round " << round;
            }
        }
    }
}

// Auto settles a stream on one encoding and keeps to it, and the stream's answer is the plain
// answer over the whole file in that encoding: for a UTF-8 file whose windows are cut inside
// characters, and for a file that turns out no UTF-8 after a first read of ASCII (with a byte the
// code page drops inside a term). Terms stand only past the first read (across its end, in the
// second window, near the file's end) or nowhere, so that every window is searched.
TEST(ContentDifferential, AutoGivesTheAnswerOfTheEncodingItSettlesOn) {
    constexpr std::size_t kRead = ContentMatcher::kReadSize;
    const std::u32string filler =
        U"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl "
        U"\u010F\u00E1belsk\u00E9 \u00F3dy.\n";
    const std::u32string lodz = U"\u0141\u00F3d\u017A", upel = U"\u00DAP\u011AL\u00DD";
    const std::vector<std::string> keywords = {
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA",
        "qxz-9876", "\xC3\xBAp\xC4\x9Bl\xC3\xBD", "zzz"};
    const std::vector<std::string> patterns = {"\\b\\w\\wd\\w\\b", "qxz-\\d{4}", "\\x{FA}p\\w+\\x{FD}", "\\.\\nzzz"};
    // The file: `head` bytes of ASCII, then the filler, with each piece put in at its offset (at
    // a character, so that a UTF-8 file stays well-formed).
    auto build = [&](Encoding e, std::size_t head, const std::vector<std::pair<std::size_t, std::string>>& pieces) {
        std::string data(head, 'a');
        const std::string line = encode(filler, e);
        while (data.size() < 2 * kRead + 5000) data += line;
        for (const auto& [offset, piece] : pieces) {
            std::size_t at = std::min(offset, data.size() - 20);
            while ((static_cast<unsigned char>(data[at]) & 0xC0) == 0x80) ++at;
            data.insert(at, " " + piece + " ");
        }
        return data;
    };
    const std::string utf8 = build(Encoding::Utf8, 0,
                                   {{kRead - 3, encode(lodz, Encoding::Utf8)},
                                    {kRead - 70, "QXZ-9876"},
                                    {kRead + 4000, encode(upel, Encoding::Utf8)},
                                    {SIZE_MAX, encode(lodz, Encoding::Utf8)}});
    const std::string code_page = build(Encoding::Cp1250, kRead + 500,
                                        {{kRead + 4000, encode(lodz, Encoding::Cp1250)},
                                         {kRead + 9000, "QX\x81Z-9876"},
                                         {SIZE_MAX, encode(upel, Encoding::Cp1250)}});
    StopFlag stop;
    for (const std::string* data : {&utf8, &code_page}) {
        for (std::string_view flags : {"", "c", "w", "r", "rc", "rw"}) {
            SCOPED_TRACE(testing::Message() << (data == &utf8 ? "UTF-8" : "code page") << ", flags " << flags);
            ContentOptions o = test::opts(flags, Encoding::Auto);
            for (const std::string& term : o.regex ? patterns : keywords) {
                ContentMatcher m({term}, o);
                MemoryStream stream(*data);
                EXPECT_EQ(m.test_stream(stream, stop), m.term_in_window_plain(0, *data)) << term;
            }
        }
    }
}

TEST(ContentDifferential, HexAndLiteralFinderAgainstNaiveSearch) {
    std::mt19937 rng(7);
    // The length is explicit because the fifth character is a zero byte. E1 is the letter a with
    // the top bit set, so a caseless comparison that ignored that bit would be caught.
    const std::string alphabet("aAbB\x00 \xC4\xB0zZ\x7F\xE1", 12);
    auto naive = [](std::string_view hay, std::string_view pat, bool caseless, std::size_t from) {
        auto eq = [&](char a, char b) {
            // The unsigned form is required: passing a negative char to std::isalpha is undefined.
            auto la = static_cast<unsigned char>(a), lb = static_cast<unsigned char>(b);
            // Only ASCII letters fold, and only when both bytes are below 0x80; anything else
            // falls through to exact equality.
            if (caseless && std::isalpha(la) && la < 0x80 && lb < 0x80) return std::tolower(la) == std::tolower(lb);
            return la == lb;
        };
        // Written as an addition so that a pattern longer than the text ends the loop at once;
        // hay.size() - pat.size() would wrap around.
        for (std::size_t i = from; i + pat.size() <= hay.size(); ++i)
            if (std::equal(pat.begin(), pat.end(), hay.begin() + static_cast<std::ptrdiff_t>(i), eq)) return i;
        return std::string_view::npos;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string hay(rng() % 300, ' '), pat(1 + rng() % 6, ' ');
        for (char& c : hay) c = alphabet[rng() % alphabet.size()];
        for (char& c : pat) c = alphabet[rng() % alphabet.size()];
        // Replacing zero characters is an insertion. Planting the pattern in about half of the
        // rounds matters because a random one of up to six bytes would seldom turn up by chance.
        if (!hay.empty() && rng() % 2) hay.replace(rng() % hay.size(), 0, pat);
        const bool caseless = rng() % 2;
        // The start may equal the text's length, where the finder must report npos since the
        // pattern has at least one byte.
        const std::size_t from = hay.empty() ? 0 : rng() % (hay.size() + 1);
        ASSERT_EQ(LiteralFinder(pat, caseless).find(hay, from), naive(hay, pat, caseless, from)) << "round " << round;
        if (!caseless) {
            ContentOptions o;
            o.hex = true;
            // With hex set, the matcher takes the raw bytes of the pattern, not its hex digits.
            // Such terms are exact, so only the case-sensitive rounds use them.
            ContentMatcher m({pat}, o);
            ASSERT_EQ(m.term_in_window(0, hay), m.term_in_window_plain(0, hay));
        }
    }
}

// lower_full is ICU's full lower case of the root locale, through the ASCII shortcut and through
// the library loaded on first use alike.
TEST(CaseTables, LowerFullIsTheRootLocalesLowerCase) {
    const std::u32string cases[] = {
        U"",
        U"Quillfeather ZANZIBAR 0-9 [@]",                     // ASCII only: no library call
        U"\u0130stanbul",                                     // capital I with dot: two bytes become three
        U"\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130",  // the longest growth, repeated
        U"\u039F\u0394\u039F\u03A3 \u03A3",                   // sigma: final in context, not alone
        U"\u212A\u00C5 STRASSE \u1E9E \U0001041C",            // Kelvin, Angstrom, capital sharp s, Deseret
    };
    for (const std::u32string& c : cases) {
        const std::string in = utf8(c);
        SCOPED_TRACE(in);
        // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough.
        std::u16string wide(in.size() + 1, u'\0');
        int32_t wide_len = 0;
        // One error code runs through all three conversions: ICU functions do nothing when it
        // already holds a failure, so the single check after the last call covers them all.
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, in.data(),
                      static_cast<int32_t>(in.size()), &err);
        std::u16string low(wide_len * 3 + 1, u'\0');
        // The empty locale name means the root locale. A null pointer would choose the default
        // locale, whose rules for i may differ, as in Turkish.
        const int32_t low_len =
            u_strToLower(low.data(), static_cast<int32_t>(low.size()), wide.data(), wide_len, "", &err);
        // A UTF-16 unit takes at most three bytes in UTF-8, so three per unit is enough; the
        // buffer is cut to the real length afterwards.
        std::string want(static_cast<std::size_t>(low_len) * 3 + 1, '\0');
        int32_t want_len = 0;
        u_strToUTF8(want.data(), static_cast<int32_t>(want.size()), &want_len, low.data(), low_len, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        want.resize(static_cast<std::size_t>(want_len));
        EXPECT_EQ(lower_full(in), want);
    }
}

// lower_sources(t) must list every character whose full lower-case form contains t.
TEST(CaseTables, LowerSourcesAreComplete) {
    std::vector<char32_t> targets;
    for (char32_t c = 0; c < 0x80; ++c) targets.push_back(c);
    for (char32_t c : {U'\u00DF', U'\u03C3', U'\u03C2', U'\u0307', U'\u017E', U'\u00E5', U'\u0131', U'\u01C6'})
        targets.push_back(c);
    std::map<char32_t, std::vector<char32_t>> expected;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar src[2];
        int32_t n = 0;
        // The macro checks no bounds, but a code point needs at most the two units src has; n
        // becomes 1 or 2.
        U16_APPEND_UNSAFE(src, n, c);
        UChar dst[8];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t m = u_strToLower(dst, 8, src, n, "", &err);
        ASSERT_TRUE(U_SUCCESS(err));
        // Comparing single units is enough because every target lies below U+10000 and none is a
        // surrogate; a larger target would be truncated by the cast. U+0130 lowers to i and
        // U+0307, so it is listed as a source of both.
        for (char32_t t : targets)
            if (std::find(dst, dst + m, static_cast<UChar>(t)) != dst + m)
                expected[t].push_back(static_cast<char32_t>(c));
    }
    expected[U'\u03C2'].push_back(U'\u03A3');  // final sigma comes from the capital in context
    for (char32_t t : targets) {
        SCOPED_TRACE(static_cast<unsigned>(t));
        // Characters that no lower-case form contains, such as A, get an empty list. The late
        // entry for the final sigma leaves its list as 03C2, 03A3, so sorting is needed;
        // lower_sources must likewise return ascending values without duplicates.
        std::vector<char32_t> want = expected[t];
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(lower_sources(t), want);
    }
}

// Every character that the whole-word pattern's caseless matching takes for c is in fold_class(c).
TEST(CaseTables, FoldClassCoversPatternCaselessMatching) {
    std::string subject;
    std::vector<char32_t> at;  // code point starting at each byte offset
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::size_t before = subject.size();
        append_utf8(c, subject);
        // Growing the vector fills the new places with 0, and then only the first byte of the
        // character gets its code point. The Kelvin sign, for instance, fills three places: 212A,
        // 0, 0.
        at.resize(subject.size(), 0);
        at[before] = c;
    }
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    for (char32_t c : {U'a', U'i', U'k', U's', U'z', U'I', U'\u00DF', U'\u03C3', U'\u00E5', U'\u017E', U'\u0131'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        std::string pat;
        append_utf8(c, pat);
        int err = 0;
        PCRE2_SIZE off = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(),
                                         PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &err, &off, nullptr);
        ASSERT_NE(code, nullptr);
        const std::vector<char32_t> cls = fold_class(c);
        std::vector<char32_t> matched;
        PCRE2_SIZE start = 0;
        // Each match takes one whole character, so the search resumes at a character boundary, as
        // UTF mode requires, and always moves forward until nothing is left.
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md, nullptr) >=
               0) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            matched.push_back(at[ov[0]]);
            start = ov[1];
        }
        pcre2_code_free(code);
        // Only one direction is checked: fold_class may hold more characters than PCRE2 matches,
        // but one it lacked could make a fast path miss a match. The class must be sorted for the
        // binary search.
        for (char32_t m : matched)
            EXPECT_TRUE(std::binary_search(cls.begin(), cls.end(), m)) << static_cast<unsigned>(m);
        // The subject lists characters in ascending order, so matched is sorted as well. Finding c
        // itself proves that the loop matched something and the check above was not empty.
        EXPECT_TRUE(std::binary_search(matched.begin(), matched.end(), c));
    }
    pcre2_match_data_free(md);
}

}  // namespace
}  // namespace qm

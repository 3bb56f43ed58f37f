// Hits counted in the content test's own pass, held to a reference made of the whole file: its
// text cut into lines and each line searched on its own.
#include "engine/content/case_map.h"
#include "engine/content/hit_list.h"
#include "engine/content/text_codecs.h"
#include "tests/support/archive_builders.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace qm {
namespace {

struct Reference {
    std::uint64_t hits = 0, matching_lines = 0;
    std::vector<std::uint64_t> lines, columns;
};

// `text` is UTF-8 with LF line ends; a term is a literal (case kept) or an ECMAScript pattern
// simple enough to mean the same in both dialects.
Reference reference(const std::string& given, const std::string& term, bool regex) {
    // CR LF and a lone CR end lines as LF does.
    std::string text;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] == '\r' && i + 1 < given.size() && given[i + 1] == '\n') continue;
        text += given[i] == '\r' ? '\n' : given[i];
    }
    Reference r;
    std::uint64_t number = 0;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        ++number;
        std::vector<std::size_t> starts;
        if (regex) {
            const std::regex re(term);
            for (auto it = std::sregex_iterator(line.begin(), line.end(), re); it != std::sregex_iterator(); ++it)
                starts.push_back(static_cast<std::size_t>(it->position()));
        } else {
            for (std::size_t p = line.find(term); p != std::string::npos; p = line.find(term, p + term.size()))
                starts.push_back(p);
        }
        if (!starts.empty()) {
            r.hits += starts.size();
            ++r.matching_lines;
            r.lines.push_back(number);
            std::uint64_t chars = 1;
            for (std::size_t i = 0; i < starts.front(); ++i)
                chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            r.columns.push_back(chars);
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    return r;
}

void expect_same(const FileHits& got, const Reference& want) {
    EXPECT_EQ(got.hits, want.hits);
    EXPECT_EQ(got.matching_lines, want.matching_lines);
    std::vector<std::uint64_t> lines, columns;
    for (const HitLine& l : got.lines) lines.push_back(l.line), columns.push_back(l.column);
    EXPECT_EQ(lines, want.lines);
    EXPECT_EQ(columns, want.columns);
}

// Every line of the run's hits, each file's against the reference of its whole text.
TEST(HitCount, RunCountsAndListsAsTheWholeFileReference) {
    const std::string grusse = "Gr\u00fc\u00dfe";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha beta\nno\nbeta beta alpha alpha\n" + grusse + " " + grusse + "\nalphaalpha"},
        {"sub/b.txt", "gamma\nalpha\n\n\nbeta7 bet\n"},
        {"c.txt", "nothing here\n"},
        {"d.txt", "x " + grusse + "\r\nalpha\r\n"},  // CR LF ends lines too
    };
    test::TempTree tree(files);
    struct Case {
        const char* name;
        std::string term;
        bool regex;
    } cases[] = {{"keyword", "alpha", false}, {"non-ASCII keyword", grusse, false}, {"expression", "bet[a0-9]+", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.sound_enabled = false;
        cfg.content_keywords = {c.term};
        cfg.opt_case = true;
        cfg.opt_content_regex = c.regex;
        const test::RunOutcome plain = test::run_engine(cfg);
        cfg.count_hits = true;
        const test::RunOutcome counted = test::run_engine(cfg);
        EXPECT_EQ(counted.found, plain.found);
        std::size_t seen = 0;
        for (const ResultMessage& m : counted.messages) {
            if (m.kind != ResultMessage::Kind::Found) continue;
            ++seen;
            ASSERT_TRUE(m.hits);
            const std::string text = test::TempTree::read_file(m.text);
            SCOPED_TRACE(m.text);
            expect_same(*m.hits, reference(text, c.term, c.regex));
        }
        EXPECT_EQ(seen, plain.found.size());
        EXPECT_GT(seen, 0u);
    }
}

// Hits around the reads of 1 MiB the content test makes: none lost where one straddles two
// reads, none counted twice; whatever read first tells the file passes.
TEST(HitCount, AcrossTheReadBoundaryAndInEveryEncoding) {
    constexpr std::size_t kRead = ContentMatcher::kReadSize;
    const std::string filler = "lorem ipsum dolor sit amet\n";
    auto padded = [&](std::size_t to) {
        std::string s;
        while (s.size() + filler.size() <= to) s += filler;
        s.append(to - s.size(), 'x');
        return s;
    };
    // A text with `term` at each of `places` (byte offsets of the text it is put into).
    auto planted = [&](std::size_t size, const std::string& term, const std::vector<std::size_t>& places) {
        std::string s = padded(size);
        for (std::size_t at : places) s.replace(at, term.size(), term);
        return s;
    };
    const std::string needle = "needle";
    struct Case {
        const char* name;
        std::string text;  // UTF-8
        std::vector<std::string> terms;
        Encoding encoding = Encoding::Utf8;
        bool all_terms = false;
        bool query_a_and_not_b = false;  // terms[0] AND NOT terms[1]
    };
    std::vector<Case> cases;
    cases.push_back({"straddling the first boundary, and after",
                     planted(2 * kRead + 5000, needle, {10, kRead - 3, kRead + 40, 2 * kRead - 1}),
                     {needle}});
    cases.push_back(
        {"first hit only in the second read", planted(kRead + 9000, needle, {kRead + 100, kRead + 8000}), {needle}});
    {
        // One long line over the boundary with a hit on either side of it.
        std::string s = padded(kRead + 5000);
        s.replace(kRead - 3000, 6000, std::string(6000, 'y'));
        s.replace(kRead - 2000, needle.size(), needle);
        s.replace(kRead + 2000, needle.size(), needle);
        cases.push_back({"one line over the boundary", s, {needle}});
    }
    cases.push_back({"every term: the first only in the first read",
                     planted(2 * kRead + 100, "alpha", {50, 900}).replace(2 * kRead + 10, 5, "omega"),
                     {"alpha", "omega"},
                     Encoding::Utf8,
                     true});
    cases.push_back({"query: a AND NOT b, read to the end",
                     planted(2 * kRead + 100, "alpha", {50, kRead + 7}),
                     {"alpha", "omega"},
                     Encoding::Utf8,
                     false,
                     true});
    {
        // Line ends of every kind in a read without a hit, one CR LF split by the boundary.
        std::string s = padded(2 * kRead + 4000);
        for (std::size_t at = 100; at < kRead - 100; at += 997) s[at] = '\r';
        s.replace(kRead - 1, 2, "\r\n");
        s.replace(kRead - 50, 2, "\r\n");
        s.replace(2 * kRead + 500, needle.size(), needle);
        cases.push_back({"CR LF and lone CR before the first hit", s, {needle}});
    }
    {
        // Binary data: ill-formed bytes after the hits and on lines of their own, either side
        // of the boundary.
        std::string s = planted(2 * kRead, needle, {300, kRead - 2, kRead + 700});
        for (std::size_t at : {std::size_t{310}, kRead + 710}) s.replace(at, 3, "\xFF\xC3\x28");
        s.replace(5000, 4, "\n\x80\xFE\n");
        cases.push_back({"ill-formed UTF-8", s, {needle}});
    }
    const std::string czech = "\u010de\u0161tina";  // encodable in CP1250
    cases.push_back({"UTF-16 across the boundary",
                     planted(kRead / 2 + 3000, czech, {5, kRead / 2 - 4, kRead / 2 + 900}),
                     {czech},
                     Encoding::Utf16});
    cases.push_back({"CP1250 across the boundary",
                     planted(kRead + 3000, czech, {5, kRead - 4, kRead + 900}),
                     {czech},
                     Encoding::Cp1250});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        if (c.encoding == Encoding::Utf16) {
            bytes = "\xFF\xFE";
            for (char32_t cp : utf8_code_points(c.text)) {
                bytes += static_cast<char>(cp & 0xFF);
                bytes += static_cast<char>(cp >> 8);
            }
        } else if (c.encoding == Encoding::Cp1250) {
            for (char32_t cp : utf8_code_points(c.text))
                bytes += cp == 0x10D ? '\xE8' : cp == 0x161 ? '\x9A' : static_cast<char>(cp);
        } else {
            bytes = c.text;
        }
        ContentOptions options;
        options.case_sensitive = true;
        options.encoding = c.encoding;
        options.all_terms = c.all_terms;
        if (c.query_a_and_not_b) {
            auto q = std::make_shared<ContentQuery>();
            using Op = ContentQuery::Op;
            q->program = {{Op::kTerm, 0}, {Op::kTerm, 1}, {Op::kNot}, {Op::kAnd}};
            options.query = q;
        }
        ContentMatcher matcher(c.terms, options);
        HitCounter counter(matcher, 1000);
        MemoryStream stream(bytes);
        StopFlag stop;
        ASSERT_TRUE(matcher.test_stream(stream, stop, nullptr, &counter));
        const FileHits got = counter.finish();
        Reference want;
        for (const std::string& term : c.terms) {
            const Reference r = reference(c.text, term, false);
            want.hits += r.hits;
        }
        EXPECT_EQ(got.hits, want.hits);
        if (c.terms.size() == 1 || c.query_a_and_not_b) expect_same(got, reference(c.text, c.terms[0], false));
    }
}

// A file that fails costs no count; under NOT the files found hold no hits; hex hits are
// listed by their offsets, one each, across the boundary too.
TEST(HitCount, FailingFilesNotAndHex) {
    const std::string bytes =
        std::string(ContentMatcher::kReadSize - 1, '\0') + "\x4D\x5A" + std::string(10, '\0') + "\x4D\x5A\x4D\x5A";
    ContentOptions hex;
    hex.hex = true;
    ContentMatcher matcher({std::string("\x4D\x5A")}, hex);
    HitCounter counter(matcher, 2);
    MemoryStream stream(bytes);
    StopFlag stop;
    ASSERT_TRUE(matcher.test_stream(stream, stop, nullptr, &counter));
    const FileHits got = counter.finish();
    EXPECT_EQ(got.hits, 3u);
    ASSERT_EQ(got.lines.size(), 2u);  // the limit lists two; all three are counted
    EXPECT_TRUE(got.capped());
    EXPECT_EQ(got.lines[0].line, ContentMatcher::kReadSize - 1);
    EXPECT_EQ(got.lines[0].text, "4D 5A");
    EXPECT_EQ(got.lines[1].line, ContentMatcher::kReadSize + 11);

    test::TempTree tree{{{"yes.txt", "one two\ntwo\n"}, {"no.txt", "three\n"}}};
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.sound_enabled = false;
    cfg.content_keywords = {"two"};
    cfg.count_hits = true;
    cfg.opt_not = true;
    const test::RunOutcome inverted = test::run_engine(cfg);
    ASSERT_EQ(inverted.found, std::vector<std::string>{tree.path("no.txt")});
    for (const ResultMessage& m : inverted.messages) {
        if (m.kind == ResultMessage::Kind::Found) {
            EXPECT_EQ(m.hits->hits, 0u);
        }
    }
}

// Hits on or off, with every option that changes the test: the same files, members and
// documents included; a member's hits come with its message.
TEST(HitCount, SameFilesWithAndWithoutHits) {
    const std::string zip = test::make_zip(
        {test::zip_member("in/one.txt", "beta\nalpha beta\n"), test::zip_member("two.txt", "nothing\n")});
    test::TempTree tree{{{"a.txt", "alpha\nbeta\n"},
                         {"b.txt", "ALPHA only\n"},
                         {"c.bin", std::string("\x00\x01MZ\x90", 5)},
                         {"d.txt", "beta gamma\n"},
                         {"pack.zip", zip}}};
    struct Case {
        const char* name;
        void (*set)(SearchConfig&);
    } cases[] =
        {
            {"any keyword",
             [](SearchConfig& c) {
        c.content_keywords = {"alpha", "gamma"};
             }},
            {"every keyword",
             [](SearchConfig& c) {
        c.content_keywords = {"alpha", "beta"}, c.opt_all = true;
             }},
      {"not", [](SearchConfig& c) { c.content_keywords = {"beta"}, c.opt_not = true; }},
      {"whole words, case", [](SearchConfig& c) { c.content_keywords = {"ALPHA"}, c.opt_whole = c.opt_case = true; }},
      {"expression", [](SearchConfig& c) { c.content_keywords = {"g[a-z]+a"}, c.opt_content_regex = true; }},
      {"hex", [](SearchConfig& c) { c.content_keywords = {"4D 5A"}, c.opt_hex = true; }},
      };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.sound_enabled = false;
        cfg.search_archives = true;
        cfg.file_masks = {"*.*"};
        c.set(cfg);
        const test::RunOutcome off = test::run_engine(cfg);
        cfg.count_hits = true;
        const test::RunOutcome on = test::run_engine(cfg);
        EXPECT_EQ(on.found, off.found);
        for (const ResultMessage& m : on.messages) {
            if (m.kind == ResultMessage::Kind::Found) {
                EXPECT_TRUE(m.hits) << m.text;
            }
        }
        for (const ResultMessage& m : off.messages) EXPECT_FALSE(m.hits) << m.text;
    }
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.sound_enabled = false;
    cfg.search_archives = true;
    cfg.content_keywords = {"beta"};
    cfg.count_hits = true;
    std::map<std::string, std::uint64_t> counts;
    for (const ResultMessage& m : test::run_engine(cfg).messages)
        if (m.kind == ResultMessage::Kind::Found) counts[m.text] = m.hits->matching_lines;
    EXPECT_EQ(counts[tree.path("pack.zip") + " > in/one.txt"], 2u);
    EXPECT_EQ(counts[tree.path("a.txt")], 1u);
}

}  // namespace
}  // namespace qm

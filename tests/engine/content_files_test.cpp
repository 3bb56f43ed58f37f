// A request's content terms and the content test of files on disk: what cannot be read as a
// regular file never matches, not even when the test is inverted, and never blocks.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/content/content_matcher.h"
#include "engine/content/content_terms.h"
#include "tests/support/archive_builders.h"
#include "tests/support/document_builders.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

// Fills in the settings these tests vary and leaves the others at their defaults; without the
// flags, keywords are text and nothing is inverted.
SearchConfig request(std::vector<std::string> keywords, bool hex = false, bool invert = false) {
    SearchConfig c;
    c.content_keywords = std::move(keywords);
    c.opt_hex = hex;
    c.opt_not = invert;
    return c;
}

// The content test a request asks for, built as the run builds it.
ContentMatcher matcher_for(const SearchConfig& cfg) {
    ContentTerms content = content_terms(cfg);
    return ContentMatcher(std::move(content.terms), content.options);
}

// A request without terms left searches names only. What tells the two apart from outside is an
// encrypted archive member: a name search lists it, a content search reports it skipped.
TEST(ContentTerms, PreparationInTextAndHexMode) {
    test::ZipMember locked = test::zip_member("locked.txt", "MZ", 0);
    locked.flags = 1;
    test::TempTree tree({{"locked.zip", test::make_zip({locked})}});
    struct Row {
        const char* name;
        SearchConfig config;
        std::vector<std::string> terms;
    };
    const std::vector<Row> rows = {
        {"no keywords", request({}), {}},
        {"text terms as typed", request({" Caf\xC3\xA9 ", "a.b*"}), {" Caf\xC3\xA9 ", "a.b*"}},
        {"text terms are not hex-parsed", request({"4D 5A"}), {"4D 5A"}},
        {"invalid hex keyword dropped", request({"ZZ", "41"}, true), {"A"}},
        {"every hex keyword invalid", request({"0x4D", "4D5"}, true), {}},
        {"hex with blanks anywhere", request({"4 D5A", "4d5a"}, true), {"MZ", "MZ"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(content_terms(r.config).terms, r.terms);
        SearchConfig cfg = r.config;
        cfg.search_path = tree.root();
        cfg.search_archives = true;
        cfg.sound_enabled = false;
        std::size_t skipped = 0;
        for (const ResultMessage& m : test::run_engine(cfg).messages) skipped += m.kind == ResultMessage::Kind::Skipped;
        EXPECT_EQ(skipped == 1, !r.terms.empty()) << skipped << " skipped";
    }
}

TEST(ContentFiles, FilesOnDisk) {
    std::string big = "needle" + std::string(3 * 1048576, 'x');
    test::TempTree tree(
        {{"hit.txt", "a needle here"}, {"miss.txt", "nothing"}, {"empty.txt", ""}, {"big.bin", big}, {"dir/", ""}});
    const std::string fifo = tree.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string path;
        bool plain;
        bool inverted;
    };
    const std::vector<Row> rows = {
        {"keyword present", tree.path("hit.txt"), true, false},
        {"keyword absent", tree.path("miss.txt"), false, true},
        {"empty file", tree.path("empty.txt"), false, true},
        {"keyword at the start of a large file", tree.path("big.bin"), true, false},
        {"missing file", tree.path("gone.txt"), false, false},
        {"a folder", tree.path("dir"), false, false},
        {"a named pipe without a writer", fifo, false, false},
    };
    const ContentMatcher plain = matcher_for(request({"NEEDLE"}));
    const ContentMatcher inverted = matcher_for(request({"NEEDLE"}, false, true));
    StopFlag stop;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(plain.test_file(r.path, stop), r.plain);
        EXPECT_EQ(inverted.test_file(r.path, stop), r.inverted);
    }
    stop.set();
    EXPECT_FALSE(inverted.test_file(tree.path("miss.txt"), stop));
}

// Auto reads each file in its own encoding; the fixed choices read every file alike. A byte-order
// mark at a file's start decides the byte order of all of it, and a file that Auto reads as UTF-8
// turns to the code page from the first read that is not well-formed UTF-8.
TEST(ContentFiles, AutoEncodingPerFile) {
    using namespace std::string_literals;
    auto utf16 = [](const std::string& ascii, bool big_endian) {
        std::string out;
        for (char c : ascii) out += big_endian ? "\0"s + c : std::string(1, c) + '\0';
        return out;
    };
    // Past the first read of 1 MiB, so that later windows must keep the file's byte order.
    const std::string far = std::string(1048576 + 7, ' ');
    // A keyword's second window starts kCarryOver bytes before the first read's end: there the
    // units FE FF (U+FFFE) of a little-endian file are no byte-order mark, and the keyword is
    // wholly in the second read.
    const std::size_t second = ContentMatcher::kReadSize - ContentMatcher::kCarryOver;
    const std::string inner_mark = "\xFF\xFE" + utf16(std::string(second / 2 - 1, ' '), false) + "\xFE\xFF" +
        utf16(std::string(60, ' ') + "the needle", false);
    test::TempTree tree({
        {"utf8.txt", "x p\xC5\x99\xC3\xADli\xC5\xA1 y"},
        {"cp1250.txt", "x p\xF8\xEDli\x9A y"},
        {"cp1250_late.txt",
         std::string(1536 * 1024, 'a') +
             " \xA3\xF3"
             "d\x9F y"},
        {"latin1.txt", "x caf\xE9 y"},
        {"utf16le.txt", "\xFF\xFE" + utf16(" the NEEDLE", false)},
        {"utf16be.txt", "\xFE\xFF" + utf16(" the NEEDLE", true)},
        {"utf16be_far.txt", utf16(far + "the needle", true)},
        {"utf16be_mark_far.txt", "\xFE\xFF" + utf16(far + "the needle", true)},
        {"utf16le_inner_mark.txt", inner_mark},
        {"binary.bin", "\x01\x00\xFFneedle"s},
    });
    struct Row {
        const char* name;
        std::string keyword;
        std::string encoding;
        std::string code_page;
        std::vector<std::string> hits;
        bool regex = false;
    };
    const std::vector<std::string> utf16_files = {"binary.bin",           "utf16be.txt", "utf16be_far.txt",
                                                  "utf16be_mark_far.txt", "utf16le.txt", "utf16le_inner_mark.txt"};
    const std::vector<Row> rows = {
        {"UTF-8 text", "příliš", "Auto", "CP1250", {"cp1250.txt", "utf8.txt"}},
        {"code page after 1.5 MiB of ASCII", "Łódź", "Auto", "CP1250", {"cp1250_late.txt"}},
        {"code page ISO-8859-1", "café", "Auto", "ISO-8859-1", {"latin1.txt"}},
        {"UTF-16 either way", "needle", "Auto", "CP1250", utf16_files},
        {"UTF-16 either way, expression", "NEEDL.", "Auto", "CP1250", utf16_files, true},
        {"code page after 1.5 MiB, expression", "\\b\\w\\wd\\w\\b", "Auto", "CP1250", {"cp1250_late.txt"}, true},
        {"UTF-16 mark decides the whole file",
         "needle",
         "UTF-16",
         "CP1250",
         {"utf16be.txt", "utf16be_mark_far.txt", "utf16le.txt", "utf16le_inner_mark.txt"}},
        {"fixed UTF-8 unchanged", "needle", "UTF-8", "CP1250", {"binary.bin"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SearchConfig cfg = request({r.keyword});
        cfg.opt_encoding = *encoding_of_word(r.encoding);
        cfg.auto_code_page = *encoding_of_word(r.code_page);
        cfg.opt_content_regex = r.regex;
        const ContentMatcher matcher = matcher_for(cfg);
        const StopFlag stop;
        std::vector<std::string> hits;
        for (const char* name :
             {"binary.bin", "cp1250.txt", "cp1250_late.txt", "latin1.txt", "utf16be.txt", "utf16be_far.txt",
              "utf16be_mark_far.txt", "utf16le.txt", "utf16le_inner_mark.txt", "utf8.txt"})
            if (matcher.test_file(tree.path(name), stop)) hits.push_back(name);
        EXPECT_EQ(hits, r.hits);
    }
}

// A file whose expression gives up before the answer is known (attempts that reach the match
// limit, line after line) is listed as skipped, on disk, in an archive and as a document alike;
// it is no match, and no match of the inverted test either.
TEST(ContentFiles, ExpressionTooComplexIsSkipped) {
    const std::string hard_line = std::string(40, 'a') + " c xx b yy";
    std::string hard, paragraphs;
    for (int i = 0; i < 50; ++i) {
        hard += hard_line + "\n";
        paragraphs += "<w:p><w:r><w:t>" + hard_line + "</w:t></w:r></w:p>";
    }
    test::ZipMember inner;
    inner.name = "inner.txt";
    inner.data = hard;
    test::TempTree tree({
        {"hard.txt", hard},
        {"easy.txt", std::string(40, 'a') + " c xx ab yy\n"},
        {"none.txt", "nothing\n"},
        {"box.zip", test::make_zip({inner})},
        {"doc.docx",
         test::make_ooxml({{"word/document.xml",
                            std::string("<w:document xmlns:w=\"") + test::kWordNs + "\"><w:body>" + paragraphs +
                                "</w:body></w:document>"}})},
    });
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {tree.path("box.zip") + " > inner.txt", "expression too complex"},
        {tree.path("doc.docx"), "expression too complex"},
        {tree.path("hard.txt"), "expression too complex"},
    };
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "plain");
        SearchConfig cfg = request({"(a+)+b"}, false, invert);
        cfg.search_path = tree.root();
        cfg.opt_content_regex = true;
        cfg.search_archives = true;
        cfg.search_documents = true;
        cfg.sound_enabled = false;
        const test::RunOutcome out = test::run_engine(cfg);
        std::vector<std::pair<std::string, std::string>> listed;
        for (const ResultMessage& m : out.messages)
            if (m.kind == ResultMessage::Kind::Skipped) listed.emplace_back(m.text, skip_text(m.reason));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, skipped);
        EXPECT_EQ(
            out.found,
            invert ? std::vector<std::string>{tree.path("none.txt")} : std::vector<std::string>{tree.path("easy.txt")});
    }
}

}  // namespace
}  // namespace qm

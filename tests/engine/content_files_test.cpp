// A request's content terms and the content test of files on disk: what cannot be read as a
// regular file never matches, not even when the test is inverted, and never blocks.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/content/content_terms.h"
#include "tests/support/archive_builders.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace qm {
namespace {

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

// Auto reads each file in its own encoding, the first read deciding for the whole file; the
// fixed choices read every file alike.
TEST(ContentFiles, AutoEncodingPerFile) {
    using namespace std::string_literals;
    auto utf16 = [](const std::string& ascii, bool big_endian) {
        std::string out;
        for (char c : ascii) out += big_endian ? "\0"s + c : std::string(1, c) + '\0';
        return out;
    };
    // Past the first read of 1 MiB, so that later windows must keep the file's byte order.
    const std::string far = std::string(1048576 + 7, ' ');
    test::TempTree tree({
        {"utf8.txt", "x p\xC5\x99\xC3\xADli\xC5\xA1 y"},
        {"cp1250.txt", "x p\xF8\xEDli\x9A y"},
        {"latin1.txt", "x caf\xE9 y"},
        {"utf16le.txt", "\xFF\xFE" + utf16(" the NEEDLE", false)},
        {"utf16be_far.txt", utf16(far + "the needle", true)},
        {"binary.bin", "\x01\x00\xFFneedle"s},
    });
    struct Row {
        const char* name;
        std::string keyword;
        std::string encoding;
        std::string code_page;
        std::vector<std::string> hits;
    };
    const std::vector<Row> rows = {
        {"UTF-8 text", "příliš", "Auto", "CP1250", {"cp1250.txt", "utf8.txt"}},
        {"code page ISO-8859-1", "café", "Auto", "ISO-8859-1", {"latin1.txt"}},
        {"UTF-16 either way", "needle", "Auto", "CP1250", {"binary.bin", "utf16be_far.txt", "utf16le.txt"}},
        {"fixed UTF-8 unchanged", "needle", "UTF-8", "CP1250", {"binary.bin"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SearchConfig cfg = request({r.keyword});
        cfg.opt_encoding = r.encoding;
        cfg.auto_code_page = r.code_page;
        const ContentMatcher matcher = matcher_for(cfg);
        const StopFlag stop;
        std::vector<std::string> hits;
        for (const char* name :
             {"binary.bin", "cp1250.txt", "latin1.txt", "utf16be_far.txt", "utf16le.txt", "utf8.txt"})
            if (matcher.test_file(tree.path(name), stop)) hits.push_back(name);
        EXPECT_EQ(hits, r.hits);
    }
}

}  // namespace
}  // namespace qm

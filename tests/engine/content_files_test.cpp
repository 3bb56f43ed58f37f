// Term preparation in the engine and the content test of files on disk: what cannot be read as a
// regular file never matches, not even when the test is inverted, and never blocks.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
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

TEST(ContentTerms, PreparationInTextAndHexMode) {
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
        SearchEngine engine(r.config, nullptr, std::make_shared<ResultQueue>());
        EXPECT_EQ(engine.search_terms, r.terms);
        EXPECT_EQ(engine.search_content_mode, !r.terms.empty());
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
    SearchEngine plain(request({"NEEDLE"}), nullptr, std::make_shared<ResultQueue>());
    SearchEngine inverted(request({"NEEDLE"}, false, true), nullptr, std::make_shared<ResultQueue>());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(plain.check_content_advanced(r.path), r.plain);
        EXPECT_EQ(inverted.check_content_advanced(r.path), r.inverted);
    }
    inverted.stop_event.set();
    EXPECT_FALSE(inverted.check_content_advanced(tree.path("miss.txt")));
}

}  // namespace
}  // namespace qm

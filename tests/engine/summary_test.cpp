// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "i18n/lang_manager.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace qm {
namespace {

TEST(FmtSize, TwoDecimalsStepping1024) {
    // The unit is settled before rounding: 1048575 bytes is one short of 1024 KB, so it stays in
    // KB and rounds to 1024.00 instead of moving to 1.00 MB. PB is the last unit, so 1024^6 shows
    // as 1024.00 PB.
    const std::pair<double, const char*> cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {std::pow(1024.0, 4), "1.00 TB"},
        {std::pow(1024.0, 5), "1.00 PB"},
        {std::pow(1024.0, 6), "1024.00 PB"},
        {1024 * 1.125, "1.12 KB"},  // 1.125 is exact: the tie goes to the even digit
        {1024 * 1.375, "1.38 KB"},
    };
    for (auto [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SearchEngine::_fmt_size(bytes), text);
    }
}

TEST(FinalSummary, EnglishWording) {
    // The patterns below hold the English words, so the language is set before any run.
    LM().set_current_lang("English");
    // The two .txt files hold 1024 + 512 = 1536 bytes, which is the 1.50 KB of the patterns. The
    // Makefile counts as scanned but not as found, hence 2 of 3.
    test::TempTree tree{{{"a.txt", std::string(1024, 'a')}, {"b.txt", std::string(512, 'b')}, {"Makefile", ""}}};
    struct Case {
        const char* label;
        bool do_copy;
        std::string pattern;
    };
    const Case cases[] = {
        {"plain", false, R"(Found: 2 \(1\.50 KB\) / Scanned: 3 - Time: \d+\.\d\d s)"},
        // Copying on with an empty target: no copy folder, but the copy figures are shown.
        {"copy without target", true,
         R"(Found: 2 \(1\.50 KB\) / Scanned: 3 - Time: \d+\.\d\d s \(Copy: 0 @ \d+\.\d MB/s\))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.do_copy = c.do_copy;
        test::RunOutcome r = test::run_engine(cfg);
        EXPECT_TRUE(std::regex_match(r.summary, std::regex(c.pattern))) << r.summary;
        // The log holds the start line and the summary and nothing between them, with copying on
        // as well as off.
        EXPECT_EQ(r.log, (std::vector<std::string>{"Start: " + tree.root(), r.summary}));
    }
}

TEST(FinalSummary, FailureOfTheRunEndsItWithErr) {
    test::TempTree tree{{{"a.txt", "x"}, {"blocker", "a file, not a folder"}}};
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.do_copy = true;
    // The target lies below a regular file, so no folder can be made there and the run has to
    // fail.
    cfg.target_copy_path = tree.path("blocker/inside");
    test::RunOutcome r = test::run_engine(cfg, {.expect_failure = true});
    ASSERT_EQ(r.summary.rfind("ERR: ", 0), 0u) << r.summary;
    // "ERR: " is five characters long, so a longer summary carries some text about the failure.
    EXPECT_GT(r.summary.size(), 5u);
    EXPECT_EQ(r.messages.size(), 1u);  // nothing walked: "finish" alone
    EXPECT_EQ(r.log, (std::vector<std::string>{"Start: " + tree.root(), r.summary}));
}

}  // namespace
}  // namespace qm

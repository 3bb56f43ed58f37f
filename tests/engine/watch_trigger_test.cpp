// A change below a watched folder starts one run soon after the burst it belongs to has ended,
// also in a folder made after the watch began; a watch that cannot be set up says why.
#include "engine/changes/watch_trigger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "tests/support/temp_tree.h"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

struct Runs {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Clock::time_point> at;
    void due() {
        std::lock_guard lock(mu);
        at.push_back(Clock::now());
        changed.notify_all();
    }
    // Waits at most `bound` for `count` runs; how many there are then.
    std::size_t wait_for(std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mu);
        changed.wait_for(lock, bound, [&] { return at.size() >= count; });
        return at.size();
    }
};

TEST(WatchTrigger, ABurstOfTenThousandChangesStartsOneRunWithinTwoSeconds) {
    test::TempTree tree{{{"sub/", ""}}};
    Runs runs;
    std::string why;
    auto trigger = changes::WatchTrigger::start(
        {tree.root()}, [&runs] { runs.due(); }, why);
    ASSERT_TRUE(trigger) << why;
    for (int i = 0; i < 10000; ++i) test::TempTree::write_file(tree.path("sub/f" + std::to_string(i)), "x");
    const Clock::time_point last_change = Clock::now();
    ASSERT_EQ(runs.wait_for(1, std::chrono::seconds(5)), 1u);
    EXPECT_LT(runs.at[0] - last_change, std::chrono::seconds(2));
    // Nothing more comes of the same burst.
    EXPECT_EQ(runs.wait_for(2, std::chrono::milliseconds(1000)), 1u);
}

TEST(WatchTrigger, FoldersMadeAfterTheStartAreWatchedToo) {
    test::TempTree tree;
    Runs runs;
    std::string why;
    auto trigger = changes::WatchTrigger::start(
        {tree.root()}, [&runs] { runs.due(); }, why, std::chrono::milliseconds(200));
    ASSERT_TRUE(trigger) << why;
    std::filesystem::create_directories(tree.path("new/deeper"));
    ASSERT_EQ(runs.wait_for(1, std::chrono::seconds(3)), 1u);
    test::TempTree::write_file(tree.path("new/deeper/file.txt"), "x");
    EXPECT_EQ(runs.wait_for(2, std::chrono::seconds(3)), 2u);
}

// The folders a run writes itself are not watched: their changes would start runs without end.
TEST(WatchTrigger, FoldersLeftOutStartNoRun) {
    test::TempTree tree{{{"data/", ""}, {"settings/saved/", ""}}};
    Runs runs;
    std::string why;
    auto trigger = changes::WatchTrigger::start({tree.root()}, [&runs] { runs.due(); }, why,
                                                std::chrono::milliseconds(200), 100, {tree.path("settings/")});
    ASSERT_TRUE(trigger) << why;
    test::TempTree::write_file(tree.path("settings/saved/s.json.results"), "list");
    std::filesystem::create_directories(tree.path("settings/saved/new"));
    EXPECT_EQ(runs.wait_for(1, std::chrono::milliseconds(800)), 0u);
    test::TempTree::write_file(tree.path("data/a.txt"), "x");
    EXPECT_EQ(runs.wait_for(1, std::chrono::seconds(3)), 1u);
}

TEST(WatchTrigger, AWatchThatCannotBeSetUpSaysWhy) {
    test::TempTree tree{{{"a/", ""}, {"b/", ""}, {"c/", ""}}};
    struct Case {
        const char* name;
        std::vector<std::string> roots;
        std::size_t max_folders;
        const char* why;
    };
    const Case cases[] = {
        {"too many folders", {tree.root()}, 3, "more than 3 folders"},
        {"missing", {tree.path("missing")}, 10, "no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(changes::WatchTrigger::start(
            c.roots, [] {}, why, changes::kWatchQuiet, c.max_folders));
        EXPECT_THAT(why, HasSubstr(c.why));
    }
}

}  // namespace
}  // namespace qm

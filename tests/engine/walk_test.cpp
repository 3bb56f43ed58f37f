// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "engine/thread_pool.h"
#include "engine/walker.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::run_engine;
using test::RunOutcome;

// Sets the stop before the first folder.
const test::RunSetup kStopFirst{.before_run = [](SearchEngine& e) { e.stop_event.set(); }};

// a.txt, README, .hidden.txt, sub/b.log, sub/deep/C.TXT, a link to a file, a dangling link and a
// link to a folder (never entered, not a file).
class WalkTree : public ::testing::Test {
protected:
    test::TempTree tree{{{"a.txt", "12345"},
                         {"README", "r"},
                         {".hidden.txt", "h"},
                         {"sub/b.log", "bb"},
                         {"sub/deep/C.TXT", "ccc"},
                         {"empty/", ""}}};
    void SetUp() override {
        fs::create_symlink(tree.path("a.txt"), tree.path("link.txt"));
        fs::create_symlink(tree.path("gone"), tree.path("dangling.txt"));
        fs::create_directory_symlink(tree.path("sub"), tree.path("loop.dir"));
    }
    std::string p(const std::string& rel) const { return tree.path(rel); }
};

TEST_F(WalkTree, BothWalksFindTheSameFiles) {
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled walk" : "quick walk");
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.search_archives = pooled;  // no archives here: only forces the pooled walk
        RunOutcome r = run_engine(cfg);
        // The dangling link is a file, but its size cannot be read: neither reported nor counted.
        EXPECT_EQ(r.found,
                  (std::vector<std::string>{p(".hidden.txt"), p("a.txt"), p("link.txt"), p("sub/b.log"),
                                            p("sub/deep/C.TXT")}));
        EXPECT_EQ(r.scanned, 7);  // README and the dangling link count too; loop.dir is no file
        EXPECT_EQ(r.matched, 5);
        EXPECT_EQ(r.matched_size, 1 + 5 + 5 + 2 + 3);
        // "finish" exactly once and last: checked by the harness on every run.
    }
}

TEST_F(WalkTree, FiltersInPipelineOrder) {
    struct Case {
        const char* label;
        std::vector<std::string> masks, excludes;
        bool skip_hidden, pooled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"exclusion", {"*.txt"}, {"a*", "c.*"}, false, false, {".hidden.txt", "link.txt"}},
        {"skip hidden, quick", {"*.txt"}, {}, true, false, {"a.txt", "link.txt", "sub/deep/C.TXT"}},
        {"skip hidden, pooled", {"*.txt"}, {}, true, true, {"a.txt", "link.txt", "sub/deep/C.TXT"}},
        {"no dot", {"readme"}, {}, false, true, {"README"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.file_masks = c.masks;
        cfg.exclude_masks = c.excludes;
        cfg.skip_hidden = c.skip_hidden;
        cfg.search_archives = c.pooled;
        std::vector<std::string> expected;
        for (const auto& rel : c.expected) expected.push_back(p(rel));
        EXPECT_EQ(run_engine(cfg).found, expected);
    }
}

// Folders full of matches, where the quick walk hands the reading of their metadata to a helper:
// the matches come in the walk's own order (folder by folder, each in listing order), the
// hidden and size tests still apply, the counters agree with the list, and a stop leaves every
// folder either whole or untouched.
TEST(QuickWalkManyMatches, WalkOrderFiltersCountersAndStop) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 150; ++f) {
            const std::string folder = "d" + std::to_string(d) + "/";
            files.push_back({folder + "f" + std::to_string(f) + ".txt", std::string(f % 5, 'x')});
            if (f % 10 == 0) files.push_back({folder + ".h" + std::to_string(f) + ".txt", "hidden"});
            if (f % 3 == 0) files.push_back({folder + "f" + std::to_string(f) + ".log", "logged"});
        }
    test::TempTree tree(files);
    // What the run must report, in the walker's order.
    std::vector<std::string> expected;
    std::int64_t expected_size = 0;
    StopFlag no_stop;
    Walker().walk(
        tree.root(), no_stop,
        [&](const std::string& folder, const platform::FolderListing& listing, const platform::FolderHandle&) {
        for (std::size_t i = 0; i < listing.files.size(); ++i) {
            const std::string name(listing.files[i]);
            const auto size = static_cast<std::int64_t>(fs::file_size(folder + "/" + name));
            if (!name.ends_with(".txt") || name.starts_with('.') || size <= 2) continue;
            expected.push_back(folder + "/" + name);
            expected_size += size;
        }
        });
    ASSERT_EQ(expected.size(), 4u * 60);

    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the first match" : "whole run");
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.file_masks = {"*.txt"};
        cfg.skip_hidden = true;
        cfg.size_enabled = true;
        cfg.size_operator = ">";
        cfg.size_bytes = 2;
        test::RunSetup setup;
        if (stop)
            setup.on_message = [](const ResultMessage& m, StopFlag& flag) {
                if (m.kind == ResultMessage::Kind::Found) flag.set();
            };
        RunOutcome r = run_engine(cfg, setup);
        std::vector<std::string> order;
        for (const auto& m : r.messages)
            if (m.kind == ResultMessage::Kind::Found) order.push_back(m.text);
        EXPECT_EQ(r.matched, static_cast<std::int64_t>(order.size()));
        if (!stop) {
            EXPECT_EQ(order, expected);
            EXPECT_EQ(r.matched_size, expected_size);
            EXPECT_EQ(r.scanned, 4 * (150 + 15 + 50));
            continue;
        }
        // Whole folders from the start of the walk's order: the reported list is a prefix of
        // the full one that ends at a folder's end.
        ASSERT_FALSE(order.empty());
        ASSERT_LE(order.size(), expected.size());
        EXPECT_TRUE(std::equal(order.begin(), order.end(), expected.begin()));
        EXPECT_EQ(order.size() % 60, 0u) << order.size();
    }
}

TEST_F(WalkTree, TrailingSeparatorIsNotDoubled) {
    SearchConfig cfg;
    cfg.search_path = tree.root() + "/";
    cfg.file_masks = {"b.log"};
    EXPECT_EQ(run_engine(cfg).found, std::vector<std::string>{tree.root() + "/sub/b.log"});
}

TEST_F(WalkTree, FoldersComeTopDownWithEachSubtreeWhole) {
    std::vector<std::string> folders;
    StopFlag stop;
    Walker().walk(tree.root(), stop,
                  [&](const std::string& folder, const platform::FolderListing&, const platform::FolderHandle&) {
        folders.push_back(folder);
    });
    ASSERT_EQ(folders.size(), 4u);  // root, empty, sub, sub/deep; loop.dir is never entered
    EXPECT_EQ(folders[0], tree.root());
    auto sub = std::find(folders.begin(), folders.end(), p("sub"));
    ASSERT_NE(sub, folders.end());
    ASSERT_NE(sub + 1, folders.end());
    EXPECT_EQ(*(sub + 1), p("sub/deep"));
}

TEST_F(WalkTree, StopBeforeTheFirstFolderScansNothing) {
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled walk" : "quick walk");
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.search_archives = pooled;
        RunOutcome r = run_engine(cfg, kStopFirst);
        EXPECT_EQ(r.scanned, 0);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].kind, ResultMessage::Kind::Finish);
        EXPECT_EQ(r.messages[0].text.rfind("Found: 0 (0.00 B) / Scanned: 0 - Time: ", 0), 0u) << r.messages[0].text;
    }
}

TEST_F(WalkTree, PathsThatCannotBeListedGiveAnEmptyRun) {
    for (std::string path : {p("a.txt"), p("missing"), p("loop.dir/../nowhere"), std::string()}) {
        SCOPED_TRACE(path);
        SearchConfig cfg;
        cfg.search_path = path;
        RunOutcome r = run_engine(cfg);
        EXPECT_EQ(r.scanned, 0);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].text.rfind("Found: 0 (0.00 B) / Scanned: 0 - Time: ", 0), 0u) << r.messages[0].text;
    }
}

TEST_F(WalkTree, UnreadableFolderIsLeftOutWithEverythingBelow) {
    // Root reads folders whatever their permission bits: the run goes as a plain user.
    test::run_unprivileged(tree.root(), [&] {
        fs::permissions(p("sub"), fs::perms::none);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.file_masks = {"*"};
        RunOutcome r = run_engine(cfg);
        fs::permissions(p("sub"), fs::perms::owner_all);
        EXPECT_EQ(r.scanned, 5);
        EXPECT_EQ(r.found.size(), 4u);
    });
}

TEST(Walk, DeepChainPastTheFoldersKeptOpen) {
    // Folders near the top stay open; deeper ones are closed and opened again as needed.
    std::string rel;
    std::vector<std::pair<std::string, std::string>> files;
    for (int depth = 1; depth <= 70; ++depth) {
        rel += "d" + std::to_string(depth) + "/";
        if (depth % 10 == 0) files.emplace_back(rel + "f.txt", "x");
    }
    test::TempTree tree(files);
    SearchConfig cfg;
    cfg.search_path = tree.root();
    RunOutcome r = run_engine(cfg);
    std::vector<std::string> expected;
    for (const auto& [path, content] : files) expected.push_back(tree.path(path));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.found, expected);
}

TEST(Walk, StopFromAnotherThreadEndsBetweenFolders) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int d = 0; d < 200; ++d)
        for (int f = 0; f < 10; ++f)
            files.emplace_back("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "x");
    test::TempTree tree(files);
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled walk" : "quick walk");
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.search_archives = pooled;
        // The stop comes from the test's thread as soon as the run has shown anything.
        RunOutcome r = run_engine(cfg, {.on_message = [](const ResultMessage&, StopFlag& stop) { stop.set(); }});
        // Whole folders only: every file of a folder that was begun is scanned and reported.
        EXPECT_EQ(r.scanned % 10, 0);
        EXPECT_EQ(static_cast<std::int64_t>(r.found.size()), r.scanned);
        EXPECT_EQ(r.matched, r.scanned);
    }
}

// Listing ahead only fills the cache: with it the walk hands over the same folders and files in
// the same order, stops at the same folder and reports a folder removed after the helpers may
// have listed it as vanished, never walking it. The folder removed comes two folders after the
// one being visited, within the helpers' reach.
TEST(Walk, ListingAheadChangesNothingTheWalkReports) {
    struct Seen {
        std::vector<std::string> folders;  // below the root
        std::vector<std::string> files;
        std::vector<std::string> unlisted;
    };
    struct Case {
        const char* label;
        std::size_t stop_after;  // folders handed over before the stop; 0: no stop
        bool remove;             // the 33rd folder is removed while the 31st is visited
    };
    auto walk = [](const Case& c, bool ahead, const std::vector<std::string>& order) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b)
                for (int d = 0; d < 4; ++d)
                    files.emplace_back("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(d) +
                                           "/f" + std::to_string(d) + ".txt",
                                       "x");
        test::TempTree tree(files);
        WalkRules rules;
        rules.list_ahead_always = ahead;
        rules.leave_out = [](std::string_view name, std::string_view) { return name == "b3"; };
        Seen seen;
        StopFlag stop;
        Walker(rules).walk(
            tree.root(), stop,
            [&](const std::string& folder, const platform::FolderListing& listing, const platform::FolderHandle&) {
            seen.folders.push_back(folder.substr(tree.root().size()));
            for (std::size_t i = 0; i < listing.files.size(); ++i) seen.files.emplace_back(listing.files[i]);
            if (c.stop_after && seen.folders.size() == c.stop_after) stop.set();
            if (c.remove && seen.folders.size() == 31) fs::remove_all(tree.root() + order[32]);
            },
            {},
            [&](const std::string& folder, platform::ListFailure why) {
            EXPECT_EQ(why, platform::ListFailure::kVanished);
            seen.unlisted.push_back(folder.substr(tree.root().size()));
        });
        return seen;
    };
    // The walk's order, which the file system decides.
    const std::vector<std::string> order = walk({"order", 0, false}, false, {}).folders;
    ASSERT_EQ(order.size(), 1u + 6 * 31 - 6 * 5);  // every b3 is left out with its subfolders
    const std::string removed = order[32];
    for (const Case& c : {Case{"whole walk", 0, false}, Case{"stopped", 40, false}, Case{"folder removed", 0, true}}) {
        SCOPED_TRACE(c.label);
        const Seen plain = walk(c, false, order);
        const Seen ahead = walk(c, true, order);
        EXPECT_EQ(ahead.folders, plain.folders);
        EXPECT_EQ(ahead.files, plain.files);
        EXPECT_EQ(ahead.unlisted, plain.unlisted);
        EXPECT_EQ(plain.folders.size(),
                  c.stop_after   ? c.stop_after
                      : c.remove ? order.size() - (removed.find("/c") == std::string::npos ? 5 : 1)
                                 : order.size());
        EXPECT_EQ(plain.unlisted, c.remove ? std::vector<std::string>{removed} : std::vector<std::string>{});
        const auto below_removed = [&](const std::string& f) { return f.starts_with(removed); };
        if (c.remove) {
            EXPECT_FALSE(std::any_of(plain.folders.begin(), plain.folders.end(), below_removed)) << removed;
        }
    }
}

TEST(PooledWalk, BackPressureLosesNoTask) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 6000; ++i) files.emplace_back("many/f" + std::to_string(i) + ".dat", "x");
    test::TempTree tree(files);
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.search_archives = true;
    RunOutcome r = run_engine(cfg);
    EXPECT_EQ(r.scanned, 6000);
    EXPECT_EQ(r.matched, 6000);
    EXPECT_EQ(r.found.size(), 6000u);
    EXPECT_EQ(r.matched_size, 6000);
    EXPECT_EQ(r.messages.back().kind, ResultMessage::Kind::Finish);
}

// Waits up to 10 s for pool.pending() to reach `units`.
bool pending_reaches(const ThreadPool& pool, std::size_t units) {
    for (int i = 0; i < 10000 && pool.pending() != units; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool.pending() == units;
}

TEST(ThreadPool, SharedWorkCarriesItsUnitsAndRunsEvenWhenThePoolIsFull) {
    for (std::size_t max_workers : {1u, 4u}) {
        SCOPED_TRACE(max_workers);
        ThreadPool pool(max_workers, 2);
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<int> ran{0};
        pool.submit(
            [&] {
            pool.share(
                [&, gate] {
                gate.wait();
                ++ran;
                },
                3);
            ++ran;
            },
            5);
        // The first task has finished with its two remaining units; the shared part holds three.
        if (max_workers > 1) {
            EXPECT_TRUE(pending_reaches(pool, 3));
        }
        release.set_value();
        pool.wait_all();
        EXPECT_EQ(ran.load(), 2);
        EXPECT_EQ(pool.pending(), 0u);
    }
}

// One folder, one batch: a second worker takes part of it while it runs (when the machine has
// more than one processor), and every file is still tested exactly once.
TEST(PooledWalk, SplitBatchesTestEveryFileOnce) {
    const std::string body(256 * 1024, 'x');
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 240; ++i)
        files.emplace_back("big/f" + std::to_string(i) + ".dat", i % 3 == 0 ? body + "needle" : body);
    test::TempTree tree(files);
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.file_masks = {"*"};
    cfg.content_keywords = {"needle"};
    RunOutcome r = run_engine(cfg);
    std::vector<std::string> expected;
    for (int i = 0; i < 240; i += 3) expected.push_back(tree.path("big/f" + std::to_string(i) + ".dat"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.found, expected);
    EXPECT_EQ(r.scanned, 240);
    EXPECT_EQ(r.matched, 80);
}

TEST(AttributeWord, MadeUpFromNameAndOwnerWriteBit) {
    test::TempTree tree{{{"plain", "x"}, {".dot", "x"}, {"ro", "x"}, {".dot-ro", "x"}}};
    fs::permissions(tree.path("ro"), fs::perms::owner_write, fs::perm_options::remove);
    fs::permissions(tree.path(".dot-ro"), fs::perms::owner_write, fs::perm_options::remove);
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"plain", 0}, {".dot", kAttrHidden}, {"ro", kAttrReadOnly}, {".dot-ro", kAttrHidden | kAttrReadOnly}};
    for (auto [name, attrs] : cases) {
        SCOPED_TRACE(name);
        auto st = SimpleEntry(tree.path(name), name).stat();
        ASSERT_TRUE(st.has_value());
        EXPECT_EQ(st->st_file_attributes, attrs);
        EXPECT_EQ(st->st_size, 1u);
    }
    EXPECT_FALSE(SimpleEntry(tree.path("gone"), "gone").stat().has_value());
}

}  // namespace
}  // namespace qm

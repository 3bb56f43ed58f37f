// What the walk rules narrow: excluded folders, the depth limit, several roots, followed links
// with their loop check, and the folders and files reported as skipped. Every case runs both
// walks.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "tests/support/archive_builders.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::run_engine;
using test::RunOutcome;

// The skipped messages of a run as "path: reason", sorted.
std::vector<std::string> skipped_of(const RunOutcome& r) {
    std::vector<std::string> out;
    for (const auto& m : r.messages)
        if (m.kind == ResultMessage::Kind::Skipped) out.push_back(m.text + ": " + skip_text(m.reason));
    std::sort(out.begin(), out.end());
    return out;
}

class WalkRulesTree : public ::testing::Test {
protected:
    test::TempTree tree{{{"a.txt", "needle"},
                         {"node_modules/x.txt", "needle"},
                         {"node_modules/deep/y.txt", "needle"},
                         {"src/main.txt", "needle"},
                         {"src/Node_Modules/z.txt", "needle"},
                         {"src/build/out.txt", "needle"},
                         {"build/top.txt", "needle"}}};
    std::vector<std::string> paths(std::vector<std::string> rels) const {
        std::vector<std::string> out;
        for (const auto& rel : rels) out.push_back(tree.path(rel));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(WalkRulesTree, ExcludedFoldersAndDepthNarrowTheWalk) {
    struct Case {
        const char* label;
        std::vector<std::string> exclude_dirs;
        std::optional<int> max_depth;
        std::vector<std::string> expected;
        int scanned;
    };
    const std::vector<std::string> all = {"a.txt",        "node_modules/x.txt",     "node_modules/deep/y.txt",
                                          "src/main.txt", "src/Node_Modules/z.txt", "src/build/out.txt",
                                          "build/top.txt"};
    const Case cases[] = {
        {"defaults walk everything", {}, std::nullopt, all, 7},
        {"empty masks leave nothing out", {"", " "}, std::nullopt, all, 7},
        {"a name, at any depth and in any case",
         {"node_modules"},
         std::nullopt,
         {"a.txt", "src/main.txt", "src/build/out.txt", "build/top.txt"},
         4},
        {"a wildcard name", {"n*s", "bu?ld"}, std::nullopt, {"a.txt", "src/main.txt"}, 2},
        {"a path below the root",
         {"src/build"},
         std::nullopt,
         {"a.txt", "node_modules/x.txt", "node_modules/deep/y.txt", "src/main.txt", "src/Node_Modules/z.txt",
          "build/top.txt"},
         6},
        {"a leading separator anchors at the root, a trailing one is dropped",
         {"/build/", "src\\node_*"},
         std::nullopt,
         {"a.txt", "node_modules/x.txt", "node_modules/deep/y.txt", "src/main.txt", "src/build/out.txt"},
         5},
        {"a path mask does not match a name alone", {"deep/*"}, std::nullopt, all, 7},
        {"depth 0: the root's own files", {}, 0, {"a.txt"}, 1},
        {"depth 1", {}, 1, {"a.txt", "node_modules/x.txt", "src/main.txt", "build/top.txt"}, 4},
        {"depth and exclusion",
         {"node_modules"},
         2,
         {"a.txt", "src/main.txt", "src/build/out.txt", "build/top.txt"},
         4},
    };
    for (const auto& mode : test::kWalkModes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.label);
            SearchConfig cfg;
            cfg.search_path = tree.root();
            cfg.content_keywords = mode.keywords;
            cfg.exclude_dirs = c.exclude_dirs;
            cfg.max_depth = c.max_depth;
            RunOutcome r = run_engine(cfg);
            EXPECT_EQ(r.found, paths(c.expected));
            EXPECT_EQ(r.scanned, c.scanned);
            EXPECT_TRUE(skipped_of(r).empty());
        }
    }
}

TEST_F(WalkRulesTree, SeveralRootsWalkEachFolderOnce) {
    struct Case {
        const char* label;
        std::vector<std::string> roots;
        std::vector<std::string> expected;
        std::vector<std::string> exclude_dirs = {};
        std::optional<int> max_depth = std::nullopt;
    };
    const Case cases[] = {
        {"two side by side",
         {"src", "build"},
         {"src/main.txt", "src/Node_Modules/z.txt", "src/build/out.txt", "build/top.txt"}},
        {"a root inside another, before it",
         {"src/build", "src"},
         {"src/main.txt", "src/Node_Modules/z.txt", "src/build/out.txt"}},
        {"a root inside another, after it",
         {"src", "src/build"},
         {"src/main.txt", "src/Node_Modules/z.txt", "src/build/out.txt"}},
        {"one root twice, spelt differently", {"build", "build/", "src/../build"}, {"build/top.txt"}},
        // A root the other's walk does not reach, or reaches with less depth left, is walked
        // as a root of its own, and the other's walk leaves it to that one.
        {"below the depth limit of the other", {".", "src/build"}, {"a.txt", "src/build/out.txt"}, {}, 0},
        {"below the depth limit of the other, before it", {"src/build", "."}, {"a.txt", "src/build/out.txt"}, {}, 0},
        {"within the depth limit of the other: its own depth",
         {".", "src"},
         {"a.txt", "node_modules/x.txt", "build/top.txt", "src/main.txt", "src/Node_Modules/z.txt",
          "src/build/out.txt"},
         {},
         1},
        {"three deep, each below the other's limit",
         {".", "src", "src/build"},
         {"a.txt", "src/main.txt", "src/build/out.txt"},
         {},
         0},
        {"named like an excluded folder",
         {".", "src/build"},
         {"a.txt", "node_modules/x.txt", "node_modules/deep/y.txt", "src/main.txt", "src/Node_Modules/z.txt",
          "src/build/out.txt"},
         {"build"}},
        {"inside an excluded folder",
         {".", "src/build"},
         {"a.txt", "node_modules/x.txt", "node_modules/deep/y.txt", "build/top.txt", "src/build/out.txt"},
         {"src"}},
        {"inside another root that the first one's walk leaves out",
         {".", "src", "src/build"},
         {"a.txt", "node_modules/x.txt", "node_modules/deep/y.txt", "build/top.txt", "src/main.txt",
          "src/Node_Modules/z.txt", "src/build/out.txt"},
         {"src"}},
    };
    for (const auto& mode : test::kWalkModes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.label);
            SearchConfig cfg;
            cfg.search_path = "several";
            for (const auto& rel : c.roots) cfg.search_roots.push_back(tree.path(rel));
            cfg.content_keywords = mode.keywords;
            cfg.exclude_dirs = c.exclude_dirs;
            cfg.max_depth = c.max_depth;
            RunOutcome r = run_engine(cfg);
            // Each file once, whichever root reached it; the counters cover all roots.
            std::vector<std::string> names;
            for (const auto& f : r.found) names.push_back(fs::path(f).filename().string());
            std::sort(names.begin(), names.end());
            std::vector<std::string> expected_names;
            for (const auto& rel : c.expected) expected_names.push_back(fs::path(rel).filename().string());
            std::sort(expected_names.begin(), expected_names.end());
            EXPECT_EQ(names, expected_names);
            EXPECT_EQ(r.scanned, static_cast<std::int64_t>(c.expected.size()));
            EXPECT_EQ(r.matched, static_cast<std::int64_t>(c.expected.size()));
        }
    }
}

// Links that make cycles (back to the root, to the folder itself, to its parent) and a second
// link to one folder: followed, every folder is walked once; not followed, none is entered.
TEST(WalkLinks, FollowedLinksWalkEveryFolderOnce) {
    test::TempTree outside{{{"ext.txt", "needle"}}};
    test::TempTree tree{{{"a.txt", "needle"}, {"sub/b.txt", "needle"}, {"sub/deep/c.txt", "needle"}}};
    fs::create_directory_symlink(tree.root(), tree.path("sub/to_root"));
    fs::create_directory_symlink(tree.path("sub/deep"), tree.path("sub/deep/self"));
    fs::create_directory_symlink(tree.path("sub"), tree.path("sub/deep/up"));
    fs::create_directory_symlink(tree.path("sub"), tree.path("second_link"));
    fs::create_directory_symlink(outside.root(), tree.path("out"));
    for (const auto& mode : test::kWalkModes) {
        for (bool follow : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (follow ? ", links followed" : ", links not followed"));
            SearchConfig cfg;
            cfg.search_path = tree.root();
            cfg.content_keywords = mode.keywords;
            cfg.follow_links = follow;
            RunOutcome r = run_engine(cfg);
            std::vector<std::string> expected = {tree.path("a.txt")};
            if (follow) expected.push_back(tree.path("out/ext.txt"));
            // The tree's own folders are reached by their own names or through second_link,
            // whichever the listing gives first; each file once.
            std::multiset<std::string> names;
            for (const auto& f : r.found) {
                if (f.find("/sub/") != std::string::npos || f.find("/second_link/") != std::string::npos)
                    names.insert(fs::path(f).filename().string());
                else EXPECT_NE(std::find(expected.begin(), expected.end(), f), expected.end()) << f;
            }
            EXPECT_EQ(names, (std::multiset<std::string>{"b.txt", "c.txt"}));
            EXPECT_EQ(r.scanned, follow ? 4 : 3);
            EXPECT_TRUE(skipped_of(r).empty());
        }
    }
}

TEST(WalkSkipped, FolderThatCannotBeListedIsReported) {
    test::TempTree tree{{{"a.txt", "needle"}, {"locked/b.txt", "needle"}, {"open/c.txt", "needle"}}};
    // Root lists folders whatever their permission bits: the runs go as a plain user.
    test::run_unprivileged(tree.root(), [&] {
        fs::permissions(tree.path("locked"), fs::perms::none);
        for (const auto& mode : test::kWalkModes) {
            for (bool excluded : {false, true}) {
                SCOPED_TRACE(std::string(mode.name) + (excluded ? ", the folder excluded" : ""));
                SearchConfig cfg;
                cfg.search_path = tree.root();
                cfg.content_keywords = mode.keywords;
                if (excluded) cfg.exclude_dirs = {"locked"};
                RunOutcome r = run_engine(cfg);
                EXPECT_EQ(r.found, (std::vector<std::string>{tree.path("a.txt"), tree.path("open/c.txt")}));
                // An excluded folder is never opened, so its refusal is never met.
                EXPECT_EQ(skipped_of(r),
                          excluded ? std::vector<std::string>{}
                                   : std::vector<std::string>{tree.path("locked") + ": permission denied"});
                // The summary stays as it was.
                EXPECT_EQ(r.summary.rfind("Found: 2 (", 0), 0u) << r.summary;
            }
        }
        fs::permissions(tree.path("locked"), fs::perms::owner_all);
    });
}

TEST(WalkSkipped, RootThatCannotBeListedIsReportedAmongSeveral) {
    test::TempTree tree{{{"one/a.txt", "x"}, {"two/b.txt", "x"}}};
    test::run_unprivileged(tree.root(), [&] {
        fs::permissions(tree.path("two"), fs::perms::none);
        SearchConfig cfg;
        cfg.search_path = "several";
        cfg.search_roots = {tree.path("one"), tree.path("two"), tree.path("missing")};
        RunOutcome r = run_engine(cfg);
        fs::permissions(tree.path("two"), fs::perms::owner_all);
        EXPECT_EQ(r.found, std::vector<std::string>{tree.path("one/a.txt")});
        // A root that does not exist ends like an empty one, as a single missing root does.
        EXPECT_EQ(skipped_of(r), std::vector<std::string>{tree.path("two") + ": permission denied"});
    });
}

// A folder that can be passed through but not listed: the outer root's walk cannot reach a root
// inside it, which is walked as a root of its own.
TEST(WalkSkipped, RootInsideAFolderThatCannotBeListed) {
    test::TempTree tree{{{"a.txt", "needle"}, {"locked/inner/b.txt", "needle"}}};
    test::run_unprivileged(tree.root(), [&] {
        fs::permissions(tree.path("locked"), fs::perms::owner_write | fs::perms::owner_exec);
        for (const auto& mode : test::kWalkModes) {
            SCOPED_TRACE(mode.name);
            SearchConfig cfg;
            cfg.search_path = "several";
            cfg.search_roots = {tree.root(), tree.path("locked/inner")};
            cfg.content_keywords = mode.keywords;
            RunOutcome r = run_engine(cfg);
            EXPECT_EQ(r.found, (std::vector<std::string>{tree.path("a.txt"), tree.path("locked/inner/b.txt")}));
            EXPECT_EQ(skipped_of(r), std::vector<std::string>{tree.path("locked") + ": permission denied"});
        }
        fs::permissions(tree.path("locked"), fs::perms::owner_all);
    });
}

TEST(WalkSkipped, FileThatCannotBeReadIsReportedOnlyWhenItsContentIsWanted) {
    test::ZipMember member;
    member.name = "in.txt";
    member.data = "needle";
    test::TempTree tree{{{"a.txt", "needle"},
                         {"plain.txt", "other"},
                         {"locked.txt", "needle"},
                         {"locked.zip", test::make_zip({member})}}};
    // A link that leads nowhere has no content to read: it is refused like a pipe, not skipped
    // (and, without a size, never listed by name).
    ASSERT_EQ(::symlink("missing", tree.path("gone.txt").c_str()), 0);
    struct Row {
        const char* name;
        std::vector<std::string> keywords;
        bool invert, archives;
        std::vector<std::string> found, skipped;
    };
    const std::string denied = ": permission denied";
    const std::vector<std::string> by_name = {tree.path("a.txt"), tree.path("locked.txt"), tree.path("locked.zip"),
                                              tree.path("plain.txt")};
    const std::vector<Row> rows = {
        {"names only: nothing is read", {}, false, false, by_name, {}},
        {"content",
         {"needle"},
         false,
         false,
         {tree.path("a.txt")},
         {tree.path("locked.txt") + denied, tree.path("locked.zip") + denied}},
        // What could not be read is no answer, so the inverted test does not list it either.
        {"content, inverted",
         {"needle"},
         true,
         false,
         {tree.path("plain.txt")},
         {tree.path("locked.txt") + denied, tree.path("locked.zip") + denied}},
        {"content, archives",
         {"needle"},
         false,
         true,
         {tree.path("a.txt")},
         {tree.path("locked.txt") + denied, tree.path("locked.zip") + denied}},
        // Listing an archive's members reads it.
        {"names only, archives",
         {},
         false,
         true,
         {tree.path("a.txt"), tree.path("locked.txt"), tree.path("plain.txt")},
         {tree.path("locked.zip") + denied}},
    };
    // Root opens any file whatever its permission bits: the runs go as a plain user.
    test::run_unprivileged(tree.root(), [&] {
        fs::permissions(tree.path("locked.txt"), fs::perms::none);
        fs::permissions(tree.path("locked.zip"), fs::perms::none);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SearchConfig cfg;
            cfg.search_path = tree.root();
            cfg.content_keywords = row.keywords;
            cfg.opt_not = row.invert;
            cfg.search_archives = row.archives;
            RunOutcome r = run_engine(cfg);
            EXPECT_EQ(r.found, row.found);
            EXPECT_EQ(skipped_of(r), row.skipped);
            EXPECT_EQ(r.summary.rfind("Found: " + std::to_string(row.found.size()) + " (", 0), 0u) << r.summary;
        }
    });
}

// A folder that can be listed but not entered: its files' names are known, nothing else. A name
// search needs their metadata as a content search needs their bytes, and names them alike.
TEST(WalkSkipped, FilesOfAFolderThatCanBeListedButNotEntered) {
    struct Row {
        const char* name;
        std::vector<std::string> keywords;
        bool size_filter;
        int files;  // in the folder; 64 and more go to the quick walk's helpers
    };
    const Row rows[] = {
        {"names only", {}, false, 2},
        {"names only, many files", {}, false, 70},
        {"names and a size filter", {}, true, 2},
        {"content", {"needle"}, false, 2},
        {"content and a size filter", {"needle"}, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "needle"}, {"closed/sub/d.txt", "x"}};
        for (int i = 0; i < row.files; ++i) files.push_back({"closed/f" + std::to_string(i) + ".txt", "needle"});
        test::TempTree tree{files};
        std::vector<std::string> skipped = {tree.path("closed/sub") + ": permission denied"};
        for (int i = 0; i < row.files; ++i)
            skipped.push_back(tree.path("closed/f" + std::to_string(i) + ".txt") + ": permission denied");
        std::sort(skipped.begin(), skipped.end());
        test::run_unprivileged(tree.root(), [&] {
            fs::permissions(tree.path("closed"), fs::perms::owner_read | fs::perms::owner_write);
            SearchConfig cfg;
            cfg.search_path = tree.root();
            cfg.content_keywords = row.keywords;
            cfg.size_enabled = row.size_filter;
            cfg.size_bytes = 0;
            RunOutcome r = run_engine(cfg);
            fs::permissions(tree.path("closed"), fs::perms::owner_all);
            EXPECT_EQ(r.found, std::vector<std::string>{tree.path("a.txt")});
            EXPECT_EQ(skipped_of(r), skipped);
            EXPECT_EQ(r.summary.rfind("Found: 1 (", 0), 0u) << r.summary;
        });
    }
}

}  // namespace
}  // namespace qm

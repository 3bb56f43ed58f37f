// The pooled walk, on one worker and on several, against the quick walk's one walking thread:
// random trees under every walk rule (excluded folders, the depth limit, followed links with
// loops and two links to one folder, several roots with one inside another, folders that cannot
// be listed), the same files found, each once, and the same places skipped. And the workers do
// list at once (two listings are seen in flight together), reopen folders past their budget, and
// copy under the one naming rule.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "engine/parallel_walker.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::run_engine;
using test::RunOutcome;

// A random tree below base/tree, beside base/outside (reached through links only, or as a root
// of its own): up to four levels of folders, some named "skip", files that all hold the keyword.
struct RandomTrees {
    std::vector<std::string> folders;  // below base, "tree/..." and "outside/..."; made first
    test::TempTree base;
    std::vector<std::string> locked;

    static std::vector<std::pair<std::string, std::string>> layout(unsigned seed, std::vector<std::string>& folders) {
        std::mt19937 rng(seed);
        std::vector<std::pair<std::string, std::string>> files;
        const auto grow = [&](auto& self, const std::string& rel, int depth) -> void {
            folders.push_back(rel);
            files.emplace_back(rel + "/", "");
            const int file_count = static_cast<int>(rng() % 7);
            for (int i = 0; i < file_count; ++i) files.emplace_back(rel + "/f" + std::to_string(i) + ".txt", "needle");
            if (depth == 4) return;
            const int sub_count = static_cast<int>(rng() % (depth == 0 ? 5 : 4));
            for (int i = 0; i < sub_count; ++i)
                self(self, rel + (rng() % 5 == 0 ? "/skip" : "/d") + std::to_string(i), depth + 1);
        };
        grow(grow, "tree", 0);
        grow(grow, "outside", 2);
        return files;
    }

    explicit RandomTrees(unsigned seed) : base(layout(seed, folders)) {
        std::mt19937 rng(seed * 7 + 1);
        // Loops: links back to the root, to a folder's parent, to the folder itself.
        for (const std::string& f : folders) {
            if (f == "tree" || f == "outside" || rng() % 3 != 0) continue;
            const fs::path at = base.path(f);
            const fs::path target = rng() % 2 ? at.parent_path() : (rng() % 2 ? at : fs::path(base.path("tree")));
            fs::create_directory_symlink(target, at / "loop");
        }
        // Two links to one folder, at the same depth, so either may be the one walked.
        fs::create_directory_symlink(base.path("outside"), base.path("tree/out1"));
        fs::create_directory_symlink(base.path("outside"), base.path("tree/out2"));
        // None inside another: a locked folder's own could not be locked or unlocked.
        for (const std::string& f : folders)
            if (f != "tree" && f != "outside" && rng() % 6 == 0 &&
                std::none_of(locked.begin(), locked.end(),
                             [&](const std::string& l) { return f.starts_with(l + "/"); }))
                locked.push_back(f);
    }
};

// A path with every link resolved: two walks that reach one folder by different links agree.
std::string real(const std::string& path) { return fs::weakly_canonical(path).string(); }

struct Seen {
    std::multiset<std::string> found;
    std::multiset<std::string> skipped;  // "path: reason"
    std::int64_t scanned = 0;
    bool operator==(const Seen&) const = default;
};

Seen seen_of(const RunOutcome& r) {
    Seen s;
    for (const auto& m : r.messages) {
        if (m.kind == ResultMessage::Kind::Found) s.found.insert(real(m.text));
        if (m.kind == ResultMessage::Kind::Skipped) s.skipped.insert(real(m.text) + ": " + skip_text(m.reason));
    }
    s.scanned = r.scanned;
    return s;
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.found.size() << " found, " << s.scanned << " scanned, skipped:";
    for (const auto& k : s.skipped) *os << " " << k;
}

TEST(WalkDifferential, PooledWalkOnAnyWorkerCountFindsWhatTheQuickWalkFinds) {
    struct Case {
        const char* label;
        std::vector<std::string> exclude_dirs;
        std::optional<int> max_depth;
        bool follow_links;
        bool several_roots;  // the tree, one of its folders, and the outside folder
    };
    const Case cases[] = {
        {"plain", {}, std::nullopt, false, false},
        {"excluded folders", {"skip*"}, std::nullopt, false, false},
        {"depth limit", {}, 2, false, false},
        {"links followed", {}, std::nullopt, true, false},
        {"several roots", {}, std::nullopt, false, true},
        {"every rule at once", {"skip*"}, 3, true, true},
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        RandomTrees t(seed);
        test::run_unprivileged(t.base.root(), [&] {
            for (const std::string& f : t.locked) fs::permissions(t.base.path(f), fs::perms::none);
            for (const Case& c : cases) {
                SearchConfig cfg;
                cfg.search_path = t.base.path("tree");
                if (c.several_roots) {
                    const std::string inner = t.folders.size() > 1 ? t.folders[1] : "tree";
                    cfg.search_path = "several";
                    cfg.search_roots = {t.base.path("tree"), t.base.path(inner), t.base.path("outside")};
                }
                cfg.file_masks = {"*"};
                cfg.exclude_dirs = c.exclude_dirs;
                cfg.max_depth = c.max_depth;
                cfg.follow_links = c.follow_links;
                const Seen quick = seen_of(run_engine(cfg));
                cfg.content_keywords = {"needle"};
                for (std::size_t workers : {1u, 2u, 8u}) {
                    SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed) + ", " +
                                 std::to_string(workers) + " workers");
                    const Seen pooled = seen_of(
                        run_engine(cfg, {.before_run = [&](SearchEngine& e) { e.walk_workers_for_tests = workers; }}));
                    EXPECT_EQ(pooled, quick);
                }
            }
            for (const std::string& f : t.locked) fs::permissions(t.base.path(f), fs::perms::owner_all);
        });
    }
}

// Through the listing hook: with several workers two listings come to it at once; the quick
// walk's one walking thread, like a pooled walk on one worker, never does.
TEST(WalkDifferential, SeveralWorkersListAtOnce) {
    class MeetingCache final : public cache::ListingCache {
    public:
        bool find(std::string_view, std::string_view, const platform::FolderStamp&, platform::FolderListing&) override {
            std::unique_lock lock(mu_);
            if (++in_flight_ >= 2) met_ = true;
            cv_.notify_all();
            // The first few wait a while for another to come; the rest go on at once.
            if (waits_++ < 3) cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return met_; });
            --in_flight_;
            return false;
        }
        void store(std::string_view, std::string_view, const platform::FolderStamp&, const platform::FolderListing&,
                   double) override {}
        bool met() {
            std::lock_guard lock(mu_);
            return met_;
        }

    private:
        std::mutex mu_;
        std::condition_variable cv_;
        int in_flight_ = 0;
        int waits_ = 0;
        bool met_ = false;
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; ++i) files.emplace_back("d" + std::to_string(i) + "/f.txt", "x");
    test::TempTree tree(files);
    for (std::size_t workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        MeetingCache listings;
        WalkRules rules;
        rules.listings = &listings;
        StopFlag stop;
        std::atomic<int> folders{0};
        ParallelWalker(rules, workers, 64)
            .walk(tree.root(), stop,
                  [&](const std::shared_ptr<const ParallelWalker::Folder>&, const platform::FolderHandle&) {
            ++folders;
            });
        EXPECT_EQ(folders.load(), 9);
        EXPECT_EQ(listings.met(), workers > 1);
    }
}

// Past the budget of held folders, a folder is opened again from the nearest held one above it
// for each subfolder: the walk reaches the same folders and files as with every folder held, and
// a folder replaced meanwhile is reported as lost with its subfolders skipped.
TEST(WalkDifferential, FoldersOpenedAgainPastTheBudget) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 2; ++c)
                files.emplace_back(
                    "a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/f.txt", "x");
    test::TempTree tree(files);
    struct Walked {
        std::multiset<std::string> folders, lost;
    };
    const auto walk = [&](std::size_t workers, int budget, bool replace) {
        Walked w;
        std::mutex mu;
        StopFlag stop;
        ParallelWalker(WalkRules{}, workers, budget)
            .walk(
                tree.root(), stop,
                [&](const std::shared_ptr<const ParallelWalker::Folder>& f, const platform::FolderHandle&) {
            std::lock_guard lock(mu);
            w.folders.insert(f->path.substr(tree.root().size()) + " " + std::to_string(f->listing.files.size()));
            // a1/b1 goes, and a new folder takes its name, before its subfolders are opened.
            if (replace && f->path == tree.path("a1/b1")) {
                fs::rename(f->path, tree.path("a1/gone"));
                fs::create_directories(tree.path("a1/b1/c0"));
            }
                },
                [&](const std::string& folder) {
            std::lock_guard lock(mu);
            w.lost.insert(folder.substr(tree.root().size()));
            });
        return w;
    };
    const Walked all_held = walk(4, 1000, false);
    EXPECT_EQ(all_held.folders.size(), 1u + 4 + 12 + 24);
    for (std::size_t workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        EXPECT_EQ(walk(workers, 0, false).folders, all_held.folders);
    }
    // One worker, none held: a1/b1's subfolders are due after its visit, when it is replaced.
    const Walked replaced = walk(1, 0, true);
    EXPECT_EQ(replaced.lost, std::multiset<std::string>{"/a1/b1"});
    std::multiset<std::string> expected = all_held.folders;
    expected.erase("/a1/b1/c0 1");
    expected.erase("/a1/b1/c1 1");
    EXPECT_EQ(replaced.folders, expected);
}

// Copies made by many workers at once keep the naming rule: the first copy of a name is plain,
// every later one gets the millisecond name, and none replaces another.
TEST(WalkDifferential, CopiesFromManyWorkersKeepTheirNamingRule) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i)
        files.emplace_back("src/d" + std::to_string(i) + "/same.txt", "needle " + std::to_string(i));
    test::TempTree tree(files);
    const std::string out = tree.path("out");
    const SearchConfig cfg = test::copy_run_config(tree.path("src"), out, {"needle"});
    EXPECT_EQ(run_engine(cfg, {.before_run = [](SearchEngine& e) { e.walk_workers_for_tests = 8; }}).copied, 12);
    std::multiset<std::string> contents;
    int plain = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        contents.insert(test::TempTree::read_file(e.path().string()));
        if (name == "same.txt") {
            ++plain;
            continue;
        }
        // Milliseconds (13 digits at least), "_", then perhaps more digits and "_", then the name.
        const std::size_t digits = name.find_first_not_of("0123456789");
        EXPECT_TRUE(digits >= 13 && name[digits] == '_' && name.ends_with("_same.txt")) << name;
    }
    EXPECT_EQ(plain, 1);
    std::multiset<std::string> expected;
    for (const auto& [path, content] : files) expected.insert(content);
    EXPECT_EQ(contents, expected);
}

}  // namespace
}  // namespace qm

// The tree cache: its file (round trip, damage of every kind ignored, saves that race), the
// walk's listings taken from it (every edit of a folder seen, unchanged folders served, links and
// just-changed folders never trusted), and the size limit.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/cache/cache_folder.h"
#include "engine/cache/tree_cache.h"
#include "engine/cache/tree_records.h"
#include "engine/walker.h"
#include "platform/file_stamp.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace qm::cache {
namespace {

// Seconds since the epoch with a fraction. The tests pass it to store_summary as the time a file's
// read began, shifted forward where the read has to count as later than the file's last change.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Every folder the walk hands over ("D path") and every file in it ("F path"), sorted.
std::vector<std::string> walk_output(const std::string& root, ListingCache* listings, WalkRules rules = {}) {
    // The rules are a copy, so the caller's own stay as they were. With a null `listings` the walk
    // reads every folder from disk, which gives the result that cached walks are compared with.
    rules.listings = listings;
    std::vector<std::string> out;
    StopFlag stop;
    Walker(rules).walk(root, stop,
                       [&](const std::string& folder, const platform::FolderListing& l, const platform::FolderHandle&) {
        out.push_back("D " + folder);
        for (std::size_t i = 0; i < l.files.size(); ++i) out.push_back("F " + platform::join_path(folder, l.files[i]));
    });
    // Sorting takes the order of the walk out of the comparison; only the set of folders and files
    // counts here.
    std::sort(out.begin(), out.end());
    return out;
}

// Backdates every folder below `root` (and `root`), so that any later edit moves its time.
void age_folders(const std::string& root) {
    // An hour is far more than any clock tick, so an edit made by the test is sure to give its
    // folder another time. Links are passed over because setting a time through one would change
    // the folder it leads to.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) fs::last_write_time(e.path(), old);
    // The iterator yields only what lies below the root, so the root gets its time separately.
    fs::last_write_time(root, old);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// 2^40 bytes, far above what these trees need, so the size limit plays no part except in the test
// that sets its own.
constexpr std::uint64_t kNoLimit = 1ull << 40;

class TreeCacheTest : public ::testing::Test {
protected:
    test::TempTree cache_dir;
    test::TempTree tree{{{"a.txt", "alpha"},
                         {"b.txt", "beta"},
                         {"sub/c.txt", "gamma"},
                         {"sub/deep/d.txt", "delta"},
                         {"other/e.txt", "eps"},
                         {"empty/", ""}}};
    static constexpr std::size_t kFolders = 5;  // the root, sub, sub/deep, other, empty
    void SetUp() override { age_folders(tree.root()); }

    // A TreeCaches of `root` that trusts the just-made folders of the test: their change times
    // are now, while their modification times lie an hour back.
    std::unique_ptr<TreeCaches> caches(const std::string& root) const {
        auto c = std::make_unique<TreeCaches>(cache_dir.root(), kNoLimit, std::vector<std::string>{root});
        c->racy_seconds = -60;
        c->writeback_seconds = -60;
        return c;
    }
    // Walks `root` through a fresh TreeCaches, saves it, and gives the walk's output and the
    // listings it served.
    std::pair<std::vector<std::string>, std::uint64_t> cached_run(const std::string& root, WalkRules rules = {}) {
        auto c = caches(root);
        auto out = walk_output(root, c->listings(), rules);
        c->save();
        return {out, c->listings_served()};
    }
};

TEST_F(TreeCacheTest, RoundTripServesEveryListingAndSummaryUnderAnySpellingOfTheRoot) {
    const std::string c_txt = tree.path("sub/c.txt");
    {
        // The scope ends the first object before the loop, so whatever is found there has come
        // from the saved file.
        auto c = caches(tree.root());
        walk_output(tree.root(), c->listings());
        platform::FileInfo info;
        const auto id = file_identity(c_txt, &info);
        ASSERT_TRUE(id);
        // The length is given because the text has a zero byte inside: without it the string would
        // end at "sum", and the test would not notice a summary cut at the zero.
        c->store_summary(c_txt, *id, std::string("sum\0mary", 8), now_seconds() + 60, info);
        c->save();
    }
    fs::create_directory_symlink(tree.root(), cache_dir.path("via-link"));
    // "x/." reaches the tree by another spelling; the link by another path altogether.
    for (const std::string& root : {tree.root(), cache_dir.path("via-link"), tree.root() + "/."}) {
        SCOPED_TRACE(root);
        auto c = caches(root);
        // The uncached walk uses the same spelling of the root, so served listings must come out
        // under the path the caller gave and not under the one they were saved with.
        EXPECT_EQ(walk_output(root, c->listings()), walk_output(root, nullptr));
        EXPECT_EQ(c->listings_served(), kFolders);
        const std::string path = platform::join_path(root, "sub/c.txt");
        platform::FileInfo info;
        const auto id = file_identity(path, &info);
        ASSERT_TRUE(id);
        EXPECT_EQ(c->summary(path, *id), std::string("sum\0mary", 8));
        const auto meta = c->metadata(path, *id);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->size, 5u);
        EXPECT_EQ(meta->mtime, info.mtime);
        FileIdentity other = *id;
        // One nanosecond of difference in one field is enough to make the stored summary stale.
        other.ctime_ns += 1;
        EXPECT_EQ(c->summary(path, other), std::nullopt);
        // The identity is right but belongs to another name: a summary is found only when path and
        // identity both fit.
        EXPECT_EQ(c->summary(platform::join_path(root, "a.txt"), *id), std::nullopt);
    }
}

// Records loaded from a file are looked up in place, by path or (without the lock) by folder and
// name; every name finds its own record and a name never stored finds none. A change to the
// folder's records is seen by path; the loaded records stay as they were.
TEST_F(TreeCacheTest, EveryRecordOfALargeFolderIsFoundByPathAndByFolderAndName) {
    const std::string folder = tree.path("sub");
    // 7919 shares no factor with 1000, so the numbers are distinct for every i below 1000, and
    // they come in scattered order: 0, 919, 838 and so on. A lookup that relied on the order of
    // storing would fail.
    const auto name_of = [](int i) { return "n" + std::to_string(i * 7919 % 1000) + ".txt"; };
    // Made-up identities, a different one for each i. No files of these names exist on disk; the
    // cache is asked about records only.
    const auto id_of = [](int i) {
        return FileIdentity{1, static_cast<std::uint64_t>(100 + i), static_cast<std::uint64_t>(i), 1'000'000'000,
                            1'000'000'000};
    };
    constexpr int kRecords = 300;
    {
        auto c = caches(tree.root());
        for (int i = 0; i < kRecords; ++i)
            c->store_summary(platform::join_path(folder, name_of(i)), id_of(i), "summary " + std::to_string(i),
                             now_seconds());
        c->save();
    }
    auto c = caches(tree.root());
    // This pointer is kept across the store at the end of the loop body. The second pass goes on
    // reading through it, so the loaded records must stay alive and unchanged after the folder
    // changes.
    const FolderRecord* records = c->loaded_records(folder);
    ASSERT_NE(records, nullptr);
    // Nothing was stored for this folder, so there are no records to hand out and the result is
    // null.
    EXPECT_EQ(c->loaded_records(tree.path("other")), nullptr);
    std::string out;
    // The callback gets a view of the summary and its result becomes the result of test_loaded.
    // The text is copied out so that it can be compared after the call.
    const auto keep = [&out](std::string_view summary) {
        out.assign(summary);
        return true;
    };
    // The first pass sees the records as they came from the file; the store at its end makes the
    // second pass run on a changed folder.
    for (const bool after_change : {false, true}) {
        SCOPED_TRACE(after_change ? "after a change" : "as loaded");
        for (int i = 0; i < kRecords; ++i) {
            const std::string path = platform::join_path(folder, name_of(i));
            const std::string expected = "summary " + std::to_string(i);
            EXPECT_EQ(c->summary(path, id_of(i)), expected) << path;
            ASSERT_TRUE(TreeCaches::test_loaded(records, name_of(i), id_of(i), keep)) << path;
            EXPECT_EQ(out, expected);
            // The name is there but the identity is the next record's, so the callback must not
            // decide: `keep` would have returned true.
            EXPECT_FALSE(TreeCaches::test_loaded(records, name_of(i), id_of(i + 1), keep)) << path;
            EXPECT_FALSE(
                TreeCaches::test_loaded(records, name_of(i), id_of(i), [](std::string_view) { return false; }));
        }
        // "n1.txt" would need i = 679, beyond the 300 stored, and the numbers stop at 999, so
        // "n1000.txt" never arises. "c.txt" exists on disk but has no summary. "new.txt" is found
        // by path in the second pass, while the records loaded earlier still lack it.
        for (const std::string absent : {"n1.txt", "n1000.txt", "", "c.txt", "new.txt"}) {
            EXPECT_FALSE(TreeCaches::test_loaded(records, absent, id_of(0), keep)) << absent;
            EXPECT_EQ(c->summary(platform::join_path(folder, absent), id_of(0)),
                      after_change && absent == "new.txt" ? std::optional<std::string>("new") : std::nullopt)
                << absent;
        }
        c->store_summary(platform::join_path(folder, "new.txt"), id_of(0), "new", now_seconds());
        EXPECT_EQ(c->loaded_records(folder), nullptr);  // changed in this run
    }
}

TEST_F(TreeCacheTest, FileIdentityMovesWithEveryEditOfTheFile) {
    const std::string f = tree.path("a.txt");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
    struct Case {
        const char* name;
        std::function<void()> edit;
        bool same;
    };
    const Case cases[] =
        {
            {"nothing", [] {}, true},
            {"read", [&] { test::TempTree::read_file(f); }, true},
            {"appended", [&] { std::ofstream(f, std::ios::app) << "x"; }, false},
            {"rewritten, same size", [&] { write_bytes(f, "ALPHA"); }, false},
            {"touched with an old time", [&] { fs::last_write_time(f, old_time); }, false},
            {"replaced by a file of the same size and time",
             [&] {
        const auto time = fs::last_write_time(f);
        tree.write("twin.txt", test::TempTree::read_file(f));
        fs::last_write_time(tree.path("twin.txt"), time);
        fs::rename(tree.path("twin.txt"), f);
             },
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::last_write_time(f, old_time - std::chrono::hours(1));
        const auto before = file_identity(f);
        c.edit();
        const auto after = file_identity(f);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(*before == *after, c.same);
    }
    EXPECT_EQ(file_identity(tree.path("missing")), std::nullopt);
}

TEST_F(TreeCacheTest, DamagedOrForeignTreeFilesAreIgnored) {
    test::TempTree second{{{"z.txt", "z"}}};
    const std::string file = tree_file(cache_dir.root(), fs::canonical(tree.root()).string());
    struct Case {
        const char* name;
        std::function<void(std::string& bytes)> damage;
    };
    const Case cases[] =
        {
            {"a byte changed", [](std::string& b) { b[b.size() / 2] ^= 0x20; }},
            {"truncated", [](std::string& b) { b.resize(b.size() - 9); }},
            {"cut to half the header", [](std::string& b) { b.resize(10); }},
            {"an older version", [](std::string& b) { b[4] = 0; }},
            {"grown by a byte", [](std::string& b) { b.push_back('\0'); }},
            {"another root's file",
             [&](std::string& b) {
        auto c = caches(second.root());
        walk_output(second.root(), c->listings());
        c->save();
        b = test::TempTree::read_file(tree_file(cache_dir.root(), fs::canonical(second.root()).string()));
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cached_run(tree.root()).second, 0u);
        EXPECT_EQ(cached_run(tree.root()).second, kFolders);  // the file as saved is good
        std::string bytes = test::TempTree::read_file(file);
        c.damage(bytes);
        write_bytes(file, bytes);
        const auto [out, served] = cached_run(tree.root());
        EXPECT_EQ(served, 0u);
        EXPECT_EQ(out, walk_output(tree.root(), nullptr));
        fs::remove(file);
    }
}

// A file whose checksum was made to fit after a folder's record count was inflated: a count
// the bytes present cannot hold makes the whole file unusable, before anything is sized from it.
TEST_F(TreeCacheTest, ARecordCountTheFileCannotHoldMakesItUnusable) {
    const std::string c_txt = tree.path("sub/c.txt");
    const auto id = file_identity(c_txt);
    ASSERT_TRUE(id);
    {
        auto c = caches(tree.root());
        walk_output(tree.root(), c->listings());
        c->store_summary(c_txt, *id, "s", now_seconds() + 60);
        c->save();
    }
    TreeCaches::Tree saved;
    saved.canonical = fs::canonical(tree.root()).string();
    saved.file = tree_file(cache_dir.root(), saved.canonical);
    ASSERT_TRUE(load_tree(saved));
    const FolderRecord& sub = saved.folders.at("sub");
    ASSERT_EQ(sub.stored_count, 1u);
    const std::string record(sub.stored_records);
    const std::string good = test::TempTree::read_file(saved.file);
    for (const std::uint32_t count : {0xFFFFFFFFu, 0x80000000u, 2u}) {
        SCOPED_TRACE(count);
        TreeCaches::Tree inflated;
        inflated.canonical = saved.canonical;
        inflated.folders["sub"] = FolderRecord{};
        FolderRecord& f = inflated.folders.at("sub");
        f.parsed = false;
        f.stored_count = count;
        f.stored_records = record;
        std::string bytes;
        ASSERT_TRUE(write_tree(inflated, kNoLimit, [&bytes](std::string_view block) {
            bytes.append(block);
            return true;
        }));
        write_bytes(saved.file, bytes);
        auto c = caches(tree.root());
        ASSERT_FALSE(c->loaded());  // before any look-up: an inflated count would size it
        EXPECT_EQ(c->loaded_records(tree.path("sub")), nullptr);
        EXPECT_EQ(c->summary(c_txt, *id), std::nullopt);
        EXPECT_EQ(walk_output(tree.root(), c->listings()), walk_output(tree.root(), nullptr));
        EXPECT_EQ(c->listings_served(), 0u);
    }
    write_bytes(saved.file, good);  // the same file with its true count is used
    auto c = caches(tree.root());
    EXPECT_TRUE(c->loaded());
    EXPECT_EQ(c->summary(c_txt, *id), "s");
}

// A tree file of several MiB is summed in parts; a change in any part still makes it ignored.
TEST_F(TreeCacheTest, ALargeTreeFileWithAByteChangedAnywhereIsIgnored) {
    const std::string file = tree_file(cache_dir.root(), fs::canonical(tree.root()).string());
    const std::string c_txt = tree.path("sub/c.txt");
    for (const double at : {-1.0, 0.01, 0.3, 0.5, 0.7, 0.99}) {
        SCOPED_TRACE(at);
        {
            auto c = caches(tree.root());
            walk_output(tree.root(), c->listings());
            platform::FileInfo info;
            const auto id = file_identity(c_txt, &info);
            ASSERT_TRUE(id);
            std::string summary(3 << 20, 's');
            for (std::size_t i = 0; i < summary.size(); i += 4096) summary[i] = static_cast<char>(i >> 12);
            c->store_summary(c_txt, *id, summary, now_seconds() + 60, info);
            c->save();
        }
        std::string bytes = test::TempTree::read_file(file);
        ASSERT_GT(bytes.size(), 3u << 20);
        if (at >= 0) bytes[static_cast<std::size_t>(at * static_cast<double>(bytes.size()))] ^= 0x01;
        write_bytes(file, bytes);
        const auto [out, served] = cached_run(tree.root());
        EXPECT_EQ(served, at < 0 ? kFolders : 0u);
        EXPECT_EQ(out, walk_output(tree.root(), nullptr));
        fs::remove(file);
    }
}

TEST_F(TreeCacheTest, ChangedFoldersAreListedAfreshAndTheRestServed) {
    struct Case {
        const char* name;
        std::function<void(const test::TempTree&)> edit;
        std::size_t changed;  // folders whose listing the edit changes, new ones included
    };
    const Case cases[] =
        {
            {"file added", [](const test::TempTree& t) { t.write("sub/new.txt", "n"); }, 1},
            {"file removed", [](const test::TempTree& t) { fs::remove(t.path("sub/c.txt")); }, 1},
            {"file renamed", [](const test::TempTree& t) { fs::rename(t.path("sub/c.txt"), t.path("sub/C2.txt")); }, 1},
            {"file replaced by a folder",
             [](const test::TempTree& t) {
        fs::remove(t.path("other/e.txt"));
        t.write("other/e.txt/inner.txt", "i");
             },
             2},
            {"folder removed with its subfolder", [](const test::TempTree& t) { fs::remove_all(t.path("sub")); }, 1},
            {"folder moved into another",
             [](const test::TempTree& t) { fs::rename(t.path("sub/deep"), t.path("other/deep")); }, 3},
            {"file content changed only", [](const test::TempTree& t) { t.write("sub/c.txt", "longer now"); }, 0},
    };
    for (bool follow : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (follow ? ", links followed" : ""));
            // A new tree for each case keeps the edits from adding up, and its first run finds
            // nothing to serve.
            test::TempTree t{
                {{"a.txt", "alpha"}, {"sub/c.txt", "gamma"}, {"sub/deep/d.txt", "delta"}, {"other/e.txt", "eps"}}};
            age_folders(t.root());
            WalkRules rules;
            rules.follow_links = follow;
            const auto [first, stored] = cached_run(t.root(), rules);
            ASSERT_EQ(stored, 0u);
            ASSERT_EQ(first, walk_output(t.root(), nullptr, rules));
            c.edit(t);
            // Taken after the edit and without the cache, so it is what the disk holds now.
            const auto expected = walk_output(t.root(), nullptr, rules);
            const std::size_t folders =
                std::count_if(expected.begin(), expected.end(), [](const std::string& s) { return s[0] == 'D'; });
            const auto [out, served] = cached_run(t.root(), rules);
            EXPECT_EQ(out, expected);
            // With a file replaced by a folder there are five folders afterwards; `other` and the
            // new `e.txt` are listed afresh, so three are served. A moved folder counts as changed
            // too, since nothing was saved under its new path.
            EXPECT_EQ(served, folders - c.changed);
            EXPECT_EQ(cached_run(t.root(), rules).second, folders);  // and all of it next time
        }
    }
}

TEST_F(TreeCacheTest, FoldersWithLinksAreAlwaysListed) {
    // The link's folder stays as it is while what the link leads to turns from a folder into a
    // file: only a fresh listing sees it become a file.
    fs::create_directory(tree.path("targets"));
    fs::create_directory(tree.path("targets/t"));
    fs::create_directory(tree.path("links"));
    fs::create_directory_symlink(tree.path("targets/t"), tree.path("links/ln"));
    age_folders(tree.root());
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "links followed" : "links not followed");
        WalkRules rules;
        rules.follow_links = follow;
        // The first pass leaves a file at the link's target. It is turned back into a folder so
        // that the second pass starts from the same state.
        if (fs::is_regular_file(tree.path("targets/t"))) {
            fs::remove(tree.path("targets/t"));
            fs::create_directory(tree.path("targets/t"));
        }
        ASSERT_EQ(cached_run(tree.root(), rules).first, walk_output(tree.root(), nullptr, rules));
        fs::remove(tree.path("targets/t"));
        tree.write("targets/t", "now a file");
        const auto [out, served] = cached_run(tree.root(), rules);
        EXPECT_EQ(out, walk_output(tree.root(), nullptr, rules));
        // The link must now appear as a file, once. A listing kept from the earlier run would
        // still have it as a folder.
        EXPECT_EQ(std::count(out.begin(), out.end(), "F " + tree.path("links/ln")), 1);
    }
}

TEST_F(TreeCacheTest, FolderThatCannotBeOpenedIsReportedThoughItsListingIsKept) {
    // Root opens folders whatever their permission bits: the walks go as a plain user.
    if (::geteuid() == 0) {
        // The runs save their tree files as the plain user, who needs to own the cache folder to
        // write there.
        ASSERT_EQ(::chown(cache_dir.root().c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    }
    test::run_unprivileged(tree.root(), [&] {
        // Fills the cache while every folder can still be opened, so a listing of `sub` exists
        // when its permissions go.
        cached_run(tree.root());
        fs::permissions(tree.path("sub"), fs::perms::none);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "with the cache" : "without");
            auto c = caches(tree.root());
            std::vector<std::string> unlisted;
            StopFlag stop;
            WalkRules rules;
            rules.listings = run == 0 ? c->listings() : nullptr;
            Walker(rules).walk(
                tree.root(), stop,
                [](const std::string&, const platform::FolderListing&, const platform::FolderHandle&) {}, {},
                [&](const std::string& folder, platform::ListFailure why) {
                unlisted.push_back(folder + (why == platform::ListFailure::kDenied ? ": denied" : ": other"));
                });
            // Both runs must report the same refusal: a kept listing doesn't stand in for the
            // right to open the folder.
            EXPECT_EQ(unlisted, std::vector<std::string>{tree.path("sub") + ": denied"});
            EXPECT_EQ(c->listings_served(), run == 0 ? kFolders - 2 : 0u);  // all but sub and sub/deep
        }
        // Gives the owner access again, so the folder can be entered when the temporary tree is
        // removed.
        fs::permissions(tree.path("sub"), fs::perms::owner_all);
    });
}

TEST_F(TreeCacheTest, JustChangedFoldersAndFilesAreNotRemembered) {
    // Made just now: a change in the same tick of the clock would not move their times.
    test::TempTree fresh{{{"f.txt", "f"}, {"sub/g.txt", "g"}}};
    const std::string f_txt = fresh.path("f.txt");
    const auto id = file_identity(f_txt);
    ASSERT_TRUE(id);
    // The tick of the clock alone: the writeback delay, far longer, has a test of its own.
    {
        TreeCaches c(cache_dir.root(), kNoLimit, {fresh.root()});
        c.writeback_seconds = 0;
        walk_output(fresh.root(), c.listings());
        c.store_summary(f_txt, *id, "racy", now_seconds());
        c.save();
    }
    TreeCaches c(cache_dir.root(), kNoLimit, {fresh.root()});
    c.writeback_seconds = 0;
    walk_output(fresh.root(), c.listings());
    EXPECT_EQ(c.listings_served(), 0u);
    EXPECT_EQ(c.summary(f_txt, *id), std::nullopt);
    // The same summary from a read that began well after the file's last change is kept.
    c.store_summary(f_txt, *id, "settled", now_seconds() + 3);
    EXPECT_EQ(c.summary(f_txt, *id), "settled");
}

// A write through a shared memory map moves the file's times only at the first write into a
// page that has been written back: until the page is written back again, later writes change
// nothing a stamp holds. A file changed that recently is read, never summarised.
TEST_F(TreeCacheTest, FilesChangedWithinTheWritebackDelayAreNotSummarised) {
    const double lag = platform::stamp_lag_seconds();
    ASSERT_GE(lag, 30.0);
    struct Case {
        const char* name;
        double mtime_age, ctime_age;  // seconds before the read
        bool kept;
    };
    const Case cases[] = {
        {"changed 10 s ago", 10, 10, false},
        {"changed just within the delay", lag - 1, lag - 1, false},
        {"times set back after a recent change", lag + 60, 10, false},
        {"changed before the delay", lag + 1, lag + 1, true},
    };
    TreeCaches c(cache_dir.root(), kNoLimit, {tree.root()});  // the run's own windows
    const double read_at = now_seconds();
    const auto ns = [&](double age) { return static_cast<std::int64_t>((read_at - age) * 1e9); };
    std::uint64_t node = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = tree.path(std::string("sub/") + k.name);
        const FileIdentity id{1, node++, 5, ns(k.mtime_age), ns(k.ctime_age)};
        c.store_summary(path, id, "summary", read_at);
        EXPECT_EQ(c.summary(path, id).has_value(), k.kept);
    }
}

TEST_F(TreeCacheTest, RecordsOfFoldersNotVisitedAreKept) {
    cached_run(tree.root());
    WalkRules shallow;
    // Only the root is visited under these rules, so one listing is served at most. The other four
    // folders are in the cache but play no part in this walk.
    shallow.max_depth = 0;
    shallow.leave_out = [](std::string_view name, std::string_view) { return name == "other"; };
    EXPECT_EQ(cached_run(tree.root(), shallow).second, 1u);
    tree.write("a2.txt", "changes the root only");
    // The new file moves the root's time, so the only folder visited is listed afresh, and that
    // listing is saved.
    EXPECT_EQ(cached_run(tree.root(), shallow).second, 0u);
    const auto [out, served] = cached_run(tree.root());
    EXPECT_EQ(out, walk_output(tree.root(), nullptr));
    // The root comes from the narrowed run and the other four from the first one. As the output is
    // complete, the root's saved listing must include `other`, although the rules left it out of
    // that walk.
    EXPECT_EQ(served, kFolders);
}

TEST_F(TreeCacheTest, SeveralRootsInOneWalkerKeepATreeEach) {
    test::TempTree second{{{"x/y.txt", "y"}, {"z.txt", "z"}}};
    age_folders(second.root());
    const std::vector<std::string> roots{tree.root(), second.root()};
    const auto walk_both = [&](ListingCache* listings) {
        WalkRules rules;
        rules.listings = listings;
        Walker walker(rules);
        std::vector<std::string> out;
        StopFlag stop;
        for (const std::string& root : roots)
            walker.walk(
                root, stop,
                [&](const std::string& folder, const platform::FolderListing& l, const platform::FolderHandle&) {
                for (std::size_t i = 0; i < l.files.size(); ++i) out.push_back(platform::join_path(folder, l.files[i]));
                });
        return out;
    };
    const std::string y_txt = second.path("x/y.txt");
    const auto id = file_identity(y_txt);
    ASSERT_TRUE(id);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        TreeCaches c(cache_dir.root(), kNoLimit, roots);
        c.racy_seconds = c.writeback_seconds = -60;
        EXPECT_EQ(walk_both(c.listings()), walk_both(nullptr));
        EXPECT_EQ(c.listings_served(), run == 0 ? 0u : kFolders + 2);
        EXPECT_EQ(c.summary(y_txt, *id), run == 0 ? std::nullopt : std::optional<std::string>("y's"));
        c.store_summary(y_txt, *id, "y's", now_seconds() + 60);
        c.save();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir.root()), fs::directory_iterator()), 2);
}

TEST_F(TreeCacheTest, SaveTrimsToTheLimitOldestFirstAndSkipsATreeTooLargeAlone) {
    test::TempTree r1{{{"1.txt", ""}}}, r2{{{"2.txt", ""}}}, r3{{{"3.txt", ""}}};
    const auto file_of = [&](const test::TempTree& r) {
        return tree_file(cache_dir.root(), fs::canonical(r.root()).string());
    };
    // Becomes the larger of the first two tree files. The third tree has the same shape, so its
    // file is of about the same size, and the limits below are built from this number.
    std::uint64_t one = 0;
    for (const test::TempTree* r : {&r1, &r2}) {
        cached_run(r->root());
        one = std::max<std::uint64_t>(one, fs::file_size(file_of(*r)));
    }
    // The modification times of the tree files set the order of trimming, so r1, two hours back,
    // must go before r2.
    fs::last_write_time(file_of(r2), fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(file_of(r1), fs::file_time_type::clock::now() - std::chrono::hours(2));
    {
        // Room for two files and a few bytes more, so saving a third tree makes exactly one old
        // file go.
        TreeCaches c(cache_dir.root(), 2 * one + 8, {r3.root()});
        c.racy_seconds = -60;
        walk_output(r3.root(), c.listings());
        c.save();
    }
    EXPECT_FALSE(fs::exists(file_of(r1)));
    EXPECT_TRUE(fs::exists(file_of(r2)));
    EXPECT_TRUE(fs::exists(file_of(r3)));
    // Removed so that the check at the end shows whether the next save wrote the file, not whether
    // an earlier one survived.
    fs::remove(file_of(r3));
    {
        // Half of one file's size: the tree can't fit even with everything else removed, so it
        // must not be written at all.
        TreeCaches c(cache_dir.root(), one / 2, {r3.root()});
        c.racy_seconds = -60;
        walk_output(r3.root(), c.listings());
        c.save();
    }
    EXPECT_FALSE(fs::exists(file_of(r3)));
}

// Only the cache's own files, by the exact names it gives them, are counted, trimmed and cleared:
// a user's file whose name merely looks like one stays, whatever the limit.
TEST_F(TreeCacheTest, OnlyTheCachesOwnFilesAreCountedTrimmedAndCleared) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {"0123456789abcdef.qmtc", true},
        {"0123456789abcdef.qmtc.part-8279431184136452", true},
        {"notes.qmtc.part.txt", false},
        {"my.qmtc.partial", false},
        {"backup.qmtc", false},
        {"0123456789ABCDEF.qmtc", false},
        {"0123456789abcdef.qmtc.part-", false},
        {"0123456789abcdef.qmtc.part-12x", false},
        {"0123456789abcdef.qmtc.bak", false},
        {"x0123456789abcdef.qmtc", false},
    };
    const auto fill = [&] {
        for (const Case& k : cases) write_bytes(cache_dir.path(k.name), "0123456789");
    };
    const auto gone = [&] {
        std::vector<std::string> out;
        for (const Case& k : cases)
            if (!fs::exists(cache_dir.path(k.name))) out.push_back(k.name);
        return out;
    };
    std::vector<std::string> ours;
    for (const Case& k : cases)
        if (k.ours) ours.push_back(k.name);
    fill();
    EXPECT_EQ(cache_usage(cache_dir.root()), 10u);  // the unfinished file is not counted
    trim_cache(cache_dir.root(), 0, "");
    EXPECT_EQ(gone(), std::vector<std::string>{"0123456789abcdef.qmtc"});
    fill();
    EXPECT_TRUE(clear_cache(cache_dir.root()));
    EXPECT_EQ(gone(), ours);
}

// The cache folder and its files are its user's alone: a folder the cache makes, and every tree
// file it writes or uses, whatever mode an earlier version left it with.
TEST_F(TreeCacheTest, TheCacheFolderAndItsFilesArePrivateToTheirOwner) {
    const auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    const std::string folder = cache_dir.path("made/by/the cache");
    const std::string file = tree_file(folder, fs::canonical(tree.root()).string());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TreeCaches c(folder, kNoLimit, {tree.root()});
        c.racy_seconds = -60;
        walk_output(tree.root(), c.listings());
        c.save();
        // Made private; once there, a folder is the user's to set as they like.
        EXPECT_EQ(mode(cache_dir.path("made")), run == 0 ? 0700u : 0755u);
        EXPECT_EQ(mode(folder), 0700u);
        // Written anew in the first and the last run, kept as it was (but used) in the second.
        EXPECT_EQ(mode(file), 0600u);
        // As an earlier version left them.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(cache_dir.path("made").c_str(), 0755), 0);
        if (run == 1) tree.write("new.txt", "changes the root's listing");
    }
}

TEST_F(TreeCacheTest, TwoProcessesSavingAtOnceNeverLeaveAHalfFile) {
    // A good tree file is in place before the writers start, so every load below has a complete
    // file to find, however early it comes.
    cached_run(tree.root());
    const std::string c_txt = tree.path("sub/c.txt");
    const auto id = file_identity(c_txt);
    ASSERT_TRUE(id);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child ends with _exit, so it never goes on with the rest of the test and doesn't run
        // the destructors that remove the shared temporary folders.
        if (pid == 0) {
            for (int i = 0; i < 40; ++i) {
                auto c = caches(tree.root());
                walk_output(tree.root(), c->listings());
                // A summary of its own each time, of some size, so that every save writes.
                c->store_summary(c_txt, *id, std::string(20000 + i * 100 + w, char('a' + w)), now_seconds() + 60);
                c->save();
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    int loads = 0, whole = 0;
    for (bool running = true; running; ++loads) {
        auto c = caches(tree.root());
        walk_output(tree.root(), c->listings());
        // A load that met a half-written file would serve nothing, so it would count in `loads`
        // but not here.
        whole += c->listings_served() == kFolders;
        running = false;
        // Polls without blocking, so loading goes on while the writers work. The reference
        // matters: a child that has been collected is set to 0 and not waited for again.
        for (pid_t& pid : writers) {
            if (pid == 0) continue;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
            } else {
                running = true;
            }
        }
    }
    // Equal only if each load, at whatever moment of a save it came, found a complete tree file.
    EXPECT_EQ(whole, loads);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(cache_dir.root())) left.push_back(e.path().filename().string());
    // Only the tree file itself may remain; a leftover from a save in progress would show up as a
    // second entry.
    EXPECT_EQ(left.size(), 1u) << left.front();
    auto c = caches(tree.root());
    const auto summary = c->summary(c_txt, *id);
    ASSERT_TRUE(summary);
    // One writer's summary whole: its letter throughout, and the size that writer gave it.
    ASSERT_FALSE(summary->empty());
    // Sizes are 20000 + 100 i + w, so the last two digits name the writer: 20301 is the fourth
    // summary of writer 1, whose letter is 'b', and 'b' - 'a' is 1.
    EXPECT_EQ(summary->size() % 100, static_cast<std::size_t>(summary->front() - 'a'));
    EXPECT_EQ(std::count(summary->begin(), summary->end(), summary->front()), std::ssize(*summary));
}

}  // namespace
}  // namespace qm::cache

// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "engine/archive/member_names.h"
#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "platform/file_copy.h"
#include "tests/support/copy_names.h"
#include "tests/support/run_harness.h"
#include "tests/support/run_parts.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using qm::ResultMessage;
using qm::SearchConfig;
using qm::SearchEngine;

namespace {

// `text` has `shape`'s length, a digit wherever `shape` has 'd' and the same character elsewhere.
bool fits_shape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// A clash name: at least 13 digits (milliseconds), "_", optionally more digits and "_", then `name`.
bool is_clash_name(const std::string& text, const std::string& name) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < 13 || i >= text.size() || text[i] != '_') return false;
    std::string rest = text.substr(i + 1);
    if (rest == name) return true;
    std::size_t j = 0;
    while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') ++j;
    return j > 0 && j < rest.size() && rest[j] == '_' && rest.substr(j + 1) == name;
}

constexpr std::size_t kMiB = 1048576;

struct Progress {
    std::string name;
    double percent;
    bool operator==(const Progress&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Progress& p) { return os << "{" << p.name << "," << p.percent << "}"; }

// A run that copies into `folder`.
SearchConfig copying_to(const std::string& folder) {
    SearchConfig cfg;
    cfg.do_copy = true;
    cfg.target_copy_path = folder;
    return cfg;
}

class CopyTest : public ::testing::Test {
protected:
    CopyTest() { fs::create_directories(dest()); }

    std::string dest() const { return tree.path("out/run"); }

    std::vector<Progress> progress() {
        std::vector<Progress> out;
        while (auto m = run.queue.try_pop()) {
            EXPECT_EQ(m->kind, ResultMessage::Kind::Progress);
            out.push_back({m->text, m->value});
        }
        return out;
    }

    // Names in the copy folder, sorted; temporary files would show up here too.
    std::vector<std::string> dest_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dest())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    qm::test::TempTree tree;
    qm::test::RunParts run{copying_to(tree.path("out"))};
    qm::copy::Copier copier{run.context};
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return s;
}

}  // namespace

TEST_F(CopyTest, CopiesWholeFileWithProgressAtEveryFiveMiB) {
    const double five = 5.0 * kMiB;
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<Progress> expected;
    } cases[] = {
        {"empty", 0, {{"", 0}}},
        {"small", 1000, {{"", 0}}},
        {"exactly 5 MiB", 5 * kMiB, {{"", 0}}},
        {"5 MiB and one byte", 5 * kMiB + 1, {{"f.bin", five / (five + 1) * 100}, {"", 0}}},
        {"exactly 10 MiB", 10 * kMiB, {{"f.bin", 50}, {"f.bin", 100}, {"", 0}}},
    };
    std::int64_t bytes = 0;
    int copied = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest());
        fs::create_directories(dest());
        std::string data = pattern(c.size);
        tree.write("src/f.bin", data);
        copier.copy_file(tree.path("src/f.bin"), "f.bin", dest());
        EXPECT_EQ(progress(), c.expected);
        EXPECT_EQ(dest_names(), std::vector<std::string>{"f.bin"});
        EXPECT_TRUE(qm::test::TempTree::read_file(dest() + "/f.bin") == data);
        bytes += static_cast<std::int64_t>(c.size);
        EXPECT_EQ(run.stats.copy_bytes.load(), bytes);
        EXPECT_EQ(run.stats.copied.load(), ++copied);
    }
}

TEST_F(CopyTest, ClashingNamesGetMillisecondNamesAndNothingIsReplaced) {
    tree.write("a/report.pdf", "first");
    tree.write("b/report.pdf", "second");
    tree.write("c/report.pdf", "third");
    copier.copy_file(tree.path("a/report.pdf"), "report.pdf", dest());
    copier.copy_file(tree.path("b/report.pdf"), "report.pdf", dest());
    copier.copy_file(tree.path("c/report.pdf"), "report.pdf", dest());

    auto names = dest_names();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& n : names) {
        if (n != "report.pdf") {
            EXPECT_TRUE(is_clash_name(n, "report.pdf")) << n;
        }
        contents.push_back(qm::test::TempTree::read_file(dest() + "/" + n));
    }
    EXPECT_EQ(qm::test::TempTree::read_file(dest() + "/report.pdf"), "first");
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(run.stats.copied.load(), 3);
}

// Names as long as the file system allows clash: the millisecond prefix must not push the copy
// past 255 bytes. The stem is shortened, the extension kept and no character cut in two (the
// stems put 2-, 3- and 4-byte characters across every place a cut can fall).
TEST_F(CopyTest, ClashingLongNamesAreShortenedAndEveryCopyKept) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string stem, extension;
    } cases[] = {
        {"246 characters and .txt", std::string(246, 'n'), ".txt"},
        {"two-byte characters", repeat("\xC3\xA9", 123), ".txt"},
        {"three-byte characters", repeat("\xE2\x82\xAC", 82), ".txt"},
        {"four-byte characters", repeat("\xF0\x9F\x98\x80", 61) + "ab", ".txt"},
        {"no extension", std::string(255, 'x'), ""},
    };
    int copied = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest());
        fs::create_directories(dest());
        const std::string name = c.stem + c.extension;
        ASSERT_LE(name.size(), 255u);
        std::vector<std::string> contents = {"first", "second", "third"};
        for (const auto& text : contents) tree.write("src-" + text + "/" + name, text);
        for (const auto& text : contents) copier.copy_file(tree.path("src-" + text + "/" + name), name, dest());
        copied += 3;
        EXPECT_EQ(run.stats.copied.load(), copied);
        EXPECT_TRUE(run.log().empty());

        std::vector<std::string> copies;
        for (const auto& n : dest_names()) {
            SCOPED_TRACE(n);
            copies.push_back(qm::test::TempTree::read_file(dest() + "/" + n));
            EXPECT_LE(n.size(), 255u);
            EXPECT_EQ(qm::archive::utf8_or_replacement(n), n);
            const std::string shortened = qm::test::source_name(n);
            if (n == name) continue;
            EXPECT_NE(shortened, n) << "no millisecond prefix";
            ASSERT_TRUE(shortened.ends_with(c.extension));
            const std::string kept_stem = shortened.substr(0, shortened.size() - c.extension.size());
            EXPECT_FALSE(kept_stem.empty());
            EXPECT_TRUE(c.stem.starts_with(kept_stem));
        }
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, (std::vector<std::string>{"first", "second", "third"}));
    }
}

TEST_F(CopyTest, FileAlreadyInCopyFolderIsNotCopiedAgainButDeeperOnesAre) {
    tree.write("out/run/x.txt", "x");
    tree.write("out/run/sub/y.txt", "y");
    copier.copy_file(dest() + "/x.txt", "x.txt", dest());
    EXPECT_EQ(run.stats.copied.load(), 0);
    EXPECT_TRUE(progress().empty());
    // The comparison is textual: another spelling of the same folder copies again.
    copier.copy_file(dest() + "//x.txt", "x.txt", dest());
    copier.copy_file(dest() + "/sub/y.txt", "y.txt", dest());
    EXPECT_EQ(run.stats.copied.load(), 2);
    EXPECT_EQ(dest_names().size(), 4u);  // x.txt, its millisecond copy, sub, y.txt
}

TEST_F(CopyTest, ConcurrentCopiesOfOneNameEachGetTheirOwnFile) {
    constexpr int kThreads = 16;
    for (int i = 0; i < kThreads; ++i)
        tree.write("src" + std::to_string(i) + "/same.txt", "content " + std::to_string(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i] { copier.copy_file(tree.path("src" + std::to_string(i) + "/same.txt"), "same.txt", dest()); });
    for (auto& t : threads) t.join();

    std::vector<std::string> contents;
    for (const auto& n : dest_names()) contents.push_back(qm::test::TempTree::read_file(dest() + "/" + n));
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back("content " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
    EXPECT_EQ(run.stats.copied.load(), kThreads);
}

// Permission bits come over as they are, except setuid, setgid and sticky: a copy is a new
// file of whoever runs the search and must not run with its source owner's rights.
TEST_F(CopyTest, CarriesTimesAndPermissionBitsOverButNoSpecialBits) {
    struct Case {
        const char* name;
        mode_t source, expected;
    } cases[] = {
        {"read only", 0440, 0440},
        {"setuid", 04755, 0755},
        {"setgid", 02750, 0750},
        {"sticky, all bits", 07777, 0777},
    };
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    int copied = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".txt";
        tree.write("src/" + name, "some content");
        fs::last_write_time(tree.path("src/" + name), when);
        ASSERT_EQ(::chmod(tree.path("src/" + name).c_str(), c.source), 0);
        copier.copy_file(tree.path("src/" + name), name, dest());
        struct stat s {
        }, d{};
        ASSERT_EQ(::stat(tree.path("src/" + name).c_str(), &s), 0);
        ASSERT_EQ(::stat((dest() + "/" + name).c_str(), &d), 0);
        EXPECT_EQ(s.st_mode & 07777, c.source);  // the source keeps its bits
        EXPECT_EQ(d.st_mode & 07777, c.expected);
        EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
        EXPECT_EQ(d.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
        EXPECT_EQ(run.stats.copied.load(), ++copied);
    }
}

// A source that is no regular file is not copied and that is no failure; a file that vanished
// or cannot be read is a failed copy and says so. /proc/self/mem is a regular file whose first
// page is never mapped: its read fails whoever runs the test, root included.
TEST_F(CopyTest, FailedSourcesAreLoggedAndNonRegularOnesSkippedSilently) {
    ASSERT_EQ(::mkfifo(tree.path("pipe.txt").c_str(), 0600), 0);
    tree.write("dir.txt/inner", "x");
    struct Case {
        std::string path;
        std::vector<std::string> log;
    } cases[] = {
        {tree.path("pipe.txt"), {}},  // a pipe must not block
        {tree.path("dir.txt"), {}},
        {tree.path("missing.txt"), {"Err Copy: " + tree.path("missing.txt") + ": No such file or directory"}},
        {"/proc/self/mem", {"Err Copy: /proc/self/mem: Input/output error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        run.clear_log();
        copier.copy_file(c.path, fs::path(c.path).filename().string(), dest());
        EXPECT_EQ(run.log(), c.log);
        EXPECT_TRUE(dest_names().empty());
        EXPECT_TRUE(progress().empty());
        EXPECT_EQ(run.stats.copied.load(), 0);
    }
}

TEST_F(CopyTest, StopBeforeCopyLeavesNothingAndCountsNothing) {
    tree.write("src/a.txt", "abc");
    run.stop.set();
    copier.copy_file(tree.path("src/a.txt"), "a.txt", dest());
    EXPECT_TRUE(dest_names().empty());
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(run.stats.copied.load(), 0);
    EXPECT_EQ(run.stats.copy_bytes.load(), 0);
}

TEST_F(CopyTest, StopDuringCopyAbandonsWithinABlockAndRemovesThePartialFile) {
    const std::uintmax_t size = 512 * kMiB;  // sparse: cheap to make and to read
    tree.write("src/big.bin", "");
    fs::resize_file(tree.path("src/big.bin"), size);
    // A copy being written has no name at all: a process killed at any moment (a second
    // Ctrl-C) leaves nothing behind.
    std::vector<std::string> while_copying;
    std::thread stopper([&] {
        while (run.stats.copy_bytes.load() == 0) std::this_thread::yield();
        while_copying = dest_names();
        run.stop.set();
    });
    copier.copy_file(tree.path("src/big.bin"), "big.bin", dest());
    stopper.join();
    EXPECT_EQ(while_copying, std::vector<std::string>{});
    EXPECT_TRUE(run.log().empty());  // a stop is no failure
    EXPECT_EQ(run.stats.copied.load(), 0);
    auto bytes = static_cast<std::uintmax_t>(run.stats.copy_bytes.load());
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, size);
    EXPECT_EQ(bytes % kMiB, 0u);
    EXPECT_TRUE(dest_names().empty());
    for (const auto& p : progress()) EXPECT_FALSE(p.name.empty());  // no closing message
}

TEST_F(CopyTest, CopyFolderIsCreatedWithParentsAndFailureIsDescribed) {
    std::string folder = copier.create_copy_folder();
    EXPECT_EQ(fs::path(folder).parent_path().string(), tree.path("out"));
    EXPECT_TRUE(fits_shape(fs::path(folder).filename().string(), "dddd-dd-dd_dd-dd-dd")) << fs::path(folder).filename();
    EXPECT_TRUE(fs::is_directory(folder));

    tree.write("blocker", "a file where a folder should be");
    qm::test::RunParts blocked(copying_to(tree.path("blocker/deeper")));
    try {
        qm::copy::Copier(blocked.context).create_copy_folder();
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

// Without a file name for the copy being written (file systems that refuse unnamed files), its
// temporary name is removed on the way out of a process ended at once; a finished copy stays.
TEST_F(CopyTest, UnfinishedCopiesUnderTemporaryNamesAreRemovedOnTheWayOut) {
    using qm::copy::PendingCopy;
    auto kept = PendingCopy::create(dest(), PendingCopy::Naming::TemporaryName);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->write("done", 4));
    ASSERT_TRUE(kept->commit("kept.txt", 0));
    auto unfinished = PendingCopy::create(dest(), PendingCopy::Naming::TemporaryName);
    ASSERT_TRUE(unfinished);
    ASSERT_TRUE(unfinished->write("part", 4));
    EXPECT_EQ(dest_names().size(), 2u);
    qm::copy::remove_unfinished_copies();
    EXPECT_EQ(dest_names(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(qm::test::TempTree::read_file(dest() + "/kept.txt"), "done");
}

TEST_F(CopyTest, CopySpeedText) {
    EXPECT_EQ(copier.speed_text(), "0.0 MB/s");  // no start time yet
    // The run reads the test clock, so the elapsed times below are exact.
    const double now = qm::test::kTestClock;
    run.stats.start_time = now;
    run.stats.copy_bytes = 50 * kMiB;
    EXPECT_EQ(copier.speed_text(), "0.0 MB/s");  // within the first 0.1 s
    run.stats.start_time = now - 3.0;
    EXPECT_EQ(copier.speed_text(), "16.7 MB/s");
    run.stats.start_time = now - 2.0;
    run.stats.copy_bytes = 10 * kMiB;
    EXPECT_EQ(copier.speed_text(), "5.0 MB/s");
}

// The copy folder inside the searched tree: copies met by the walk are reported but never
// copied again, and the folder ends with exactly one complete copy of each file.
TEST(CopyRun, CopyFolderInsideTheSearchedTree) {
    qm::test::TempTree tree({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/deeper/c.txt", "gamma"}});
    SearchConfig cfg;
    cfg.search_path = tree.root();
    cfg.do_copy = true;
    cfg.target_copy_path = tree.path("zz-copies");
    cfg.sound_enabled = false;
    EXPECT_EQ(qm::test::run_engine(cfg).copied, 3);
    std::map<std::string, std::string> copies;
    for (const auto& e : fs::recursive_directory_iterator(tree.path("zz-copies"))) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        copies[e.path().filename().string()] = ss.str();
    }
    EXPECT_EQ(copies, (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}));
}

// The run's copy folder is always a new folder: when its stamped name is taken (by the folder of
// a run in the same second, a file, or a link to a folder elsewhere or to nowhere) the next free
// "_2", "_3"... is made, and nothing ever goes where a link points.
TEST(CopyRun, CopyFolderIsAlwaysNewAndNeverReachedThroughALink) {
    qm::test::TempTree tree({{"src/a.txt", "alpha"}, {"elsewhere/", ""}});
    const double now = 1700000000.5;
    const std::time_t whole = static_cast<std::time_t>(now);
    std::tm local{};
    char stamp_text[32];
    std::strftime(stamp_text, sizeof stamp_text, "%Y-%m-%d_%H-%M-%S", localtime_r(&whole, &local));
    const std::string stamp = stamp_text;
    auto run = [&](const std::string& out) {
        const SearchConfig cfg = qm::test::copy_run_config(tree.path("src"), out, {});
        return qm::test::run_engine(
                   cfg, {.before_run = [now](SearchEngine& engine) { engine.wall_clock = [now] { return now; }; }})
            .copied;
    };
    auto names_in = [](const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::is_directory(folder)) return names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> occupy;
    } cases[] = {
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"file", [](const std::string& p) { std::ofstream(p) << "x"; }},
        {"link to a folder elsewhere",
         [&](const std::string& p) { fs::create_directory_symlink(tree.path("elsewhere"), p); }},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(tree.path("elsewhere/none"), p); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = tree.path("out" + std::to_string(round++));
        fs::create_directories(out);
        c.occupy(out + "/" + stamp);
        EXPECT_EQ(run(out), 1);
        EXPECT_EQ(names_in(out), (std::vector<std::string>{stamp, stamp + "_2"}));
        EXPECT_EQ(names_in(out + "/" + stamp + "_2"), std::vector<std::string>{"a.txt"});
        EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
    }

    SCOPED_TRACE("three runs in the same second");
    const std::string out = tree.path("same-second");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(out), 1);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{stamp, stamp + "_2", stamp + "_3"}));
    for (const auto& n : names_in(out)) EXPECT_EQ(names_in(out + "/" + n), std::vector<std::string>{"a.txt"});
}

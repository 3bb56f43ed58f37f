// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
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

class CopyTest : public ::testing::Test {
protected:
    CopyTest() : queue(std::make_shared<qm::ResultQueue>()) {
        SearchConfig cfg;
        cfg.do_copy = true;
        cfg.target_copy_path = tree.path("out");
        engine = std::make_unique<SearchEngine>(cfg, nullptr, queue);
        fs::create_directories(dest());
    }

    std::string dest() const { return tree.path("out/run"); }

    std::vector<Progress> progress() {
        std::vector<Progress> out;
        while (auto m = queue->try_pop()) {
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

    static std::string read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    qm::test::TempTree tree;
    std::shared_ptr<qm::ResultQueue> queue;
    std::unique_ptr<SearchEngine> engine;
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
        engine->perform_copy_visual(tree.path("src/f.bin"), "f.bin", dest());
        EXPECT_EQ(progress(), c.expected);
        EXPECT_EQ(dest_names(), std::vector<std::string>{"f.bin"});
        EXPECT_TRUE(read_file(dest() + "/f.bin") == data);
        bytes += static_cast<std::int64_t>(c.size);
        EXPECT_EQ(engine->stats.copy_bytes.load(), bytes);
        EXPECT_EQ(engine->stats.copied.load(), ++copied);
    }
}

TEST_F(CopyTest, ClashingNamesGetMillisecondNamesAndNothingIsReplaced) {
    tree.write("a/report.pdf", "first");
    tree.write("b/report.pdf", "second");
    tree.write("c/report.pdf", "third");
    engine->perform_copy_visual(tree.path("a/report.pdf"), "report.pdf", dest());
    engine->perform_copy_visual(tree.path("b/report.pdf"), "report.pdf", dest());
    engine->perform_copy_visual(tree.path("c/report.pdf"), "report.pdf", dest());

    auto names = dest_names();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& n : names) {
        if (n != "report.pdf") {
            EXPECT_TRUE(is_clash_name(n, "report.pdf")) << n;
        }
        contents.push_back(read_file(dest() + "/" + n));
    }
    EXPECT_EQ(read_file(dest() + "/report.pdf"), "first");
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(engine->stats.copied.load(), 3);
}

TEST_F(CopyTest, FileAlreadyInCopyFolderIsNotCopiedAgainButDeeperOnesAre) {
    tree.write("out/run/x.txt", "x");
    tree.write("out/run/sub/y.txt", "y");
    engine->perform_copy_visual(dest() + "/x.txt", "x.txt", dest());
    EXPECT_EQ(engine->stats.copied.load(), 0);
    EXPECT_TRUE(progress().empty());
    // The comparison is textual: another spelling of the same folder copies again.
    engine->perform_copy_visual(dest() + "//x.txt", "x.txt", dest());
    engine->perform_copy_visual(dest() + "/sub/y.txt", "y.txt", dest());
    EXPECT_EQ(engine->stats.copied.load(), 2);
    EXPECT_EQ(dest_names().size(), 4u);  // x.txt, its millisecond copy, sub, y.txt
}

TEST_F(CopyTest, ConcurrentCopiesOfOneNameEachGetTheirOwnFile) {
    constexpr int kThreads = 16;
    for (int i = 0; i < kThreads; ++i) tree.write("src" + std::to_string(i) + "/same.txt", "content " + std::to_string(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            engine->perform_copy_visual(tree.path("src" + std::to_string(i) + "/same.txt"), "same.txt", dest());
        });
    for (auto& t : threads) t.join();

    std::vector<std::string> contents;
    for (const auto& n : dest_names()) contents.push_back(read_file(dest() + "/" + n));
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back("content " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
    EXPECT_EQ(engine->stats.copied.load(), kThreads);
}

TEST_F(CopyTest, CarriesTimesAndPermissionBitsOver) {
    tree.write("src/ro.txt", "read only");
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(tree.path("src/ro.txt"), when);
    ASSERT_EQ(::chmod(tree.path("src/ro.txt").c_str(), 0440), 0);
    engine->perform_copy_visual(tree.path("src/ro.txt"), "ro.txt", dest());
    struct stat s {}, d {};
    ASSERT_EQ(::stat(tree.path("src/ro.txt").c_str(), &s), 0);
    ASSERT_EQ(::stat((dest() + "/ro.txt").c_str(), &d), 0);
    EXPECT_EQ(d.st_mode & 07777, 0440u);
    EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
    EXPECT_EQ(d.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
    EXPECT_EQ(engine->stats.copied.load(), 1);
}

TEST_F(CopyTest, UnreadableOrNonRegularSourcesAreSkippedSilently) {
    ASSERT_EQ(::mkfifo(tree.path("pipe.txt").c_str(), 0600), 0);
    tree.write("dir.txt/inner", "x");
    for (const char* name : {"pipe.txt", "dir.txt", "missing.txt"}) {
        SCOPED_TRACE(name);
        engine->perform_copy_visual(tree.path(name), name, dest());  // a pipe must not block
    }
    EXPECT_TRUE(dest_names().empty());
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(engine->stats.copied.load(), 0);
}

TEST_F(CopyTest, StopBeforeCopyLeavesNothingAndCountsNothing) {
    tree.write("src/a.txt", "abc");
    engine->stop_event.set();
    engine->perform_copy_visual(tree.path("src/a.txt"), "a.txt", dest());
    EXPECT_TRUE(dest_names().empty());
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(engine->stats.copied.load(), 0);
    EXPECT_EQ(engine->stats.copy_bytes.load(), 0);
}

TEST_F(CopyTest, StopDuringCopyAbandonsWithinABlockAndRemovesThePartialFile) {
    const std::uintmax_t size = 512 * kMiB;  // sparse: cheap to make and to read
    tree.write("src/big.bin", "");
    fs::resize_file(tree.path("src/big.bin"), size);
    std::thread stopper([&] {
        while (engine->stats.copy_bytes.load() == 0) std::this_thread::yield();
        engine->stop_event.set();
    });
    engine->perform_copy_visual(tree.path("src/big.bin"), "big.bin", dest());
    stopper.join();
    EXPECT_EQ(engine->stats.copied.load(), 0);
    auto bytes = static_cast<std::uintmax_t>(engine->stats.copy_bytes.load());
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, size);
    EXPECT_EQ(bytes % kMiB, 0u);
    EXPECT_TRUE(dest_names().empty());
    for (const auto& p : progress()) EXPECT_FALSE(p.name.empty());  // no closing message
}

TEST_F(CopyTest, CopyFolderIsCreatedWithParentsAndFailureIsDescribed) {
    std::string folder = engine->create_copy_folder();
    EXPECT_EQ(fs::path(folder).parent_path().string(), tree.path("out"));
    EXPECT_TRUE(fits_shape(fs::path(folder).filename().string(), "dddd-dd-dd_dd-dd-dd"))
        << fs::path(folder).filename();
    EXPECT_TRUE(fs::is_directory(folder));

    tree.write("blocker", "a file where a folder should be");
    SearchConfig cfg;
    cfg.do_copy = true;
    cfg.target_copy_path = tree.path("blocker/deeper");
    SearchEngine blocked(cfg, nullptr, queue);
    try {
        blocked.create_copy_folder();
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST_F(CopyTest, CopySpeedText) {
    EXPECT_EQ(engine->get_copy_speed_str(), "0.0 MB/s");  // no start time yet
    auto now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    engine->stats.start_time = now();
    engine->stats.copy_bytes = 50 * kMiB;
    EXPECT_EQ(engine->get_copy_speed_str(), "0.0 MB/s");  // within the first 0.1 s
    engine->stats.start_time = now() - 3.0;
    EXPECT_EQ(engine->get_copy_speed_str(), "16.7 MB/s");
    engine->stats.start_time = now() - 2.0;
    engine->stats.copy_bytes = 10 * kMiB;
    EXPECT_EQ(engine->get_copy_speed_str(), "5.0 MB/s");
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
    auto queue = std::make_shared<qm::ResultQueue>();
    SearchEngine engine(cfg, nullptr, queue);
    engine.run();
    EXPECT_EQ(engine.stats.copied.load(), 3);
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

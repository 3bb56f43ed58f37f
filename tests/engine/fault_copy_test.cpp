// Fault tests of copying: a disk that fills up during the copies, archive members whose data
// turns out damaged while they are extracted, and many workers copying files of one name into
// one folder at once. Every copy that fails says so in the log. Afterwards the sources must be unchanged and the copy
// folder must hold only complete copies, none overwritten and no temporary file left behind.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "engine/copy/copier.h"
#include "tests/support/archive_builders.h"
#include "tests/support/copy_names.h"
#include "tests/support/run_harness.h"
#include "tests/support/run_parts.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace qm {
namespace {

using Mode = test::WalkMode;
using test::run_engine;
using test::source_name;
constexpr const auto& kModes = test::kWalkModes;
const auto config_for = test::copy_run_config;

using Contents = std::map<std::string, std::string>;
using Copies = std::multiset<std::pair<std::string, std::string>>;

std::string digest(const std::string& content) {
    return std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(content));
}

// A file's content as its size and a hash, so that a failure prints a line per file.
std::string file_digest(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return digest(ss.str());
}

// Every file below a folder by relative path, with its content.
Contents contents_of(const std::string& root) {
    Contents out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = file_digest(e.path());
    return out;
}

// The copies below a copy folder as (source name, content) pairs, the millisecond prefix of a
// clashing name taken off. A temporary file keeps its own name and so never passes for a copy.
Copies copies_in(const std::string& folder) {
    Copies out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_directory()) continue;
        out.emplace(source_name(e.path().filename().string()), file_digest(e.path()));
    }
    return out;
}

constexpr rlim_t kFileSizeLimit = 256 * 1024;
constexpr char kChildJob[] = "QM_FAULT_COPY_FULL_DISK_ROOT";

std::string pattern(std::size_t size, char seed) {
    std::string s = "needle ";
    s.reserve(size);
    while (s.size() < size) s += static_cast<char>('a' + (s.size() * 7 + static_cast<std::size_t>(seed)) % 26);
    return s;
}

// The sources: three that fit under the file-size limit (one exactly) and two that do not.
const Contents& full_disk_sources() {
    static const Contents files = {{"small.txt", pattern(1000, 's')},
                                   {"sub/fits.txt", pattern(200 * 1024, 'f')},
                                   {"exact.txt", pattern(kFileSizeLimit, 'e')},
                                   {"big.txt", pattern(1024 * 1024, 'b')},
                                   {"sub/huge.txt", pattern(3 * 1024 * 1024 + 17, 'h')}};
    return files;
}

// The child's side: every file it writes is limited to kFileSizeLimit bytes, so copies of the
// larger sources fail part-way as on a full disk; SIGXFSZ is ignored so that the write fails
// with EFBIG instead of killing the process. It runs both walks; the parent checks the result.
void full_disk_child(const std::string& root) {
    ASSERT_NE(::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = kFileSizeLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int round = 0;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string out = root + "/out" + std::to_string(round++);
        const test::RunOutcome r = run_engine(config_for(root + "/src", out, mode.keywords));
        EXPECT_EQ(r.copied, 3);
        EXPECT_EQ(r.errors(),
                  (std::vector<std::string>{"Err Copy: " + root + "/src/big.txt: File too large",
                                            "Err Copy: " + root + "/src/sub/huge.txt: File too large"}));
    }
}

TEST(FaultCopy, FullDiskLeavesNoPartialCopyUnderAFinalName) {
    if (const char* root = std::getenv(kChildJob)) {
        full_disk_child(root);
        return;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [rel, content] : full_disk_sources()) files.emplace_back("src/" + rel, content);
    test::TempTree tree(files);
    const Contents before = contents_of(tree.path("src"));

    // The limit is set in a fresh copy of this test binary, run with only this test: its own
    // threads, its own limit, nothing inherited from the tests around it.
    const std::string job = std::string(kChildJob) + "=" + tree.root();
    std::vector<std::string> env_text = {job};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("GTEST_OUTPUT=", 0) != 0) env_text.emplace_back(*e);  // the parent's report
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=FaultCopy.FullDiskLeavesNoPartialCopyUnderAFinalName";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the copying run did not finish within 60 s";
    }
    ASSERT_EQ(done, pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run in the child failed; see its output above";

    const Copies expected = {{"exact.txt", digest(full_disk_sources().at("exact.txt"))},
                             {"fits.txt", digest(full_disk_sources().at("sub/fits.txt"))},
                             {"small.txt", digest(full_disk_sources().at("small.txt"))}};
    for (const char* out : {"out0", "out1"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(copies_in(tree.path(out)), expected);
    }
    EXPECT_EQ(contents_of(tree.path("src")), before);
}

// Members whose data fails its check only once read (a wrong CRC, more data than declared) are
// found by name but not extracted; each failure is logged and the good member still copied.
TEST(FaultCopy, DamagedArchiveMembersAreLoggedAndLeaveNoCopy) {
    test::ZipMember bad_crc, oversize, fine;
    bad_crc.name = "bad_crc.txt";
    bad_crc.data = "needle here";
    bad_crc.crc = 12345;
    oversize.name = "oversize.txt";
    oversize.data = "needle here";
    oversize.method = 0;
    oversize.raw_payload = "needle here and more";
    fine.name = "fine.txt";
    fine.data = "needle, fine";
    test::TempTree tree({{"src/a.zip", test::make_zip({bad_crc, oversize, fine})}});
    const Contents before = contents_of(tree.path("src"));
    SearchConfig cfg = config_for(tree.path("src"), tree.path("out"), {});
    cfg.search_archives = true;
    cfg.file_masks.push_back("*.zip");  // the archive itself passes the name test first

    const test::RunOutcome r = run_engine(cfg);
    const std::string zip = tree.path("src/a.zip");
    EXPECT_EQ(r.found,
              (std::vector<std::string>{zip + " > bad_crc.txt", zip + " > fine.txt", zip + " > oversize.txt"}));
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.errors(),
              (std::vector<std::string>{"Err Copy: " + zip + " > bad_crc.txt: unreadable or damaged archive data",
                                        "Err Copy: " + zip + " > oversize.txt: unreadable or damaged archive data"}));
    EXPECT_EQ(copies_in(tree.path("out")), (Copies{{"fine.txt", digest("needle, fine")}}));
    EXPECT_EQ(contents_of(tree.path("src")), before);
}

// 64 folders, each with a "same.txt" of its own content, all copied into one folder.
class SameNameTest : public ::testing::Test {
protected:
    static constexpr int kFiles = 64;
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i) {
            std::string content =
                "needle, copy number " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 1000, 'x');
            tree.write("src/f" + std::to_string(i) + "/same.txt", content);
            expected.emplace("same.txt", digest(content));
        }
        before = contents_of(tree.path("src"));
    }
    test::TempTree tree;
    Copies expected;
    Contents before;
};

TEST_F(SameNameTest, PooledRunKeepsEveryCopy) {
    // The content search takes the pooled walk: as many workers as the machine allows, up to 64.
    const std::string out = tree.path("out");
    EXPECT_EQ(run_engine(config_for(tree.path("src"), out, {"needle"})).copied, kFiles);
    EXPECT_EQ(copies_in(out), expected);
    EXPECT_EQ(contents_of(tree.path("src")), before);
}

TEST_F(SameNameTest, SixtyFourThreadsCopyingAtOnceKeepEveryCopy) {
    // 64 threads at once whatever the machine, released together into one copy folder.
    test::RunParts run(config_for(tree.path("src"), tree.path("out"), {}));
    const copy::Copier copier(run.context);
    const std::string dest = copier.create_copy_folder();
    std::latch start(kFiles);
    std::vector<std::thread> threads;
    for (int i = 0; i < kFiles; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            copier.copy_file(tree.path("src/f" + std::to_string(i) + "/same.txt"), "same.txt", dest);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(run.stats.copied.load(), kFiles);
    EXPECT_EQ(copies_in(dest), expected);
    EXPECT_EQ(contents_of(tree.path("src")), before);
}

}  // namespace
}  // namespace qm

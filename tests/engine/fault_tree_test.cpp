// Fault tests of the walk: special files, very deep trees and overlong paths, a tree that changes
// during the run, entries that cannot be opened. Every run is bounded in time, and afterwards the
// searched tree must be unchanged and the copy folder must hold only complete copies.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "tests/support/copy_names.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace qm {
namespace {

using Mode = test::WalkMode;
using Outcome = test::RunOutcome;
using test::run_engine;
using test::source_name;
constexpr const auto& kModes = test::kWalkModes;
const auto config_for = test::copy_run_config;

using Snapshot = std::map<std::string, std::string>;

std::vector<std::string> names_in(int fd) {
    std::vector<std::string> names;
    int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0) ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_fd(int fd) {
    std::string out;
    // On the heap: inlined into the recursive snapshot, a stack buffer would cost every level.
    std::vector<char> buf(65536);
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) out.append(buf.data(), static_cast<std::size_t>(n));
    return out;
}

// Descends into `name` below the folder `fd`, calls `body` with the subfolder's descriptor, and
// returns a descriptor of the folder again, reopened through "..": depth costs no descriptors
// and no path is ever longer than one name.
int descend(int fd, const std::string& name, const std::function<int(int)>& body) {
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return fd;
    ::close(fd);
    child = body(child);
    int back = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(child);
    return back;
}

// Every entry below the folder: mode bits plus the content of regular files, the target of links
// and the type of anything else. Special files are never opened.
int snapshot_into(int fd, const std::string& rel, Snapshot& out) {
    for (const std::string& name : names_in(fd)) {
        const std::string key = rel + "/" + name;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out[key] = "unstatable";
            continue;
        }
        std::string& v = out[key];
        v = std::to_string(st.st_mode) + ":";
        if (S_ISDIR(st.st_mode)) {
            fd = descend(fd, name, [&](int child) { return snapshot_into(child, key, out); });
        } else if (S_ISREG(st.st_mode)) {
            int f = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            v += f < 0 ? "unreadable" : read_fd(f);
            if (f >= 0) ::close(f);
        } else if (S_ISLNK(st.st_mode)) {
            // On the heap too: this frame repeats once per level of a thousand-level tree.
            std::string target(PATH_MAX, '\0');
            ssize_t n = ::readlinkat(fd, name.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            v += target;
        }
    }
    return fd;
}

Snapshot snapshot(const std::string& root) {
    Snapshot out;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    ::close(snapshot_into(fd, "", out));
    return out;
}

// Removes everything below the folder, however deep or long its paths.
int remove_below(int fd) {
    for (const std::string& name : names_in(fd)) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            fd = descend(fd, name, remove_below);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    return fd;
}

// The copies below a copy folder as (source name, content) pairs: the millisecond prefix of a
// clashing name is taken off. Anything that is not a regular file is listed under its own name.
std::multiset<std::pair<std::string, std::string>> copies_in(const std::string& folder) {
    std::multiset<std::pair<std::string, std::string>> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (e.is_directory() && e.path().parent_path() == folder) continue;  // the run's stamped folder
        if (!e.is_regular_file() || e.is_symlink()) {
            out.emplace(name, "not a regular file");
            continue;
        }
        out.emplace(source_name(name), test::TempTree::read_file(e.path()));
    }
    return out;
}

TEST(FaultTree, PipesSocketsAndDevicesAreNeverReadOrCopied) {
    test::TempTree tree({{"src/real.txt", "a needle here"}, {"src/sub/plain.txt", "nothing"}});
    const std::string src = tree.path("src");
    ASSERT_EQ(::mkfifo(tree.path("src/pipe.txt").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = tree.path("src/sock.txt");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    fs::create_symlink("/dev/zero", tree.path("src/zero.txt"));
    fs::create_symlink("/dev/null", tree.path("src/sub/null.txt"));
    fs::create_symlink("pipe.txt", tree.path("src/pipe-link.txt"));
    std::vector<std::string> specials = {"src/pipe-link.txt", "src/pipe.txt", "src/sock.txt", "src/sub/null.txt",
                                         "src/zero.txt"};
    // A device node of its own where the container allows one (root with CAP_MKNOD).
    if (::mknod(tree.path("src/sub/zero-dev.txt").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        specials.push_back("src/sub/zero-dev.txt");
    // The same under archive names, for the archive readers.
    ASSERT_EQ(::mkfifo(tree.path("src/pipe.tar").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tree.path("src/zero.zip"));
    fs::create_symlink("/dev/zero", tree.path("src/sub/zero.tgz"));
    specials.insert(specials.end(), {"src/pipe.tar", "src/sub/zero.tgz", "src/zero.zip"});
    const Snapshot before = snapshot(src);

    struct Case {
        Mode mode;
        bool archives;
    };
    const Case cases[] = {
        {kModes[0], false}, {kModes[1], false}, {{"pooled walk, archives and content", {"needle"}}, true}};
    int round = 0;
    for (const auto& [mode, archives] : cases) {
        SCOPED_TRACE(mode.name);
        const std::string out = tree.path("out" + std::to_string(round++));
        SearchConfig cfg = config_for(src, out, mode.keywords);
        cfg.file_masks = {"*.txt", "*.zip", "*.tar", "*.tgz"};
        cfg.search_archives = archives;
        Outcome r = run_engine(cfg);
        std::multiset<std::pair<std::string, std::string>> expected_copies = {{"real.txt", "a needle here"}};
        std::vector<std::string> expected_found = {tree.path("src/real.txt")};
        if (mode.keywords.empty()) {
            // By name every one of them is a match; none is a regular file to copy.
            expected_copies.emplace("plain.txt", "nothing");
            expected_found.push_back(tree.path("src/sub/plain.txt"));
            for (const auto& s : specials) expected_found.push_back(tree.path(s));
            std::sort(expected_found.begin(), expected_found.end());
        }
        EXPECT_EQ(r.found, expected_found);
        EXPECT_EQ(copies_in(out), expected_copies);
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(expected_copies.size()));
        EXPECT_EQ(snapshot(src), before);
    }
}

// Removes a folder with overlong paths below it when the test ends, pass or fail.
struct RemoveBelow {
    std::string path;
    ~RemoveBelow() {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) ::close(remove_below(fd));
    }
};

TEST(FaultTree, ThousandLevelsDeepAndPathsPastPathMax) {
    test::TempTree tree{{{"src/top.txt", "needle top"}}};
    const std::string src = tree.path("src");
    RemoveBelow cleanup{src};
    std::vector<std::pair<std::string, std::string>> files = {{tree.path("src/top.txt"), "needle top"}};

    // Builds a chain of `levels` folders named `name` under src/`top`, with a file at the levels
    // `with_file` picks; every call is relative to the folder above, so no path limit applies.
    auto chain =
        [&](const std::string& top, int levels, const std::string& name, const std::function<bool(int)>& with_file) {
        int fd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string path = src;
        std::string step = top;
        for (int level = 0; level <= levels; ++level) {
            ASSERT_EQ(::mkdirat(fd, step.c_str(), 0755), 0) << level;
            int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(next, 0) << level;
            ::close(fd);
            fd = next;
            path += "/" + step;
            step = name;
            if (!with_file(level)) continue;
            const std::string file = "f" + std::to_string(level) + top + ".txt";
            const std::string content = "needle " + top + " " + std::to_string(level);
            int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ASSERT_EQ(::write(f, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            ::close(f);
            files.emplace_back(path + "/" + file, content);
        }
        ::close(fd);
    };
    // 1000 levels: the walk keeps the upper folders open and reopens deeper ones as it needs them.
    chain("deep", 1000, "d", [](int level) { return level % 250 == 0; });
    // 60 levels of 100-character names: about 6000 characters, past PATH_MAX, so those files are
    // reported with paths no single system call takes.
    chain("long", 60, std::string(100, 'x'), [](int) { return true; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(files.back().first.size(), static_cast<std::size_t>(PATH_MAX));

    // Every file is found, read and copied, however long its path.
    std::vector<std::string> expected_found;
    std::multiset<std::pair<std::string, std::string>> expected_copies;
    for (const auto& [path, content] : files) {
        expected_found.push_back(path);
        expected_copies.emplace(fs::path(path).filename().string(), content);
    }
    std::sort(expected_found.begin(), expected_found.end());
    const Snapshot before = snapshot(src);
    ASSERT_GT(before.size(), 1060u);

    int round = 0;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string out = tree.path("out" + std::to_string(round++));
        Outcome r = run_engine(config_for(src, out, mode.keywords));
        EXPECT_EQ(r.found, expected_found);
        EXPECT_EQ(copies_in(out), expected_copies);
        EXPECT_EQ(snapshot(src), before);
    }
}

// A comb: a chain of folders with long names, past PATH_MAX, and at every level two side
// folders holding a file. Whichever order the listing gives, the walk has to come back up to
// folders it closed on the way down and open them again to reach the side folders after them.
TEST(FaultTree, DeepCombPastPathMaxIsWalkedWhole) {
    test::TempTree tree{{{"src/top.txt", "needle top"}}};
    const std::string src = tree.path("src");
    RemoveBelow cleanup{src};
    std::vector<std::string> expected_found = {tree.path("src/top.txt")};
    std::multiset<std::pair<std::string, std::string>> expected_copies = {{"top.txt", "needle top"}};
    int fd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string path = src;
    const std::string link(50, 'c');
    for (int level = 0; level < 120; ++level) {
        for (const char* side : {"a", "z"}) {
            ASSERT_EQ(::mkdirat(fd, side, 0755), 0);
            const std::string file = std::string(side) + "/" + side + std::to_string(level) + ".txt";
            const std::string content = "needle " + file;
            const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ASSERT_EQ(::write(f, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            ::close(f);
            expected_found.push_back(path + "/" + file);
            expected_copies.emplace(fs::path(file).filename().string(), content);
        }
        ASSERT_EQ(::mkdirat(fd, link.c_str(), 0755), 0);
        const int next = ::openat(fd, link.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(fd);
        fd = next;
        path += "/" + link;
    }
    ::close(fd);
    ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
    std::sort(expected_found.begin(), expected_found.end());
    const Snapshot before = snapshot(src);

    int round = 0;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string out = tree.path("out" + std::to_string(round++));
        Outcome r = run_engine(config_for(src, out, mode.keywords));
        EXPECT_EQ(r.found, expected_found);
        EXPECT_EQ(r.matched, static_cast<std::int64_t>(expected_found.size()));
        EXPECT_EQ(copies_in(out), expected_copies);
        EXPECT_EQ(snapshot(src), before);
    }
}

// Entries that even root cannot open: a dangling link, a link loop and a link through a regular
// file. They are listed as files; they must be neither matched by content nor copied.
TEST(FaultTree, EntriesThatCannotBeOpenedAreSkipped) {
    test::TempTree tree({{"src/ok.txt", "needle ok"}, {"src/sub/in.txt", "needle in"}});
    const std::string src = tree.path("src");
    fs::create_symlink("missing.txt", tree.path("src/dangling.txt"));
    fs::create_symlink("loop.txt", tree.path("src/loop.txt"));
    fs::create_symlink("ok.txt/inner.txt", tree.path("src/sub/through-file.txt"));
    fs::create_symlink("../ok.txt/", tree.path("src/sub/slash.txt"));
    const Snapshot before = snapshot(src);

    int round = 0;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string out = tree.path("out" + std::to_string(round++));
        Outcome r = run_engine(config_for(src, out, mode.keywords));
        // Without a size to report, a file that cannot be looked at is not reported either.
        EXPECT_EQ(r.found, (std::vector<std::string>{tree.path("src/ok.txt"), tree.path("src/sub/in.txt")}));
        EXPECT_EQ(r.matched, 2) << "the summary counts only what was reported";
        EXPECT_EQ(
            copies_in(out),
            (std::multiset<std::pair<std::string, std::string>>{{"in.txt", "needle in"}, {"ok.txt", "needle ok"}}));
        EXPECT_EQ(snapshot(src), before);
    }
}

TEST(FaultTree, PermissionDeniedFilesAndFoldersAreSkipped) {
    test::TempTree tree(
        {{"src/ok.txt", "needle ok"}, {"src/locked.txt", "needle locked"}, {"src/shut/inside.txt", "needle inside"}});
    // Root opens files and folders whatever their permission bits: the run goes as a plain user.
    test::run_unprivileged(tree.root(), [&] {
        const std::string src = tree.path("src");
        ASSERT_EQ(::chmod(tree.path("src/locked.txt").c_str(), 0), 0);
        ASSERT_EQ(::chmod(tree.path("src/shut").c_str(), 0), 0);
        struct Restore {
            std::string dir;
            ~Restore() { ::chmod(dir.c_str(), 0700); }
        } restore{tree.path("src/shut")};
        const Snapshot before = snapshot(src);

        int round = 0;
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(mode.name);
            const std::string out = tree.path("out" + std::to_string(round++));
            Outcome r = run_engine(config_for(src, out, mode.keywords));
            // By name the locked file is a match (its size can be read); its content cannot be.
            std::vector<std::string> expected = {tree.path("src/ok.txt")};
            if (mode.keywords.empty()) expected.insert(expected.begin(), tree.path("src/locked.txt"));
            EXPECT_EQ(r.found, expected);
            EXPECT_EQ(copies_in(out), (std::multiset<std::pair<std::string, std::string>>{{"ok.txt", "needle ok"}}));
            EXPECT_EQ(snapshot(src), before);
        }
    });
}

// A tree that changes under a run: files that grow and shrink in place, files that vanish and come
// back, folders removed mid-walk and put back (sometimes as a regular file of the same name).
// Whatever a copy caught must be a version its source really had.
class ChangingTree {
public:
    static constexpr int kGrowing = 8, kVanishing = 16, kFolders = 8, kStableFolders = 10, kStableFiles = 10;
    // All within one page, so that a single write or truncation is what a reader can observe.
    static constexpr std::size_t kSizes[] = {600, 2000, 3900};

    explicit ChangingTree(const test::TempTree& tree) : tree_(tree) {
        for (int i = 0; i < kStableFolders; ++i)
            for (int j = 0; j < kStableFiles; ++j) {
                std::string name = "s" + std::to_string(i) + "_" + std::to_string(j) + ".txt";
                tree_.write("src/stable/s" + std::to_string(i) + "/" + name, "needle stable " + name);
                stable_.insert(name);
            }
        for (int g = 0; g < kGrowing; ++g) {
            std::string full = "needle ";
            while (full.size() < kSizes[2])
                full += "grow" + std::to_string(g) + "-" + std::to_string(full.size()) + ";";
            full.resize(kSizes[2]);
            growing_.push_back(full);
            tree_.write(grow_rel(g), full.substr(0, kSizes[0]));
            grow_size_.push_back(0);
        }
        for (int v = 0; v < kVanishing; ++v) tree_.write(vanish_rel(v), vanish_content(v));
        for (int d = 0; d < kFolders; ++d) make_folder(d);
        folder_state_.assign(kFolders, 0);
    }

    // One change; `i` picks which.
    void mutate(int i) {
        const int g = i % kGrowing;
        const std::size_t from = kSizes[grow_size_[g]];
        grow_size_[g] = (grow_size_[g] + 1 + static_cast<std::size_t>(i % 2)) % 3;
        const std::size_t to = kSizes[grow_size_[g]];
        int fd = ::open(tree_.path(grow_rel(g)).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (to > from) (void)!::pwrite(fd, growing_[g].data() + from, to - from, static_cast<off_t>(from));
            else (void)!::ftruncate(fd, static_cast<off_t>(to));
            ::close(fd);
        }

        const int v = i % kVanishing;
        if (::unlink(tree_.path(vanish_rel(v)).c_str()) != 0) put_in_place(vanish_rel(v), vanish_content(v));

        const int d = i % kFolders;
        const std::string dir = tree_.path(folder_rel(d));
        switch (folder_state_[d]) {
            case 0:  // folder -> gone
            case 2:  // file -> gone
                fs::remove_all(dir);
                break;
            case 1:  // gone -> a regular file of the same name
                put_in_place(folder_rel(d), notdir_content(d));
                break;
            default:  // gone -> the folder again
                make_folder(d);
        }
        folder_state_[d] = (folder_state_[d] + 1) % 4;
    }

    // Why a copy named `name` with this content is not a version of its source; empty when it is.
    std::string fault(const std::string& name, const std::string& content) const {
        if (name.rfind(".qm-", 0) == 0) return "temporary file left behind";
        if (stable_.count(name)) return content == "needle stable " + name ? "" : "stable file copied wrong";
        for (int g = 0; g < kGrowing; ++g) {
            if (name != "g" + std::to_string(g) + ".txt") continue;
            if (std::find(std::begin(kSizes), std::end(kSizes), content.size()) == std::end(kSizes))
                return "size " + std::to_string(content.size()) + " the file never had";
            // A read racing a truncation may see the zeroed tail of the page; nothing else.
            for (std::size_t k = 0; k < content.size(); ++k)
                if (content[k] != growing_[g][k] && content[k] != '\0') return "byte the file never had";
            return "";
        }
        for (int v = 0; v < kVanishing; ++v)
            if (name == "v" + std::to_string(v) + ".txt") return content == vanish_content(v) ? "" : "torn copy";
        for (int d = 0; d < kFolders; ++d) {
            if (name == "d" + std::to_string(d) + ".txt") return content == notdir_content(d) ? "" : "torn copy";
            for (int m = 0; m < 5; ++m)
                if (name == inner_name(d, m)) return content == "needle " + inner_name(d, m) ? "" : "torn copy";
        }
        return "copy of a file that never existed";
    }

    const std::set<std::string>& stable() const { return stable_; }

private:
    static std::string grow_rel(int g) { return "src/grow/g" + std::to_string(g) + ".txt"; }
    static std::string vanish_rel(int v) { return "src/vanish/v" + std::to_string(v) + ".txt"; }
    static std::string vanish_content(int v) { return "needle vanishing " + std::to_string(v); }
    static std::string folder_rel(int d) { return "src/dirs/d" + std::to_string(d) + ".txt"; }
    static std::string notdir_content(int d) { return "needle not a folder " + std::to_string(d); }
    static std::string inner_name(int d, int m) { return "in" + std::to_string(d) + "_" + std::to_string(m) + ".txt"; }

    // Files and folders appear whole: built beside the tree, then renamed into place.
    void put_in_place(const std::string& rel, const std::string& content) {
        const std::string staged = "stage/" + std::to_string(staged_++);
        tree_.write(staged, content);
        fs::rename(tree_.path(staged), tree_.path(rel));
    }
    void make_folder(int d) {
        const std::string staged = "stage/" + std::to_string(staged_++);
        for (int m = 0; m < 5; ++m) tree_.write(staged + "/" + inner_name(d, m), "needle " + inner_name(d, m));
        fs::create_directories(tree_.path("src/dirs"));
        fs::rename(tree_.path(staged), tree_.path(folder_rel(d)));
    }

    const test::TempTree& tree_;
    std::set<std::string> stable_;
    std::vector<std::string> growing_;
    std::vector<std::size_t> grow_size_;
    std::vector<int> folder_state_;
    int staged_ = 0;
};

TEST(FaultTree, FilesAndFoldersChangingDuringTheRun) {
    test::TempTree tree;
    ChangingTree changing(tree);
    const std::string src = tree.path("src");
    const Snapshot stable_before = snapshot(tree.path("src/stable"));

    std::atomic<bool> done{false};
    std::thread mutator([&] {
        for (int i = 0; i < 200000 && !done.load(); ++i) {
            changing.mutate(i);
            std::this_thread::yield();
        }
    });
    struct Joiner {
        std::atomic<bool>& done;
        std::thread& t;
        ~Joiner() {
            done = true;
            t.join();
        }
    } joiner{done, mutator};

    for (int round = 0; round < 6; ++round) {
        const Mode& mode = kModes[round % 2];
        SCOPED_TRACE(std::string(mode.name) + ", round " + std::to_string(round));
        const std::string out = tree.path("out" + std::to_string(round));
        Outcome r = run_engine(config_for(src, out, mode.keywords));
        auto copies = copies_in(out);
        EXPECT_EQ(static_cast<std::int64_t>(copies.size()), r.copied);
        std::map<std::string, int> stable_copies;
        for (const auto& [name, content] : copies) {
            EXPECT_EQ(changing.fault(name, content), "") << name;
            if (changing.stable().count(name)) ++stable_copies[name];
        }
        // Files nobody touched are each copied exactly once, whatever happens around them.
        EXPECT_EQ(stable_copies.size(), changing.stable().size());
        for (const auto& [name, count] : stable_copies) EXPECT_EQ(count, 1) << name;
    }
    EXPECT_EQ(snapshot(tree.path("src/stable")), stable_before);
}

}  // namespace
}  // namespace qm

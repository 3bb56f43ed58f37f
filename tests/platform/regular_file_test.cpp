#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/file_stamp.h"
#include "platform/regular_file.h"
#include "tests/support/temp_tree.h"

using qm::platform::InputFile;
using qm::platform::ListFailure;

TEST(InputFile, ReadsRegularFilesAndRefusesEverythingElse) {
    qm::test::TempTree t({{"a.txt", "hello"}, {"dir/", ""}});
    ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("a.txt", t.path("link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", t.path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", t.path("loop").c_str()), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = t.path("sock");
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    auto f = InputFile::open(t.path("a.txt"));
    ASSERT_TRUE(f);
    char buf[16];
    EXPECT_EQ(f->read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(f->read(buf, sizeof buf), 0);
    EXPECT_EQ(f->size(), 5u);
    EXPECT_TRUE(InputFile::open(t.path("link")));

    // What is no regular file is refused (kNone); only what might have been one has failed.
    const std::pair<const char*, ListFailure> refused[] = {
        {"fifo", ListFailure::kNone},      {"dir", ListFailure::kNone},       {"dangling", ListFailure::kNone},
        {"loop", ListFailure::kNone},      {"sock", ListFailure::kNone},      {"missing", ListFailure::kVanished},
        {"/dev/zero", ListFailure::kNone}, {"/dev/null", ListFailure::kNone}, {"a.txt/x", ListFailure::kVanished}};
    for (const auto& [name, failure] : refused) {
        SCOPED_TRACE(name);
        std::string p = name[0] == '/' ? std::string(name) : t.path(name);
        ListFailure why = ListFailure::kReadError;
        EXPECT_FALSE(InputFile::open(p, &why));
        EXPECT_EQ(why, failure);
    }
    ::close(s);
}

TEST(InputFile, NamesTheFailureOfAReadThatFails) {
    // A process's own memory file opens as a regular file, but reading its first page fails.
    ListFailure why = ListFailure::kReadError;
    auto f = InputFile::open("/proc/self/mem", &why);
    if (!f) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(why, ListFailure::kNone);
    EXPECT_EQ(f->read_failure(), ListFailure::kNone);
    char buf[16];
    EXPECT_EQ(f->read(buf, sizeof buf), -1);
    EXPECT_EQ(f->read_failure(), ListFailure::kReadError);
}

// An open file's stamps: the one the open took is the path's at that moment, field by field, and
// stays so; a fresh look at the open file sees a later write, as the path does.
TEST(InputFile, StampsFromTheOpenAndFromAFreshLook) {
    qm::test::TempTree t({{".hidden.txt", "hello"}, {"other.txt", ""}});
    const std::string path = t.path(".hidden.txt");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const auto before = qm::platform::file_stamp(path);
    auto f = InputFile::open(path);
    ASSERT_TRUE(before && f);
    const auto opened = qm::platform::opened_stamp(*f, ".hidden.txt");
    ASSERT_TRUE(opened);
    auto same = [](const qm::platform::FileStamp& a, const qm::platform::FileStamp& b) {
        return a.device == b.device && a.node == b.node && a.size == b.size && a.mtime_ns == b.mtime_ns &&
            a.ctime_ns == b.ctime_ns && a.info == b.info;
    };
    EXPECT_TRUE(same(*opened, *before));
    EXPECT_EQ(opened->info.attributes, 3u) << "hidden and read-only";

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    qm::test::TempTree::write_file(path, "hello, and more");  // the same file, written again
    const auto fresh = qm::platform::file_stamp(*f);
    const auto now = qm::platform::file_stamp(path);
    ASSERT_TRUE(fresh && now);
    EXPECT_EQ(fresh->node, before->node);
    EXPECT_EQ(fresh->size, 15u);
    EXPECT_EQ(fresh->ctime_ns, now->ctime_ns);
    EXPECT_TRUE(same(*qm::platform::opened_stamp(*f, ".hidden.txt"), *before));
}

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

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

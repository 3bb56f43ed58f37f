// The POSIX listing when the file system reports no entry types (DT_UNKNOWN, as some network
// and older file systems do): each entry must be sorted exactly as its reported type sorts it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_entry_posix.h"
#include "platform/dir_listing.h"
#include "tests/support/temp_tree.h"

namespace qm::platform {
namespace {

std::vector<std::string> sorted(const NameList& names) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i]);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DirEntry, UnknownTypeIsSortedAsTheReportedTypeWouldBe) {
    test::TempTree tree({{"file.txt", "x"}, {"folder/", ""}});
    ASSERT_EQ(::symlink("folder", tree.path("to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", tree.path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("missing", tree.path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);

    // The file system's own types, through the listing itself.
    FolderListing typed;
    ASSERT_TRUE(list_folder(nullptr, {}, tree.root(), typed, nullptr));
    ASSERT_EQ(sorted(typed.folders), std::vector<std::string>{"folder"});
    ASSERT_EQ(sorted(typed.files), (std::vector<std::string>{"dangling", "fifo", "file.txt", "to-file"}));

    // The same entries fed in with no type, plus the two dot entries and one that vanished
    // between the reading of the folder and the look at it (a file: its type cannot be told).
    const int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderListing unknown;
    for (const char* name : {".", "..", "file.txt", "folder", "to-folder", "to-file", "dangling", "fifo", "gone"})
        detail::add_entry(fd, name, DT_UNKNOWN, unknown);
    ::close(fd);
    EXPECT_EQ(sorted(unknown.folders), sorted(typed.folders));
    EXPECT_EQ(sorted(unknown.files), (std::vector<std::string>{"dangling", "fifo", "file.txt", "gone", "to-file"}));
}

}  // namespace
}  // namespace qm::platform

// A listed file's metadata read relative to its open folder must be exactly what the full path
// gives, for every kind of file a listing holds, and with the folder closed as well.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dir_listing.h"
#include "platform/file_info.h"
#include "tests/support/temp_tree.h"

namespace qm::platform {
namespace {

TEST(ListedFileInfo, EqualsTheFullPathsInfoForEveryFile) {
    test::TempTree tree({{"plain.txt", "12345"}, {".hidden", "h"}, {"locked.txt", "abc"}, {"empty", ""}});
    ASSERT_EQ(::chmod(tree.path("locked.txt").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("plain.txt", tree.path("to-plain").c_str()), 0);
    ASSERT_EQ(::symlink("missing", tree.path("dangling").c_str()), 0);

    FolderListing listing;
    FolderHandle open;
    ASSERT_TRUE(list_folder(nullptr, {}, tree.root(), listing, &open));
    ASSERT_TRUE(open.is_open());
    FolderHandle closed;
    ASSERT_EQ(listing.files.size(), 6u);
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const std::string name(listing.files[i]);
        SCOPED_TRACE(name);
        const std::string path = tree.path(name);
        // A link that leads nowhere has no metadata, for the same reason as a file that has gone.
        const ListFailure want_why = name == "dangling" ? ListFailure::kVanished : ListFailure::kNone;
        ListFailure why = ListFailure::kNone;
        const std::optional<FileInfo> want = file_info(path, &why);
        ASSERT_EQ(want.has_value(), name != "dangling");
        EXPECT_EQ(why, want_why);
        for (FolderHandle* folder : {&open, &closed}) {
            SCOPED_TRACE(folder->is_open() ? "open folder" : "by path");
            why = ListFailure::kNone;
            const std::optional<FileInfo> got = listed_file_info(*folder, listing, i, path, &why);
            EXPECT_EQ(why, want_why);
            ASSERT_EQ(got.has_value(), want.has_value());
            if (!got) continue;
            EXPECT_EQ(got->size, want->size);
            EXPECT_EQ(got->mtime, want->mtime);
            EXPECT_EQ(got->attributes, want->attributes);
        }
    }

    // Read through the open folder, the path is not looked at again: the folder moved away
    // leaves the old path empty, and the file is still found.
    std::size_t plain = 0;
    while (listing.files[plain] != "plain.txt") ++plain;
    const std::string moved = tree.root() + ".moved";
    ASSERT_EQ(::rename(tree.root().c_str(), moved.c_str()), 0);
    const std::optional<FileInfo> after_move = listed_file_info(open, listing, plain, tree.path("plain.txt"));
    ASSERT_EQ(::rename(moved.c_str(), tree.root().c_str()), 0);
    ASSERT_TRUE(after_move.has_value());
    EXPECT_EQ(after_move->size, 5u);
}

// A creation time is missing either because the file system keeps none (procfs never does) or
// because the file cannot be looked at; only the first is "not kept".
TEST(FileTimes, TimeNotKeptAgreesWithFileTime) {
    test::TempTree tree{{{"made.txt", "x"}}};
    const std::string made = tree.path("made.txt");
    EXPECT_EQ(time_not_kept(made, FileTime::kCreated), !file_time(made, FileTime::kCreated).has_value());
    EXPECT_FALSE(time_not_kept(made, FileTime::kModified));
    EXPECT_FALSE(time_not_kept(made, FileTime::kAccessed));
    EXPECT_FALSE(time_not_kept(tree.path("missing.txt"), FileTime::kCreated));
    EXPECT_FALSE(time_not_kept("", FileTime::kCreated));
    if (path_exists("/proc/self/stat")) {
        EXPECT_FALSE(file_time("/proc/self/stat", FileTime::kCreated).has_value());
        EXPECT_TRUE(time_not_kept("/proc/self/stat", FileTime::kCreated));
    }
}

}  // namespace
}  // namespace qm::platform

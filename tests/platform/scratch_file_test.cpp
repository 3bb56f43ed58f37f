#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/regular_file.h"
#include "platform/scratch_file.h"
#include "tests/support/temp_tree.h"

using qm::platform::NamedScratchFile;

// A file held aside under a name: in the temporary folder, for its owner alone, readable by its
// name once closed, and gone when its object ends.
TEST(NamedScratchFile, IsPrivateReadableByNameAndRemovedAtTheEnd) {
    qm::test::TempTree t;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ASSERT_EQ(setenv("TMPDIR", t.root().c_str(), 1), 0);
    std::optional<NamedScratchFile> f = NamedScratchFile::create();
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(f.has_value());
    const std::string path = f->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(t.root()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(f->append("held ", 5) && f->append("aside", 5));
    EXPECT_EQ(f->size(), 10u);
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->append("x", 1));
    EXPECT_EQ(qm::test::TempTree::read_file(path), "held aside");
    // Moved, it is removed once, by its last owner.
    std::optional<NamedScratchFile> moved(std::move(*f));
    f.reset();
    EXPECT_TRUE(std::filesystem::exists(path));
    moved.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

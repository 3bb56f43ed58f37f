/*
 * Runs a table of paths through the split into folder and name, with both kinds of slash and with
 * roots, whose folder part keeps its separator.
 */
#include "text/path_parts.h"

#include <gtest/gtest.h>

namespace qm::text {
namespace {

TEST(PathParts, FolderAndNameOfEitherSlashWithRootsKeepingTheirSeparator) {
    struct Case {
        std::string_view path, folder, name;
    };
    const Case cases[] = {
        {"", "", ""},
        {"name.txt", "", "name.txt"},
        {"/", "/", ""},
        {"/a", "/", "a"},
        {"/home/a.txt", "/home", "a.txt"},
        {"/home/", "/home", ""},
        {"rel/a", "rel", "a"},
        {"C:\\", "C:\\", ""},
        {"C:\\a.txt", "C:\\", "a.txt"},
        {"c:/a.txt", "c:/", "a.txt"},
        {"C:\\data\\a.txt", "C:\\data", "a.txt"},
        {"C:a.txt", "", "C:a.txt"},
        {"\\a", "\\", "a"},
        {"mixed/dir\\a", "mixed/dir", "a"},
        {"1:\\a", "1:", "a"},  // no drive letter, so no root
        {"ab\\c", "ab", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(path_folder(c.path), c.folder);
        EXPECT_EQ(path_name(c.path), c.name);
        // The name runs to the end of the path, so its start plus its size is the full size. For
        // "/home/" that is 6 + 0, so an empty name starts at the end.
        EXPECT_EQ(path_name_start(c.path) + path_name(c.path).size(), c.path.size());
    }
}

}  // namespace
}  // namespace qm::text

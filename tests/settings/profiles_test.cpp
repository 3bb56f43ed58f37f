/*
 * Tests profiles kept as .ini files in one folder: which names are accepted, and how profiles are
 * saved, listed, renamed and deleted. The tests that touch the disk work in temporary trees of
 * their own and look at the resulting files as well as the returned status. Saving, renaming and
 * deleting are also tried with names that lead out of the folder, which must be refused.
 */
#include "settings/profiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "tests/support/temp_tree.h"

namespace qm::settings {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

TEST(ProfileName, RefusesNamesThatAreNotPlainFileNames) {
    struct Case {
        const char* name;
        std::string input;
        const char* refusal;  // part of the message; nullptr when the name is accepted
    };
    // Device names are matched without regard to case, extension or trailing blank, so "con",
    // "NUL.old" and "LPT1 " are refused. "CONSOLE" passes because the whole word has to match, not
    // its beginning. A backslash is answered with the message that quotes "/".
    const std::vector<Case> cases = {
        {"plain", "Work", nullptr},
        {"blanks and non-ASCII", " Práce 2024 中文 ", nullptr},
        {"single dots", ".a.b.", nullptr},
        {"device name inside a longer word", "CONSOLE", nullptr},
        {"empty", "", "Enter"},
        {"slash", "a/b", "\"/\""},
        {"backslash", "a\\b", "\"/\""},
        {"parent folder", "..", "\"..\""},
        {"dots inside", "a..b", "\"..\""},
        {"colon", "C:x", "\":\""},
        {"wildcard", "a*", "\"*\""},
        {"question mark", "why?", "\"?\""},
        {"angle bracket", "<x", "\"<\""},
        {"pipe", "a|b", "\"|\""},
        {"double quote", "say \"hi\"", "\"\"\""},
        {"control character", "tab\there", "control"},
        {"device name", "con", "device"},
        {"device name with extension", "NUL.old", "device"},
        {"numbered port with trailing blank", "LPT1 ", "device"},
        {"not UTF-8", "a\xff", "not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = check_profile_name(c.input);
        // A row without a refusal text must be accepted, and a row with one must be refused.
        EXPECT_EQ(s.ok(), c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_THAT(s.message(), HasSubstr(c.refusal));
        }
    }
}

TEST(SaveProfile, WritesOnlyInsideTheProfilesFolderAndReplacesByName) {
    test::TempTree tree(std::vector<std::pair<std::string, std::string>>{{"base/profiles/", ""}});
    const std::string dir = tree.path("base/profiles");
    ConfigValues v;
    v.language = "Deutsch";
    ASSERT_TRUE(save_profile(dir, "Práce", v).ok());
    // The second save uses the same name with two changed values, so the file read below tells
    // whether the first one was replaced.
    v.language = "English";
    *option_flag(v, "opt_case") = true;
    ASSERT_TRUE(save_profile(dir, "Práce", v).ok());

    const IniFile saved = read_ini_file(dir + "/Práce.ini");
    ASSERT_EQ(saved.result, IniRead::kOk);
    const IniSection* general = saved.doc.find("General");
    ASSERT_NE(general, nullptr);
    // The count covers the whole section, so adding or removing a stored setting means changing
    // this number as well.
    EXPECT_EQ(general->entries.size(), 19u);
    EXPECT_EQ(*general->find("language"), "English");
    // A flag is stored as the word "True", not as a digit.
    EXPECT_EQ(*general->find("opt_case"), "True");

    // The names climb by slash, climb by backslash and start at the file system root.
    for (const char* escape : {"../escape", "..\\escape", "/tmp/escape"}) {
        SCOPED_TRACE(escape);
        EXPECT_FALSE(save_profile(dir, escape, v).ok());
    }
    // Nothing but the one profile was written anywhere in the tree.
    std::vector<std::string> files;
    // The walk starts at the tree's root rather than at the profiles folder, so a file written
    // beside or above that folder would show up in the list.
    for (const auto& e : fs::recursive_directory_iterator(tree.root()))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), tree.root()).string());
    EXPECT_THAT(files, UnorderedElementsAre("base/profiles/Práce.ini"));
}

TEST(SaveProfile, ReportsAMissingProfilesFolder) {
    // The tree is left empty: saving must report the missing folder and name the file it could not
    // write.
    test::TempTree tree;
    const Status s = save_profile(tree.path("profiles"), "Work", ConfigValues{});
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("Work.ini"));
}

TEST(ListProfiles, NamesTheIniFilesWithTheSuffixRemovedOnce) {
    test::TempTree tree({{"profiles/a.ini", ""},
                         {"profiles/b.INI", ""},
                         {"profiles/c.ini.bak", ""},
                         {"profiles/v1.2.ini", ""},
                         {"profiles/x.ini.ini", ""},
                         {"profiles/notes.txt", ""}});
    // The suffix is compared by case, so "b.INI" is left out. One suffix is taken off, which turns
    // "x.ini.ini" into "x.ini".
    EXPECT_THAT(list_profiles(tree.path("profiles")), UnorderedElementsAre("a", "v1.2", "x.ini"));
    // A folder that does not exist gives an empty list, the same as one without profiles.
    EXPECT_THAT(list_profiles(tree.path("missing")), IsEmpty());
}

// Renaming keeps the stored settings, never replaces another profile unasked, and refuses names
// a profile cannot have; deleting removes only the one profile.
TEST(RenameProfile, MovesTheFileAndAsksBeforeReplacing) {
    struct Case {
        const char* name;
        const char* to;
        bool replace;
        RenameProfile outcome;
        std::vector<std::string> after;
        std::string work_text;  // what the profile now named "to" holds ("" when it is gone)
    };
    // Renaming to the own name succeeds without permission to replace, though the target exists.
    // The last row does give that permission, and the name is refused all the same.
    const Case cases[] = {
        {"free name", "Home", false, RenameProfile::kDone, {"Home", "Other"}, "work"},
        {"taken name, not replaced", "Other", false, RenameProfile::kTargetExists, {"Other", "Work"}, "other"},
        {"taken name, replaced", "Other", true, RenameProfile::kDone, {"Other"}, "work"},
        {"own name", "Work", false, RenameProfile::kDone, {"Other", "Work"}, "work"},
        {"name that leaves the folder", "../Work", true, RenameProfile::kFailed, {"Other", "Work"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh tree because a rename changes it. The two texts tell which file
        // ended up under which name.
        test::TempTree tree({{"profiles/Work.ini", "work"}, {"profiles/Other.ini", "other"}});
        const std::string dir = tree.path("profiles");
        const ProfileRename r = rename_profile(dir, "Work", c.to, c.replace);
        EXPECT_EQ(r.outcome, c.outcome);
        // A taken name is a question for the caller and not an error, so its status is still ok.
        EXPECT_EQ(r.status.ok(), c.outcome != RenameProfile::kFailed);
        std::vector<std::string> names = list_profiles(dir);
        // Sorting makes the comparison independent of the order in which the folder is listed.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after);
        // An empty text marks the row whose target is no valid profile, so there is no file to
        // read.
        if (!c.work_text.empty()) {
            const std::string text = c.outcome == RenameProfile::kTargetExists ? "other" : c.work_text;
            EXPECT_EQ(test::TempTree::read_file(profile_path(dir, c.to)), text);
        }
        // This is where "../Work" would land when resolved from the profiles folder.
        EXPECT_FALSE(fs::exists(tree.path("Work.ini")));
    }
}

TEST(DeleteProfile, RemovesOnlyThatProfile) {
    // The Work.ini beside the folder is the file that "../Work" would reach; it has to survive.
    test::TempTree tree({{"profiles/Work.ini", "w"}, {"profiles/Other.ini", "o"}, {"Work.ini", "outside"}});
    const std::string dir = tree.path("profiles");
    EXPECT_TRUE(delete_profile(dir, "Work").ok());
    EXPECT_THAT(list_profiles(dir), UnorderedElementsAre("Other"));
    // Deleting a profile that is already gone is reported as a failure.
    EXPECT_FALSE(delete_profile(dir, "Work").ok());
    EXPECT_FALSE(delete_profile(dir, "../Work").ok());
    EXPECT_TRUE(fs::exists(tree.path("Work.ini")));
}

TEST(ProfileDir, IsCreatedWithItsParentsOrTheFailureReported) {
    test::TempTree tree(std::vector<std::pair<std::string, std::string>>{{"file", "x"}});
    // Neither "new" nor "new/base" exists yet, so the parents have to be created along with the
    // profiles folder.
    const StoragePaths paths = StoragePaths::beside(tree.path("new/base"));
    ASSERT_TRUE(ensure_profile_dir(paths.profile_dir).ok());
    EXPECT_TRUE(fs::is_directory(tree.path("new/base/profiles")));
    // A folder that already exists counts as success, so the call can be repeated.
    EXPECT_TRUE(ensure_profile_dir(paths.profile_dir).ok());

    // The parent is a regular file, so no folder can be made below it, whatever rights the test
    // runs with.
    const Status s = ensure_profile_dir(tree.path("file/profiles"));
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("file/profiles"));
}

}  // namespace
}  // namespace qm::settings

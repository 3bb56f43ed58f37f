/*
 * Checks the remembered entries of the input boxes, from the change to a list when a text is used
 * to the file that stores the lists. The update functions put a text in front and keep ten items,
 * the JSON functions turn a list into one line of ASCII and back, and save_history and
 * load_history place such lines in INI sections. Throughout, nullopt means that nothing usable was
 * stored, while an empty list is a real value.
 */
#include "settings/history_file.h"

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace qm::settings {
namespace {

using ::testing::HasSubstr;
using Maybe = std::optional<HistoryList>;

// Gives "item1" up to the nth item, so an expected list shows at once which entry moved or fell
// out; numbered(10) is exactly a full list.
HistoryList numbered(int n) {
    HistoryList items;
    for (int i = 1; i <= n; ++i) items.push_back("item" + std::to_string(i));
    return items;
}

// All five expectations have the same type, so a swapped pair would compile; keep to the order
// path, mask, exclude, content, copy_path. The exclude_dir list is not compared here and needs its
// own check.
void expect_loaded(const LoadedHistory& got, const Maybe& path, const Maybe& mask, const Maybe& exclude,
                   const Maybe& content, const Maybe& copy_path) {
    EXPECT_EQ(got.path, path);
    EXPECT_EQ(got.mask, mask);
    EXPECT_EQ(got.exclude, exclude);
    EXPECT_EQ(got.content, content);
    EXPECT_EQ(got.copy_path, copy_path);
}

TEST(UpdateComboList, PutsTheTrimmedTextFirstAndKeepsTenItems) {
    struct Case {
        const char* name;
        std::string text;
        HistoryList list;
        HistoryList expected;
    };
    // Trimming covers Unicode blanks such as U+3000 and U+00A0. A text already in the list moves
    // to the front, so the full list with "item4" still holds all ten. Only the first equal entry
    // is removed, and a list that starts with twelve items is cut to ten as well.
    const std::vector<Case> cases = {
        {"empty text leaves the list", "", {"a", "b"}, {"a", "b"}},
        {"white space only leaves the list", " \t\u3000", {"a"}, {"a"}},
        {"new text into a full list drops the last",
         "new",
         numbered(10),
         {"new", "item1", "item2", "item3", "item4", "item5", "item6", "item7", "item8", "item9"}},
        {"text equal to the fourth item moves it",
         "item4",
         numbered(10),
         {"item4", "item1", "item2", "item3", "item5", "item6", "item7", "item8", "item9", "item10"}},
        {"surrounding white space trimmed", "  C:\\data\u00a0\t", {"x"}, {"C:\\data", "x"}},
        {"comparison is case-sensitive", "Foo", {"foo"}, {"Foo", "foo"}},
        {"only the first equal item goes", "a", {"b", "a", "c", "a"}, {"a", "b", "c", "a"}},
        {"an overlong list is cut",
         "x",
         numbered(12),
         {"x", "item1", "item2", "item3", "item4", "item5", "item6", "item7", "item8", "item9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update_combo_list(c.text, c.list), c.expected);
    }
}

// An emptied exclusion box must come back empty: its empty text is kept in front.
TEST(UpdateExclusionList, KeepsAnEmptiedBoxEmpty) {
    struct Case {
        const char* name;
        std::string text;
        HistoryList list;
        HistoryList expected;
    };
    // The empty item does not pile up: emptying twice keeps one, and using "b" on {"", "a"} gives
    // {"b", "a"}, dropping the placeholder. It also counts towards the ten, so item10 falls out of
    // a full list.
    const std::vector<Case> cases = {
        {"emptied box puts an empty item first", "", {"node_modules", "build"}, {"", "node_modules", "build"}},
        {"white space only counts as empty", " \t", {"a"}, {"", "a"}},
        {"emptied twice keeps one empty item", "", {"", "a"}, {"", "a"}},
        {"a text replaces the empty item", "b", {"", "a"}, {"b", "a"}},
        {"a full list stays at ten",
         "",
         numbered(10),
         {"", "item1", "item2", "item3", "item4", "item5", "item6", "item7", "item8", "item9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update_exclusion_list(c.text, c.list), c.expected);
    }
}

TEST(HistoryJson, EncodesInTheStoredFormAndDecodesBack) {
    struct Case {
        const char* name;
        HistoryList items;
        std::string expected;
    };
    // The emoji U+1F600 lies past U+FFFF: less 0x10000 it is 0xF600, whose upper ten bits give
    // d83d and lower ten de00. DEL is escaped as well, but "/" is left as it is.
    const std::vector<Case> cases = {
        {"empty list", {}, "[]"},
        {"items separated by comma and blank", {"100%", "*.txt", ""}, R"(["100%", "*.txt", ""])"},
        {"backslashes doubled", {"C:\\Users\\jan"}, R"(["C:\\Users\\jan"])"},
        {"quotes and control characters", {"a\"b\n\r\t\b\f\x01\x1f\x7f/"}, R"(["a\"b\n\r\t\b\f\u0001\u001f\u007f/"])"},
        {"non-ASCII in lower-case hex", {"Čeština é 中文"}, R"(["\u010ce\u0161tina \u00e9 \u4e2d\u6587"])"},
        {"beyond U+FFFF as a surrogate pair", {"x😀"}, R"(["x\ud83d\ude00"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_history_list(c.items), c.expected);
        // Uses the same table in the other direction, so each stored form must also decode to the
        // exact items.
        EXPECT_EQ(decode_history_list(c.expected), c.items);
    }
    // Not UTF-8: the bad byte becomes U+FFFD rather than breaking the file.
    EXPECT_EQ(encode_history_list({"a\xff"}), R"(["a\ufffd"])");
}

TEST(HistoryJson, RefusesAnythingButAnArrayOfStrings) {
    // One bad element refuses the whole array; the strings before it are not kept. Trailing
    // commas, text after the closing bracket and single quotes are refused too.
    for (const char* text : {"", "[", "[\"a\",]", "{}", "\"a\"", "[1]", "[\"a\", null]", "[\"a\"] x", "['a']"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_history_list(text), std::nullopt);
    }
    // Blanks around brackets, items and commas are accepted, although the encoder writes just one
    // after each comma.
    EXPECT_EQ(decode_history_list(" [ \"a\" ,\"b\" ] "), (HistoryList{"a", "b"}));
}

TEST(HistoryFile, RoundTripsAllFiveListsInTheStoredForm) {
    test::TempTree tree;
    const std::string path = tree.path("history.ini");
    HistoryLists lists;
    lists.path = {"C:\\Dokumenty\\Účty", "/home/jan"};
    lists.mask = {"*.txt;*.log"};
    // The new text goes in front of a full list, so item10 is dropped and the file ends with
    // item9.
    lists.content = update_combo_list("100% 中文 😀", numbered(10));
    lists.copy_path = {};
    ASSERT_TRUE(save_history(path, lists).ok());

    // Escapes are doubled here: four backslashes in this source are two in the file, which decode
    // to one in the path. Empty lists still get their section, with [] as the value.
    EXPECT_EQ(test::TempTree::read_file(path),
              "[Path]\r\nvalues = [\"C:\\\\Dokumenty\\\\\\u00da\\u010dty\", \"/home/jan\"]\r\n\r\n"
              "[Mask]\r\nvalues = [\"*.txt;*.log\"]\r\n\r\n"
              "[Exclude]\r\nvalues = []\r\n\r\n"
              "[Content]\r\nvalues = [\"100% \\u4e2d\\u6587 \\ud83d\\ude00\", \"item1\", \"item2\", "
              "\"item3\", \"item4\", \"item5\", \"item6\", \"item7\", \"item8\", \"item9\"]\r\n\r\n"
              "[CopyPath]\r\nvalues = []\r\n\r\n");
    // The two empty lists must come back as empty lists, not as nullopt.
    expect_loaded(load_history(path), lists.path, lists.mask, lists.exclude, lists.content, lists.copy_path);
    // The excluded-folder list, written only when it holds something: the file above is the
    // one earlier versions wrote.
    EXPECT_EQ(load_history(path).exclude_dir, std::nullopt);
    // The first item contains a comma, which must not split it in two when loaded.
    lists.exclude_dir = {"node_modules, .git", "build"};
    ASSERT_TRUE(save_history(path, lists).ok());
    EXPECT_EQ(load_history(path).exclude_dir, lists.exclude_dir);
}

TEST(HistoryFile, LeavesBoxesUnchangedWhereTheFileSaysNothingUsable) {
    // Each section is judged on its own: the unclosed Exclude array and the number in CopyPath
    // spoil only their own lists, and Path still loads.
    test::TempTree tree({{"history.ini",
                          "[Path]\nvalues = [\"a\"]\n"
                          "[Mask]\n"
                          "[Exclude]\nvalues = [\"broken\"\n"
                          "[CopyPath]\nvalues = [\"x\", 2]\n"},
                         {"malformed.ini", "[Path]\nvalues = [\"a\"]\n[Path]\n"}});
    // Mask without "values" counts as an empty list; Content is absent.
    expect_loaded(load_history(tree.path("history.ini")), HistoryList{"a"}, HistoryList{}, std::nullopt, std::nullopt,
                  std::nullopt);
    // The repeated [Path] section makes the file as a whole unusable, so even its valid first list
    // is not loaded.
    expect_loaded(load_history(tree.path("malformed.ini")), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt);
    expect_loaded(load_history(tree.path("missing.ini")), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt);
}

TEST(HistoryFile, ReportsAFileThatCannotBeWritten) {
    // The path treats a regular file as a folder, so writing below it cannot succeed.
    test::TempTree tree(std::vector<std::pair<std::string, std::string>>{{"file", "x"}});
    const Status s = save_history(tree.path("file/history.ini"), HistoryLists{});
    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), HasSubstr("history.ini"));
}

}  // namespace
}  // namespace qm::settings

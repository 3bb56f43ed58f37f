/*
 * Covers how a language file is laid over the built-in tables. Each test puts the file in place
 * first, then constructs a LangManager on its path, then compares the list of languages and single
 * look-ups. A usable file replaces or adds whole languages, while an unusable one must change
 * nothing at all. The last two tests deal with the path itself: absent, a folder, or relative to
 * the executable.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/lang_manager.h"
#include "platform/paths.h"
#include "tests/support/temp_tree.h"

namespace qm {
namespace {

// Compared as a vector, so the order counts as well as the names: built-in languages come first,
// in this order.
const std::vector<std::string> kBuiltin = {"English", "Čeština", "Español", "Deutsch", "中文"};

struct Lookup {
    const char* lang;
    const char* key;
    const char* expected;
};

struct FileCase {
    const char* name;
    std::string content;
    // The complete list expected after loading, in order, not just the names the file adds.
    std::vector<std::string> langs;
    std::vector<Lookup> lookups;
};

// Only new languages belong in extra. A built-in one that the file replaces keeps its place in
// kBuiltin, and passing it here would expect it twice.
std::vector<std::string> builtin_plus(const std::vector<std::string>& extra) {
    auto v = kBuiltin;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Lookups that must hold whenever the file changed nothing.
const std::vector<Lookup> kUnchanged = {
    {"English", "btn_start", "START"},
    {"Deutsch", "btn_stop", "STOPP"},
    {"Čeština", "btn_start", "SPUSTIT"},
};

// Right for ASCII only, where the low byte is the character and the high byte is zero: "{" becomes
// 7B 00. The result holds zero bytes, so it has to travel as a std::string and not as a C string.
std::string utf16le(const std::string& ascii, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Merging stops at the language name: a file's object takes the place of the whole built-in table
// and is not mixed with it key by key. The fallback is a separate matter and uses the built-in
// English even when the file replaces English, so Polski btn_stop gives STOP although the file's
// English says HALT.
TEST(LangFile, MergedAtTheTopLevel) {
    const std::vector<FileCase> cases = {
        {"new language appended",
         R"({"Polski": {"btn_start": "URUCHOM"}})",
         builtin_plus({"Polski"}),
         {{"Polski", "btn_start", "URUCHOM"}, {"Polski", "btn_stop", "STOP"}}},
        {"replaced language keeps its place, new ones follow in file order",
         R"({"Deutsch": {"btn_start": "LOS"}, "Polski": {}, "Eesti": {}})",
         builtin_plus({"Polski", "Eesti"}),
         // Only the file's keys: the rest come from English, not the built-in German.
         {{"Deutsch", "btn_start", "LOS"},
          {"Deutsch", "btn_stop", "STOP"},
          {"Deutsch", "status_ready", "Ready."},
          {"Español", "btn_stop", "DETENER"}}},
        {"new languages keep the file's order, not sorted",
         R"({"Zulu": {}, "Afrikaans": {}})",
         builtin_plus({"Zulu", "Afrikaans"}),
         {}},
        {"replaced English changes only English, the fallback stays built-in",
         R"({"English": {"btn_start": "GO", "btn_stop": "HALT"}, "Polski": {"btn_save": "Zapisz"}})",
         builtin_plus({"Polski"}),
         {{"English", "btn_start", "GO"},
          {"English", "status_ready", "Ready."},
          {"Polski", "btn_stop", "STOP"},
          {"Polski", "btn_save", "Zapisz"},
          {"Deutsch", "tab_about", "Über / Hilfe"}}},
        {"empty and non-text values fall back to English",
         R"({"Polski": {"btn_start": "", "btn_stop": 5, "btn_save": null, "btn_today": "Dziś"}})",
         builtin_plus({"Polski"}),
         {{"Polski", "btn_start", "START"},
          {"Polski", "btn_stop", "STOP"},
          {"Polski", "btn_save", "Save Settings"},
          {"Polski", "btn_today", "Dziś"}}},
        {"a language that is not an object answers every key with the key",
         R"({"Polski": "tak", "Deutsch": [1, 2]})",
         builtin_plus({"Polski"}),
         {{"Polski", "btn_start", "btn_start"},
          {"Polski", "no_such_key", "no_such_key"},
          {"Deutsch", "btn_stop", "btn_stop"},
          {"English", "btn_stop", "STOP"}}},
        {"a leading UTF-8 byte-order mark, as Notepad saved it, is skipped",
         "\xEF\xBB\xBF"
         R"({"Polski": {"btn_start": "URUCHOM"}})",
         builtin_plus({"Polski"}),
         {{"Polski", "btn_start", "URUCHOM"}}},
        {"a repeated name keeps its first place and its last value",
         R"({"Polski": {"btn_start": "A"}, "Eesti": {}, "Polski": {"btn_start": "B"}})",
         builtin_plus({"Polski", "Eesti"}),
         {{"Polski", "btn_start", "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree({{"lang.json", c.content}});
        // A new manager for each case, built after the file exists, so no language carries over
        // from the case before.
        LangManager lm(tree.path("lang.json"));
        EXPECT_EQ(lm.get_available_langs(), c.langs);
        for (const auto& l : c.lookups) {
            SCOPED_TRACE(std::string(l.lang) + " " + l.key);
            lm.set_current_lang(l.lang);
            EXPECT_EQ(lm.get(l.key), l.expected);
        }
    }
}

TEST(LangFile, UnusableFileLeavesTheBuiltinTables) {
    // Several of these also hold an empty Deutsch object. Were such a file taken in part, German
    // btn_stop would fall back to STOP, and the STOPP in kUnchanged would show it even if the list
    // of names stayed right.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"Polski\": {\"btn_start\": \"URUCHOM\"}"},
        {"empty file", ""},
        {"top level is a number", "42"},
        {"top level is a text", R"("Polski")"},
        {"top level is an array", R"([["Polski", {"btn_start": "URUCHOM"}]])"},
        {"text after the object", R"({"Polski": {}} x)"},
        {"comment", "// hi\n{\"Polski\": {}}"},
        {"two UTF-8 byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"Polski\": {}, \"Deutsch\": {}}"},
        {"UTF-16 with byte-order mark", utf16le(R"({"Polski": {}, "Deutsch": {}})", true)},
        {"UTF-16 without byte-order mark", utf16le(R"({"Polski": {}, "Deutsch": {}})", false)},
        {"invalid UTF-8 in a text", "{\"Polski\": {\"btn_start\": \"\xC3\x28\"}, \"Deutsch\": {}}"},
        {"Latin-1 text", "{\"Polski\": {\"btn_start\": \"Zapis\xB3\"}, \"Deutsch\": {}}"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        test::TempTree tree({{"lang.json", content}});
        LangManager lm(tree.path("lang.json"));
        // An added Polski would show up here; a replaced built-in language would not, which is why
        // the look-ups follow.
        EXPECT_EQ(lm.get_available_langs(), kBuiltin);
        for (const auto& l : kUnchanged) {
            lm.set_current_lang(l.lang);
            EXPECT_EQ(lm.get(l.key), l.expected) << l.lang << " " << l.key;
        }
    }
}

TEST(LangFile, MissingOrNotAFile) {
    // The trailing slash makes the entry a folder. The spelled-out type makes the braces one pair
    // of path and content, as two bare literals could also be read as an iterator range.
    test::TempTree tree(std::vector<std::pair<std::string, std::string>>{{"dir.json/", ""}});
    for (const std::string& path : {tree.path("absent.json"), tree.path("dir.json")}) {
        SCOPED_TRACE(path);
        LangManager lm(path);
        EXPECT_EQ(lm.get_available_langs(), kBuiltin);
        // The manager reports the path it was given even though nothing could be loaded from it.
        EXPECT_EQ(lm.filename(), path);
    }
}

TEST(LangFile, RelativeNameIsTakenFromTheExecutableFolder) {
    // The executable's folder is shared between runs, so the process id keeps simultaneous ones
    // apart. The accented letter takes a non-ASCII name through the path handling.
    const std::string name = "lang_tést_" + std::to_string(::getpid()) + ".json";
    const std::string path = platform::executable_dir() + "/" + name;
    {
        // The inner block closes the stream, so the text has reached the file before the manager
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << R"({"Polski": {"btn_start": "URUCHOM"}})";
    }
    LangManager lm(name);
    // Removed ahead of the checks, so a failing one leaves no file behind. The look-ups below then
    // pass only if the constructor has already taken in the content.
    std::remove(path.c_str());
    EXPECT_EQ(lm.get_available_langs(), builtin_plus({"Polski"}));
    lm.set_current_lang("Polski");
    EXPECT_EQ(lm.get("btn_start"), "URUCHOM");
}

}  // namespace
}  // namespace qm

/*
 * Checks that settings saved to an INI file reach the window's interface again with the right
 * values, in a fixed order. Most tests write a file into a temporary folder, or let save_config
 * write it, then run load_config against a RecordingTarget and compare what it recorded. The
 * recorder keeps the older settings as one ordered list of texts and the newer ones as separate
 * optionals, so a test of a newer key can also show that the older list is unchanged. Other tests
 * look at the saved bytes, the in-memory document or the boolean parser directly. No state passes
 * between tests except constants.
 */
#include "settings/config_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace qm::settings {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Calls = std::vector<std::string>;

// Stands in for the window: records every call in order.
class RecordingTarget : public SettingsTarget {
public:
    // Order matters here: the tests compare the whole list, so a missing, extra or swapped call
    // fails.
    Calls calls;
    void set_language(const std::string& name) override { calls.push_back("language=" + name); }
    // All check-box settings arrive through this one setter, told apart by key. A true opt_case is
    // recorded as "opt_case=1", a false one as "opt_case=0".
    void set_flag(std::string_view key, bool value) override {
        calls.push_back(std::string(key) + (value ? "=1" : "=0"));
    }
    void set_encoding(const std::string& name) override { calls.push_back("encoding=" + name); }
    // Takes no value, so only its place in the list can be tested: after regex_enabled and before
    // the sash.
    void sync_copy_target() override { calls.push_back("sync"); }
    // Puts the four limits into one entry, in the order depth, bytes, ratio, code page. The
    // defaults give "limits=3,4294967296,1000,CP1250", so a change to one limit shows up as a
    // change to this single text.
    void set_limits(const SearchLimits& l) override {
        calls.push_back("limits=" + std::to_string(l.archive_depth) + "," + std::to_string(l.archive_max_bytes) + "," +
                        std::to_string(l.archive_max_ratio) + "," + std::string(encoding_word(l.auto_code_page)));
    }
    // Reports success for every position, so these tests run load_config only with a divider that
    // accepts its move.
    bool move_sash(int y) override {
        calls.push_back("sash=" + std::to_string(y));
        return true;
    }
    // The walk's fields are kept apart from the calls, which list what earlier versions applied.
    std::optional<ConfigValues::Walk> walk;
    void set_walk(const ConfigValues::Walk& w) override { walk = w; }
    // Like the other optionals here, it stays empty until its setter runs. A test can therefore
    // tell a default that was handed over from a setter that was not called.
    std::optional<int> preview_context;
    void set_preview_context(int lines) override { preview_context = lines; }
    std::optional<CacheSettings> cache;
    void set_cache(const CacheSettings& c) override { cache = c; }
    std::optional<std::string> editor_command;
    void set_editor_command(const std::string& command) override { editor_command = command; }
    // The pair holds query first and count_hits second. Both are bools, so swapping them would
    // still compile.
    std::optional<std::pair<bool, bool>> hit_options;
    void set_hit_options(bool query, bool count_hits) override { hit_options = {query, count_hits}; }
    std::optional<ConfigValues::Look> look;
    void set_look(const ConfigValues::Look& l) override { look = l; }
};

// Takes the list by value and returns the extended copy, so an expectation can be built from part
// of kDefaultCalls without changing that constant.
Calls operator+(Calls calls, const std::string& more) {
    calls.push_back(more);
    return calls;
}

// Must stay above kDefaultCalls, which copies it: within one source file such constants are
// initialised from top to bottom.
const std::string kDefaultLimits = "limits=3,4294967296,1000,CP1250";
// The seventeen calls a file with no keys produces, in the order they are applied. Tests pick
// entries by position: index 5 is opt_case, the first 13 end with encoding, and the last two are
// the sash and the limits. Adding or moving an entry means checking every such index.
const Calls kDefaultCalls = {"language=English",  "copy_enabled=0",      "skip_hidden=0",
                             "search_archives=0", "sound_enabled=1",     "opt_case=0",
                             "opt_not=0",         "opt_whole=0",         "opt_hex=0",
                             "opt_all=0",         "opt_content_regex=0", "search_documents=0",
                             "encoding=UTF-8",    "regex_enabled=0",     "sync",
                             "sash=600",          kDefaultLimits};

// The keys are applied in a fixed order, whatever their order in the file. A malformed value in
// one of the older booleans ends the load at that key: earlier calls stand, later ones, sync and
// sash included, do not happen.
TEST(LoadConfig, AppliesKeysInLoadOrderAndStopsAtAMalformedBoolean) {
    struct Case {
        const char* name;
        std::string text;
        // Only the result and bad_key are compared. The problems are left out, because a case such
        // as archive_max_bytes = 1e9 also gives a warning, which the next test covers.
        ConfigLoadResult expected;
        Calls calls;
    };
    // In the first case sound_enabled stands before search_archives in the file but is applied
    // after it. For the malformed opt_not, the list ends at opt_case=1, although valid opt_whole,
    // opt_encoding and sash_y lines follow. The empty regex_enabled lets the first 13 default
    // calls through. In the last case the string is split after \xc8, since the "e" that follows
    // is a hex digit and would be read as part of the escape.
    const std::vector<Case> cases = {
        {"every key, in written order",
         "[General]\r\ncopy_enabled = True\r\nlanguage = Deutsch\r\nskip_hidden = False\r\n"
         "sound_enabled = False\r\nsearch_archives = True\r\nsearch_documents = True\r\nopt_case = True\r\nopt_not = "
         "False\r\n"
         "opt_whole = True\r\nopt_hex = False\r\nopt_all = True\r\nopt_content_regex = True\r\n"
         "opt_encoding = CP1250\r\n"
         "regex_enabled = True\r\nsash_y = 420\r\n\r\n",
         {ConfigLoad::kApplied, ""},
         {"language=Deutsch", "copy_enabled=1", "skip_hidden=0", "search_archives=1", "sound_enabled=0", "opt_case=1",
          "opt_not=0", "opt_whole=1", "opt_hex=0", "opt_all=1", "opt_content_regex=1", "search_documents=1",
          "encoding=CP1250", "regex_enabled=1", "sync", "sash=420", kDefaultLimits}},
        {"empty section gives the defaults", "[General]\n", {ConfigLoad::kApplied, ""}, kDefaultCalls},
        {"UTF-8 byte-order mark, as hand-edited files have it",
         "\xEF\xBB\xBF[General]\r\nopt_case = True\r\n",
         {ConfigLoad::kApplied, ""},
         {"language=English", "copy_enabled=0", "skip_hidden=0", "search_archives=0", "sound_enabled=1", "opt_case=1",
          "opt_not=0", "opt_whole=0", "opt_hex=0", "opt_all=0", "opt_content_regex=0", "search_documents=0",
          "encoding=UTF-8", "regex_enabled=0", "sync", "sash=600", kDefaultLimits}},
        {"malformed opt_not stops there",
         "[General]\nlanguage = Español\ncopy_enabled = True\nopt_case = True\nopt_not = maybe\n"
         "opt_whole = True\nopt_encoding = ASCII\nsash_y = 10\n",
         {ConfigLoad::kStoppedAtBadBoolean, "opt_not"},
         {"language=Español", "copy_enabled=1", "skip_hidden=0", "search_archives=0", "sound_enabled=1", "opt_case=1"}},
        {"empty regex_enabled is malformed",
         "[General]\nregex_enabled =\n",
         {ConfigLoad::kStoppedAtBadBoolean, "regex_enabled"},
         Calls(kDefaultCalls.begin(), kDefaultCalls.begin() + 13)},
        {"keys and booleans in any case",
         "[General]\nOpt_Case = YES\nCOPY_ENABLED = on\nskip_hidden = 1\nSound_Enabled = No\n"
         "opt_hex = oFF\nopt_all = 0\n",
         {ConfigLoad::kApplied, ""},
         {"language=English", "copy_enabled=1", "skip_hidden=1", "search_archives=0", "sound_enabled=0", "opt_case=1",
          "opt_not=0", "opt_whole=0", "opt_hex=0", "opt_all=0", "opt_content_regex=0", "search_documents=0",
          "encoding=UTF-8", "regex_enabled=0", "sync", "sash=600", kDefaultLimits}},
        {"sash_y not a whole number skips only the divider",
         "[General]\nsash_y = 12.5\n",
         {ConfigLoad::kApplied, ""},
         Calls{kDefaultCalls.begin(), kDefaultCalls.end() - 2} + kDefaultLimits},
        {"archive settings read, or their defaults where unreadable",
         "[General]\narchive_depth = 5\narchive_max_bytes = 1e9\narchive_max_ratio = 20\n"
         "auto_code_page = ISO-8859-1\n",
         {ConfigLoad::kApplied, ""},
         Calls{kDefaultCalls.begin(), kDefaultCalls.end() - 1} + "limits=5,4294967296,20,ISO-8859-1"},
        {"archive settings out of range",
         "[General]\narchive_depth = 0\narchive_max_ratio = -3\nauto_code_page = UTF-8\n",
         {ConfigLoad::kApplied, ""},
         kDefaultCalls},
        {"unknown language and encoding shown as stored",
         "[General]\nlanguage = Klingon\nopt_encoding = EBCDIC\n",
         {ConfigLoad::kApplied, ""},
         {"language=Klingon", "copy_enabled=0", "skip_hidden=0", "search_archives=0", "sound_enabled=1", "opt_case=0",
          "opt_not=0", "opt_whole=0", "opt_hex=0", "opt_all=0", "opt_content_regex=0", "search_documents=0",
          "encoding=EBCDIC", "regex_enabled=0", "sync", "sash=600", kDefaultLimits}},
        {"no General section", "[general]\nopt_case = True\n", {ConfigLoad::kUnusable, ""}, {}},
        {"not well-formed", "[General]\nopt_case = True\nopt_case = False\n", {ConfigLoad::kUnusable, ""}, {}},
        {"not UTF-8",
         "[General]\nlanguage = \xc8"
         "e\xb9tina\n",
         {ConfigLoad::kUnusable, ""},
         {}},
    };
    // Each case gets its own folder and recorder, so calls from one case cannot leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree({{"config.ini", c.text}});
        RecordingTarget target;
        const ConfigLoadResult result = load_config(tree.path("config.ini"), target);
        EXPECT_EQ(result.result, c.expected.result);
        // Names the key that stopped the load, and is empty for the other outcomes in this table,
        // an unusable file among them.
        EXPECT_EQ(result.bad_key, c.expected.bad_key);
        // Compares length, order and content. For an unusable file the expected list is empty,
        // which proves the file is judged before the first setter is called.
        EXPECT_THAT(target.calls, ElementsAreArray(c.calls));
    }
}

// A stored number that cannot be read gives its default and says so under the option table's
// key and message; the rest of the file still loads.
TEST(LoadConfig, UnreadableNumbersWarnAndGiveTheirDefaults) {
    using request::FormField;
    // Names the option by its form field rather than by its key, so the key text is taken from the
    // option table and cannot drift from it.
    struct Case {
        FormField field;
        std::string value;
    };
    // Each value fails in one of two ways: outside the range, such as depth 0, ratio -3 or 6
    // context lines, or not a plain whole number, such as "three", "1e9" or "500M".
    const Case cases[] = {
        {FormField::ArchiveDepth, "0"},     {FormField::ArchiveDepth, "three"}, {FormField::ArchiveMaxBytes, "1e9"},
        {FormField::ArchiveMaxRatio, "-3"}, {FormField::PreviewContext, "6"},   {FormField::CacheLimit, "0"},
        {FormField::CacheLimit, "500M"},
    };
    for (const Case& c : cases) {
        const request::OptionRow& row = request::option_row(c.field);
        const std::string key(row.settings_key);
        SCOPED_TRACE(key + " = " + c.value);
        // The readable opt_case line is there to show that a bad number beside it does not hold
        // back the other keys.
        test::TempTree tree({{"config.ini", "[General]\nopt_case = True\n" + key + " = " + c.value + "\n"}});
        RecordingTarget target;
        const ConfigLoadResult result = load_config(tree.path("config.ini"), target);
        // A bad number is only a warning, so the load still counts as applied. A bad opt_ boolean
        // would have ended it.
        EXPECT_EQ(result.result, ConfigLoad::kApplied);
        // The last member carries the key and the stored text, and both appear in the sentence
        // checked below. For depth "three" that sentence quotes archive_depth and "three".
        const request::FormProblem expected{
            c.field, request::Severity::Warning, "warn_stored_default", c.value, {key, c.value}};
        // Exactly one problem is expected, so a second warning for the same key, or one for
        // opt_case, would fail.
        EXPECT_THAT(result.problems, ElementsAreArray({expected}));
        EXPECT_EQ(request::problem_text(expected),
                  "Setting " + key + " = \"" + c.value + "\" cannot be read; its default is used");
        // Changes a copy, as kDefaultCalls is shared by other tests. Index 5 is the opt_case
        // entry, the one older setting this file changes; the limits entry must still show the
        // defaults.
        Calls calls = kDefaultCalls;
        calls[5] = "opt_case=1";
        EXPECT_THAT(target.calls, ElementsAreArray(calls));
        // The context lines and the cache are not in the list of calls, so their defaults need
        // checks of their own. An optional that was never set would not equal them.
        EXPECT_EQ(target.preview_context, ConfigValues{}.preview_context);
        EXPECT_EQ(target.cache, CacheSettings{});
    }
    // Values in range say nothing.
    test::TempTree tree(
        {{"config.ini", std::string("[General]\narchive_depth = 64\npreview_context = 0\ncache_limit = 1\n")}});
    // The values in this file lie at or near the edge of what is allowed: 0 context lines and a
    // cache limit of 1 are read without a warning, while a limit of 0 above is not.
    RecordingTarget target;
    EXPECT_TRUE(load_config(tree.path("config.ini"), target).problems.empty());
}

// A file that is not there has its own result, kMissing, distinct from kUnusable for one that
// exists but cannot be used. In both cases the target is left untouched.
TEST(LoadConfig, MissingFileAppliesNothing) {
    test::TempTree tree;
    RecordingTarget target;
    EXPECT_EQ(load_config(tree.path("config.ini"), target).result, ConfigLoad::kMissing);
    EXPECT_TRUE(target.calls.empty());
}

// Case and surrounding blanks are ignored, but the whole word must match: "truee" and the short
// "y" are refused. Refused text, the empty one included, gives nullopt rather than false, and that
// is how load_config can tell a malformed key from one that is switched off.
TEST(ParseIniBool, ReadsTheFourSpellingsOfEachValue) {
    struct Case {
        const char* input;
        std::optional<bool> expected;
    };
    for (const Case& c : std::vector<Case>{{"1", true},
                                           {"Yes", true},
                                           {" TRUE ", true},
                                           {"on", true},
                                           {"0", false},
                                           {"no", false},
                                           {"False", false},
                                           {"OFF", false},
                                           {"", std::nullopt},
                                           {"2", std::nullopt},
                                           {"truee", std::nullopt},
                                           {"y", std::nullopt}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parse_ini_bool(c.input), c.expected);
    }
}

// Fixes the saved form byte for byte: key order, CRLF line ends, "True" and "False", and a blank
// line after the section. Keys still at their defaults, such as skip_hidden, are written too; the
// newer settings, left at their defaults here, add no lines.
TEST(SaveConfig, WritesNineteenKeysInOrderAndLoadsBackTheSame) {
    test::TempTree tree;
    ConfigValues v;
    *option_flag(v, "copy_enabled") = true;
    v.language = "中文";
    *option_flag(v, "sound_enabled") = false;
    *option_flag(v, "opt_whole") = true;
    *option_flag(v, "search_documents") = true;
    v.opt_encoding = "ISO-8859-1";
    *option_flag(v, "regex_enabled") = true;
    v.sash_y = 512;
    // Depth, bytes, ratio and code page, in that order. Latin1 is written as ISO-8859-1, the same
    // word opt_encoding holds above as plain text.
    v.limits = {2, 1000000, 50, Encoding::Latin1};
    const std::string path = tree.path("config.ini");
    // Stops the test on failure, because without a saved file the checks below would have nothing
    // to read.
    ASSERT_TRUE(save_config(path, v).ok());
    EXPECT_EQ(test::TempTree::read_file(path),
              "[General]\r\ncopy_enabled = True\r\nlanguage = 中文\r\nskip_hidden = False\r\n"
              "sound_enabled = False\r\nsearch_archives = False\r\nsearch_documents = True\r\nopt_case = False\r\n"
              "opt_not = False\r\nopt_whole = True\r\nopt_hex = False\r\nopt_all = False\r\n"
              "opt_content_regex = False\r\nopt_encoding = ISO-8859-1\r\nregex_enabled = True\r\nsash_y = "
              "512\r\narchive_depth = 2\r\n"
              "archive_max_bytes = 1000000\r\narchive_max_ratio = 50\r\nauto_code_page = ISO-8859-1\r\n\r\n");

    // Loading the file back shows that the written order and the applied order are separate:
    // copy_enabled is the first key in the file, yet language is the first call.
    RecordingTarget target;
    EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
    EXPECT_THAT(target.calls,
                ElementsAreArray(Calls{"language=中文", "copy_enabled=1", "skip_hidden=0", "search_archives=0",
                                       "sound_enabled=0", "opt_case=0", "opt_not=0", "opt_whole=1", "opt_hex=0",
                                       "opt_all=0", "opt_content_regex=0", "search_documents=1", "encoding=ISO-8859-1",
                                       "regex_enabled=1", "sync", "sash=512", "limits=2,1000000,50,ISO-8859-1"}));
}

// The walk's keys: absent from files written before (and from files saved with the walk's
// defaults, which the thirteen-key test above shows), read when present, defaults for values that
// cannot be read.
TEST(WalkKeys, LoadedWhenPresentAndWrittenOnlyWhenNotDefault) {
    // Every member is given a value that differs from the default, so each of the six keys has to
    // be written and read for the comparisons below to hold. The depth and the count are kept as
    // text.
    ConfigValues::Walk set;
    set.max_depth = "3";
    set.follow_links = true;
    set.within_enabled = true;
    set.within_count = "36";
    set.within_unit = "h";
    set.time_kind = "created";
    const ConfigValues::Walk defaults;
    struct Case {
        const char* name;
        std::string text;
        ConfigValues::Walk expected;
    };
    // An unreadable walk boolean falls back to its default and the load still ends in kApplied.
    // The older booleans stop the load instead, so the two groups must not be handled alike.
    const Case cases[] = {
        {"a file written before", "[General]\nopt_case = True\nsash_y = 420\n", defaults},
        {"every walk key",
         "[General]\nwalk_max_depth = 3\nwalk_follow_links = True\nwalk_within_enabled = yes\n"
         "walk_within_count = 36\nwalk_within_unit = h\nwalk_time = created\n",
         set},
        {"booleans that cannot be read", "[General]\nwalk_follow_links = maybe\nwalk_within_enabled =\n", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree({{"config.ini", c.text}});
        RecordingTarget target;
        EXPECT_EQ(load_config(tree.path("config.ini"), target).result, ConfigLoad::kApplied);
        // The walk has to be handed over even when the file has no walk keys. Asserted rather than
        // expected, because the next line dereferences it.
        ASSERT_TRUE(target.walk.has_value());
        EXPECT_TRUE(*target.walk == c.expected);
    }

    test::TempTree tree;
    ConfigValues v;
    v.walk = set;
    const std::string path = tree.path("config.ini");
    ASSERT_TRUE(save_config(path, v).ok());
    // Starting the text at auto_code_page shows that the walk keys come straight after the last of
    // the keys that are always written, with nothing between them.
    EXPECT_THAT(test::TempTree::read_file(path),
                HasSubstr("auto_code_page = CP1250\r\nwalk_max_depth = 3\r\nwalk_follow_links = True\r\n"
                          "walk_within_enabled = True\r\nwalk_within_count = 36\r\nwalk_within_unit = h\r\n"
                          "walk_time = created\r\n"));
    RecordingTarget target;
    EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
    // The older settings were left at their defaults, so the added walk keys must not change a
    // single one of the older calls.
    EXPECT_THAT(target.calls, ElementsAreArray(kDefaultCalls));
    ASSERT_TRUE(target.walk.has_value());
    EXPECT_TRUE(*target.walk == set);
}

// The preview's context lines: absent from files written before and from files saved with the
// default; out of range or unreadable gives the default.
TEST(PreviewContextKey, LoadedWhenPresentAndWrittenOnlyWhenNotDefault) {
    // The accepted range runs from 0 to 5. At 5 the stored number is used, at 6 the default of 2
    // is used rather than the nearest allowed value, and 0 is a real setting, not a sign for
    // "missing".
    const struct {
        const char* name;
        std::string text;
        int expected;
    } cases[] = {
        {"a file written before", "[General]\nopt_case = True\n", 2},
        {"set", "[General]\npreview_context = 5\n", 5},
        {"none", "[General]\npreview_context = 0\n", 0},
        {"above the range", "[General]\npreview_context = 6\n", 2},
        {"not a number", "[General]\npreview_context = many\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree({{"config.ini", c.text}});
        RecordingTarget target;
        EXPECT_EQ(load_config(tree.path("config.ini"), target).result, ConfigLoad::kApplied);
        // Compares an optional with a plain number, so it fails both for a wrong number and when
        // the setter was not called.
        EXPECT_EQ(target.preview_context, c.expected);
    }
    test::TempTree tree;
    const std::string path = tree.path("config.ini");
    ASSERT_TRUE(save_config(path, ConfigValues{}).ok());
    EXPECT_THAT(test::TempTree::read_file(path), ::testing::Not(HasSubstr("preview_context")));
    ConfigValues v;
    v.preview_context = 4;
    // Saves over the file from the first half of the test, which had no preview_context line; the
    // key must now appear directly after auto_code_page.
    ASSERT_TRUE(save_config(path, v).ok());
    EXPECT_THAT(test::TempTree::read_file(path), HasSubstr("auto_code_page = CP1250\r\npreview_context = 4\r\n"));
    RecordingTarget target;
    EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
    EXPECT_THAT(target.calls, ElementsAreArray(kDefaultCalls));
    EXPECT_EQ(target.preview_context, 4);
}

// The tree cache's keys: absent from files written before and from files saved with the
// defaults; a value that cannot be read gives its default.
TEST(CacheKeys, LoadedWhenPresentAndWrittenOnlyWhenNotDefault) {
    // 500 shifted left by 20 bits is 524288000, the number of bytes that stands in the file.
    const CacheSettings defaults, on_500m{true, 500ull << 20};
    // The two keys are read apart from each other: a limit of 2048 is kept although the cache is
    // off, and with "2G" the cache is still on while the limit falls back to 1ull << 30, or
    // 1073741824 bytes.
    const struct {
        const char* name;
        std::string text;
        CacheSettings expected;
    } cases[] = {
        {"a file written before", "[General]\nopt_case = True\npreview_context = 4\n", defaults},
        {"both keys", "[General]\ncache_enabled = yes\ncache_limit = 524288000\n", on_500m},
        {"off with a limit", "[General]\ncache_enabled = False\ncache_limit = 2048\n", {false, 2048}},
        {"values that cannot be read", "[General]\ncache_enabled = maybe\ncache_limit = 0\n", defaults},
        {"a limit with a unit (bytes only)", "[General]\ncache_enabled = on\ncache_limit = 2G\n", {true, 1ull << 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree({{"config.ini", c.text}});
        RecordingTarget target;
        EXPECT_EQ(load_config(tree.path("config.ini"), target).result, ConfigLoad::kApplied);
        EXPECT_EQ(target.cache, c.expected);
    }
    test::TempTree tree;
    const std::string path = tree.path("config.ini");
    ASSERT_TRUE(save_config(path, ConfigValues{}).ok());
    // Looks for the shared beginning of both key names, so one check covers cache_enabled and
    // cache_limit.
    EXPECT_THAT(test::TempTree::read_file(path), ::testing::Not(HasSubstr("cache")));
    ConfigValues v;
    v.cache = on_500m;
    ASSERT_TRUE(save_config(path, v).ok());
    EXPECT_THAT(test::TempTree::read_file(path),
                HasSubstr("auto_code_page = CP1250\r\ncache_enabled = True\r\ncache_limit = 524288000\r\n"));
    RecordingTarget target;
    EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
    EXPECT_THAT(target.calls, ElementsAreArray(kDefaultCalls));
    EXPECT_EQ(target.cache, on_500m);
}

// The window's look is kept as written and comes back as read; a file without it gives empty
// texts, and empty texts are not written.
TEST(LookKeys, KeptAsWrittenAndWrittenOnlyWhenKnown) {
    test::TempTree tree;
    const std::string path = tree.path("config.ini");
    ASSERT_TRUE(save_config(path, ConfigValues{}).ok());
    // One search for the prefix rules out every key that begins with "window_"; the theme key has
    // a different name and needs its own check.
    EXPECT_THAT(test::TempTree::read_file(path), ::testing::Not(HasSubstr("window_")));
    EXPECT_THAT(test::TempTree::read_file(path), ::testing::Not(HasSubstr("theme")));
    RecordingTarget before;
    EXPECT_EQ(load_config(path, before).result, ConfigLoad::kApplied);
    // The setter is called with empty texts rather than skipped, since an unset optional would not
    // equal an empty Look.
    EXPECT_EQ(before.look, ConfigValues::Look{});

    ConfigValues v;
    // The first two texts contain commas and "@" signs, which must pass through saving and loading
    // without being split or rewritten.
    v.look = {"10,20,1000,800,max", "260@1,340@0,80@2,120@3,60@4", "dark"};
    ASSERT_TRUE(save_config(path, v).ok());
    // Only the theme line is checked as text. The other two members are covered by comparing the
    // whole Look after loading.
    EXPECT_THAT(test::TempTree::read_file(path), HasSubstr("theme = dark\r\n"));
    RecordingTarget after;
    EXPECT_EQ(load_config(path, after).result, ConfigLoad::kApplied);
    EXPECT_THAT(after.calls, ElementsAreArray(kDefaultCalls));
    EXPECT_EQ(after.look, v.look);
}

// Every key a settings file holds has one home: a row of the option table, one of its check
// boxes, the parts of its "changed within" option, or the window's own two keys; none has two.
TEST(SaveConfig, EveryKeyWrittenIsNamedOnceByTheOptionTable) {
    // A multiset keeps duplicates, so a key named in two places is counted twice. A plain set
    // would merge them and hide the clash.
    std::multiset<std::string> homes{std::string(kLanguageKey), std::string(kSashKey),
                                     std::string(request::kWithinEnabledKey), std::string(request::kWithinUnitKey)};
    // Rows with an empty settings_key name no key and are passed over.
    for (const request::OptionRow& row : request::option_table())
        if (!row.settings_key.empty()) homes.insert(std::string(row.settings_key));
    for (const request::OptionFlag& flag : request::kOptionFlags) homes.insert(std::string(flag.key));
    // Values off their defaults, so that the keys written only then are written too.
    ConfigValues v;
    v.walk.follow_links = true;
    v.preview_context = 4;
    v.cache.enabled = true;
    // Builds the document in memory, so the keys can be walked as entries without saving and
    // parsing a file.
    const IniDocument doc = config_document(v);
    // Must hold before sections[0] is used below; all keys are expected in one section.
    ASSERT_EQ(doc.sections.size(), 1u);
    for (const auto& [key, value] : doc.sections[0].entries) {
        SCOPED_TRACE(key);
        // A count of 0 means a written key that no table names, and 2 means one named twice. A new
        // key therefore needs exactly one entry in the sources gathered above.
        EXPECT_EQ(homes.count(key), 1u);
    }
}

TEST(SaveConfig, ReportsAFileThatCannotBeWritten) {
    // A regular file stands where the path needs a folder, so the save fails whatever permissions
    // the user has. Spelling out the vector type keeps the two literals from being matched to a
    // constructor that takes a pair of iterators.
    test::TempTree tree(std::vector<std::pair<std::string, std::string>>{{"not_a_folder", "x"}});
    const Status s = save_config(tree.path("not_a_folder/config.ini"), ConfigValues{});
    EXPECT_FALSE(s.ok());
    // The message has to name the file, so that a user can see which save failed.
    EXPECT_THAT(s.message(), HasSubstr("config.ini"));
}

// The editor's command is kept as typed, quotes, ';' and '#' and all (the blanks around it go, as
// around every value); files without it and files saved
// without one give an empty command, and saving without one writes no key.
TEST(EditorCommandKey, KeptAsTypedAndWrittenOnlyWhenSet) {
    // The raw string holds its quotes and backslashes literally. Its late "=" must stay in the
    // value instead of splitting the line a second time, and ";" and "#" must not start a comment.
    // The command is only stored and compared here, never run.
    const std::string commands[] = {"", "code --goto {file}:{line}:{column}",
                                    R"("/opt/My Editor/bin/ed" --line {line} '{file}' ; $(rm -rf ~) # \"x\" = 5)"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        test::TempTree tree;
        const std::string path = tree.path("config.ini");
        ConfigValues v;
        v.editor_command = command;
        ASSERT_TRUE(save_config(path, v).ok());
        if (command.empty()) {
            EXPECT_THAT(test::TempTree::read_file(path), ::testing::Not(HasSubstr("editor_command")));
        }
        RecordingTarget target;
        EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
        // For the empty command this still needs a call to the setter, as an optional holding ""
        // differs from an unset one.
        EXPECT_EQ(target.editor_command, command);
        EXPECT_THAT(target.calls, ElementsAreArray(kDefaultCalls));
    }
}

// A file written before these keys existed gives a fresh window's query mode (off) and hit
// counting (on); each key is written only when it differs from that.
TEST(HitOptionKeys, LoadedWhenPresentAndWrittenOnlyWhenNotDefault) {
    // All four combinations: {false, true} is the default pair and writes neither key, {true,
    // false} writes both, and the other two write one each.
    const std::pair<bool, bool> cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& [query, count] : cases) {
        SCOPED_TRACE(std::to_string(query) + std::to_string(count));
        test::TempTree tree;
        const std::string path = tree.path("config.ini");
        ConfigValues v;
        v.query = query;
        v.count_hits = count;
        ASSERT_TRUE(save_config(path, v).ok());
        const std::string text = test::TempTree::read_file(path);
        EXPECT_EQ(text.find("opt_query") != std::string::npos, query);
        // The test is inverted because counting is on by default: opt_hits appears in the file
        // only when count_hits is false.
        EXPECT_EQ(text.find("opt_hits") != std::string::npos, !count);
        RecordingTarget target;
        EXPECT_EQ(load_config(path, target).result, ConfigLoad::kApplied);
        EXPECT_EQ(target.hit_options, std::make_pair(query, count));
        EXPECT_THAT(target.calls, ElementsAreArray(kDefaultCalls));
    }
}

}  // namespace
}  // namespace qm::settings

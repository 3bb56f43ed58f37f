/*
 * Tests saved searches, which are JSON files in a folder, and the commands that run them on a
 * schedule. Round trips compare a form with all its values changed before and after a save, and
 * check that the password stays out of the file while unknown keys stay in. Broken files must be
 * reported by name without hiding the good ones. Renaming and deleting must also carry along the
 * result list that lies beside a search, and the schedule lines are compared character by
 * character.
 */
#include "settings/saved_searches.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/changes/saved_run.h"
#include "tests/support/temp_tree.h"

namespace qm::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Every value of the form off its default, so that one the file forgets shows.
request::FormState every_value_changed() {
    request::FormState f;
    f.path = "/data/a;/data/b";
    f.roots = {"/r1", "/r 2"};
    f.masks = "*.log,*.txt";
    // After reset() there is no exclusion list at all, which is a different state from an empty
    // list.
    f.excludes.reset();
    f.content = "error, warn";
    f.copy_target = "/copies";
    f.encoding = "UTF-16";
    // The flags are set through member pointers in one loop. A flag added to the form needs a
    // place here too, or its loss in the file would go unnoticed.
    for (bool request::FormState::*flag : {&request::FormState::v_regex,
                                           &request::FormState::v_case,
                                           &request::FormState::v_not,
                                           &request::FormState::v_whole,
                                           &request::FormState::v_hex,
                                           &request::FormState::v_all,
                                           &request::FormState::v_content_regex,
                                           &request::FormState::v_copy,
                                           &request::FormState::v_skip_hidden,
                                           &request::FormState::v_archives,
                                           &request::FormState::v_documents,
                                           &request::FormState::v_date,
                                           &request::FormState::v_size,
                                           &request::FormState::v_attr,
                                           &request::FormState::v_ro,
                                           &request::FormState::v_h,
                                           &request::FormState::v_s,
                                           &request::FormState::v_a,
                                           &request::FormState::v_follow_links,
                                           &request::FormState::v_within,
                                           &request::FormState::v_em,
                                           &request::FormState::v_wb,
                                           &request::FormState::v_cache})
        f.*flag = true;
    // This flag is cleared where the others are set, because a value counts as changed only when
    // it differs from its default.
    f.v_sound = false;
    f.date_from = "2024-01-02";
    f.date_to = "2024-03-04";
    f.size_op = "<";
    f.size_text = "1.5";
    f.size_unit = "MB";
    f.exclude_dirs = "node_modules,.git";
    f.max_depth = "4";
    f.within_count = "36";
    f.within_unit = "h";
    f.time_kind = "created";
    f.smtp = "mail.example";
    f.port = "465";
    f.user = "alice@example.test";
    f.to = "bob@example.test";
    f.security = "SSL/TLS";
    f.webhook_url = "https://hooks.example/x";
    f.cache_limit = 12345;
    f.cache_dir = "/tmp/cache";
    f.archive_depth = "7";
    f.archive_max_bytes = 999;
    f.archive_max_ratio = 55;
    f.auto_code_page = Encoding::Latin1;
    return f;
}

TEST(SavedSearchFile, EveryValueComesBackAndThePasswordNeverGoesIn) {
    test::TempTree dir;
    SavedSearch search;
    search.form = every_value_changed();
    // The password is set here and not in the helper, so the helper's form can serve below as the
    // expected result without a password.
    search.form.pass = "s3cret-pass";
    search.password_file = "/home/a/.smtp-pass";
    search.every_minutes = 20;
    search.on_change = true;
    ASSERT_TRUE(save_saved_search(dir.root(), "Invoices 2024", search).ok());

    // The raw text is searched rather than the parsed form, so the password would be found under
    // whatever key it was written.
    const std::string text = test::TempTree::read_file(saved_file(dir.root(), "Invoices 2024"));
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    // The target starts out with default values, so anything different in it must have come from
    // the file.
    SavedSearch back;
    ASSERT_TRUE(load_saved_search(dir.root(), "Invoices 2024", back).ok());
    request::FormState expected = every_value_changed();
    EXPECT_TRUE(back.form == expected);
    EXPECT_EQ(back.form.pass, "");
    EXPECT_EQ(back.password_file, "/home/a/.smtp-pass");
    EXPECT_EQ(back.every_minutes, 20);
    EXPECT_TRUE(back.on_change);
    // A fresh form round-trips too: "no exclusion list" and "an empty one" stay apart.
    SavedSearch fresh;
    // At this point back still holds the values of the first load. The next check therefore also
    // shows that parsing replaces earlier content instead of merging into it.
    ASSERT_TRUE(parse_saved_search(saved_search_text(fresh), back).ok());
    EXPECT_TRUE(back.form == request::FormState{});
}

TEST(SavedSearchFile, KeysOfOtherVersionsAreKeptOrDefaulted) {
    // A later version's keys are kept on the next save; a key an earlier version did not write
    // gives a fresh window's value.
    const std::string later = R"({"quillmere_saved_search": 1, "schedule": {"minutes": 15},
        "request": {"masks": "*.pdf", "ocr": true, "path": "/x"}})";
    SavedSearch search;
    ASSERT_TRUE(parse_saved_search(later, search).ok());
    EXPECT_EQ(search.form.masks, "*.pdf");
    EXPECT_EQ(search.form.path, "/x");
    // A key missing from the request takes the value of a new form, not an empty one.
    EXPECT_EQ(search.form.content, request::FormState{}.content);
    EXPECT_EQ(search.form.time_kind, request::FormState{}.time_kind);
    // The saved text is read with the JSON library directly, so key order and spacing do not
    // matter. The unknown keys must have travelled inside search, as nothing else is handed to
    // saved_search_text.
    const nlohmann::json again = nlohmann::json::parse(saved_search_text(search));
    // Unknown keys are kept at both levels: "schedule" beside the request and "ocr" inside it.
    EXPECT_EQ(again["schedule"]["minutes"], 15);
    EXPECT_EQ(again["request"]["ocr"], true);
    EXPECT_EQ(again["request"]["masks"], "*.pdf");
}

TEST(SavedSearchFile, AFileThatCannotBeReadIsNamedWithTheReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // The rows go from the outside in: text cut off in the middle, valid JSON without the marker
    // key, a word where a flag belongs, and a list where the request object belongs. The last two
    // must quote the key at fault.
    const Case cases[] = {
        {"not JSON", "{\"quillmere_saved_search\": 1, \"request\": {", "not JSON"},
        {"not a saved search", "{\"masks\": \"*\"}", "not a saved search"},
        {"a value of another kind", R"({"quillmere_saved_search": 1, "request": {"case": "yes"}})", "\"case\""},
        {"request not an object", R"({"quillmere_saved_search": 1, "request": []})", "\"request\""},
    };
    test::TempTree dir;
    // A good search stays in the folder throughout, to show that a broken neighbour does not keep
    // it out of the listing.
    ASSERT_TRUE(save_saved_search(dir.root(), "good", SavedSearch{}).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name doubles as the search's name, so it has to be usable as a file name.
        const std::string file = saved_file(dir.root(), c.name);
        test::TempTree::write_file(file, c.text);
        SavedSearch out;
        const Status read = load_saved_search(dir.root(), c.name, out);
        ASSERT_FALSE(read.ok());
        EXPECT_THAT(read.message(), HasSubstr(file));
        EXPECT_THAT(read.message(), HasSubstr(c.reason));
        // Loading fails with a message, while listing goes on: the broken file moves to unreadable
        // and does not appear among the names.
        const SavedListing listing = list_saved_searches(dir.root());
        EXPECT_THAT(listing.names, ElementsAre("good"));
        ASSERT_EQ(listing.unreadable.size(), 1u);
        EXPECT_THAT(listing.unreadable[0], HasSubstr(file));
        // Without this removal the next row would find two unreadable files where it expects one.
        fs::remove(file);
    }
}

TEST(SavedSearchFile, RenameAndDeleteTakeTheResultListAlong) {
    test::TempTree dir;
    ASSERT_TRUE(save_saved_search(dir.root(), "a", SavedSearch{}).ok());
    ASSERT_TRUE(save_saved_search(dir.root(), "b", SavedSearch{}).ok());
    // The result list's path is derived from the path of the saved file, so it changes whenever
    // the search is renamed.
    const std::string list_a = changes::list_path_of(saved_file(dir.root(), "a"));
    test::TempTree::write_file(list_a, "list");
    // "b" is taken and "../up" is no valid name. Both refusals must leave "a" in place for the
    // rename that follows.
    EXPECT_THAT(rename_saved_search(dir.root(), "a", "b").message(), HasSubstr("already exists"));
    EXPECT_THAT(rename_saved_search(dir.root(), "a", "../up").message(), HasSubstr("saved search"));
    ASSERT_TRUE(rename_saved_search(dir.root(), "a", "c").ok());
    // ElementsAre checks the order too, so the names must come back sorted, and the moved result
    // list must not be listed as a search.
    EXPECT_THAT(list_saved_searches(dir.root()).names, ElementsAre("b", "c"));
    const std::string list_c = changes::list_path_of(saved_file(dir.root(), "c"));
    EXPECT_EQ(test::TempTree::read_file(list_c), "list");
    ASSERT_TRUE(delete_saved_search(dir.root(), "c").ok());
    EXPECT_FALSE(fs::exists(list_c));
    EXPECT_THAT(list_saved_searches(dir.root()).names, ElementsAre("b"));
    // No folder yet: no searches, and nothing unreadable.
    const SavedListing none = list_saved_searches(dir.path("missing"));
    EXPECT_TRUE(none.names.empty() && none.unreadable.empty());
}

// The lines the user installs: the name quoted for the shell, '%' escaped where cron ends a
// command with it, and the step kept within the hour both forms count.
TEST(SavedSearchSchedule, CommandsForCronSystemdAndTheTaskScheduler) {
    struct Case {
        const char* name;
        std::string search;
        int minutes;
        bool windows;
        std::vector<std::string> lines;
    };
    // An interval of 90 minutes is cut to 59. In the shell lines the apostrophe closes the quotes,
    // stands escaped and opens them again: 'it'\''s'. The percent sign gets its backslash in the
    // cron line but not in the systemd one.
    const Case cases[] = {
        {"plain",
         "logs",
         15,
         false,
         {"# cron (crontab -e):", "*/15 * * * * quillmere-cli --saved 'logs' --changes-only", "# systemd user timer:",
          "systemd-run --user --on-calendar='*:0/15' quillmere-cli --saved 'logs' --changes-only"}},
        {"quote and percent",
         "it's 50%",
         90,
         false,
         {"# cron (crontab -e):", "*/59 * * * * quillmere-cli --saved 'it'\\''s 50\\%' --changes-only",
          "# systemd user timer:",
          "systemd-run --user --on-calendar='*:0/59' quillmere-cli --saved 'it'\\''s 50%' --changes-only"}},
        {"windows",
         "My logs",
         5,
         true,
         {"rem Windows Task Scheduler:\r",
          "schtasks /Create /SC MINUTE /MO 5 /TN \"Quillmere My logs\" /TR \"quillmere-cli.exe --saved \\\"My "
          "logs\\\" --changes-only\"\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        std::string text = schedule_commands(c.search, c.minutes, c.windows);
        // The condition sets at before each pass, and the step then erases the line together with
        // its line feed. A carriage return stays at the end of a line, as the Windows row expects.
        for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
            lines.push_back(text.substr(0, at));
        // Nothing may be left over, so the last command must end with a line feed as well.
        EXPECT_EQ(text, "");
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace qm::settings

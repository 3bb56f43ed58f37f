// Saved searches on the command line: --save-as keeps the whole request, --saved runs it with the
// flags given over its values, --changes-only prints what changed since the last run.
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "engine/changes/saved_run.h"
#include "settings/saved_searches.h"
#include "tests/support/temp_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace qm::cli {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The program name goes in before the pointers are taken, because inserting moves the strings they
// lead into.
int parse(std::vector<std::string> words, CliOptions& out, std::string& message) {
    words.insert(words.begin(), "quillmere-cli");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return parse_cli(static_cast<int>(argv.size()), argv.data(), out, message);
}

struct CliRun {
    int status;
    std::string out, err;
};

// Also covers command lines that stop in the parser: its status and message are returned as if the
// program had printed them on stderr. A status of 2 can therefore come from parsing or from the
// run.
CliRun run(const std::vector<std::string>& words) {
    CliOptions o;
    std::string msg;
    const int parsed = parse(words, o, msg);
    if (parsed >= 0) return {parsed, "", msg};
    std::ostringstream out, err;
    const int status = run_cli(o, out, err);
    return {status, out.str(), err.str()};
}

TEST(SavedCli, FlagsGivenWithASavedSearchOverrideItsValues) {
    // Two trees: one to search, which also holds the password file, and one for the saved
    // searches, so that saving does not add files to the searched folder.
    test::TempTree tree{{{"pass.txt", "s3cret\n"}}}, saved;
    const std::string dir = saved.root();
    CliOptions first;
    std::string msg;
    ASSERT_EQ(parse({"--save-as", "logs", "--saved-dir", dir, "--mask", "*.log", "--content", "error", "--case",
                     "--exclude-dir", "tmp", "--webhook", "http://127.0.0.1:9/x", "--smtp-password-file",
                     tree.path("pass.txt"), tree.root()},
                    first, msg),
              -1)
        << msg;
    std::ostringstream out, err;
    run_cli(first, out, err);
    const std::string file = settings::saved_file(dir, "logs");
    EXPECT_THAT(err.str(), HasSubstr("Saved search: " + file));
    const std::string text = test::TempTree::read_file(file);
    // The saved file names the password file but must not contain the password itself.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_THAT(text, HasSubstr(tree.path("pass.txt")));

    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string masks;
        std::vector<std::string> keywords;
        std::string path;
        bool webhook;
    };
    // A flag given with --saved replaces the stored value and is not added to it: \"*.txt\" stands
    // alone in the second row. Values without a flag keep what was saved.
    const Case cases[] = {
        {"as saved", {}, "*.log", {"error"}, tree.root(), true},
        {"other masks", {"--mask", "*.txt"}, "*.txt", {"error"}, tree.root(), true},
        {"other folder and content", {"--content", "warn", "/tmp"}, "*.log", {"warn"}, "/tmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is written with \"=\" here, unlike the separate word used when saving; both
        // forms have to be understood.
        std::vector<std::string> words{"--saved", "logs", "--saved-dir=" + dir};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        CliOptions o;
        ASSERT_EQ(parse(words, o, msg), -1) << msg;
        EXPECT_EQ(o.config.file_masks, std::vector<std::string>{c.masks});
        EXPECT_EQ(o.config.content_keywords, c.keywords);
        EXPECT_EQ(o.config.search_path, c.path);
        // No case touches --case or --exclude-dir, so both must come back from the saved file each
        // time.
        EXPECT_TRUE(o.config.opt_case);
        EXPECT_EQ(o.config.exclude_dirs, std::vector<std::string>{"tmp"});
        EXPECT_EQ(o.config.webhook_enabled, c.webhook);
        // The password is read again from the file the search names.
        EXPECT_EQ(o.config.email_pass, "s3cret");
        EXPECT_FALSE(o.config.sound_enabled);
    }
}

TEST(SavedCli, ArgumentErrors) {
    test::TempTree saved;
    // The JSON breaks off after its first value, so the file exists but cannot be parsed.
    test::TempTree::write_file(settings::saved_file(saved.root(), "broken"), "{\"quillmere_saved_search\": 1,");
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string said;
    };
    // The first two rows expect the path of the search's file in the message, so the user can see
    // which one is meant. A slash is refused in a name because the name becomes a file name.
    const Case cases[] = {
        {"no such search",
         {"--saved", "none", "--saved-dir", saved.root()},
         settings::saved_file(saved.root(), "none")},
        {"unreadable search",
         {"--saved", "broken", "--saved-dir", saved.root()},
         settings::saved_file(saved.root(), "broken")},
        {"changes without a saved search", {"--changes-only", "."}, "--changes-only"},
        {"a name that is no file name", {"--save-as", "a/b", "."}, "saved search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.words);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.said));
    }
}

TEST(SavedCli, ChangesOnlyPrintsWhatChangedSinceTheLastRun) {
    test::TempTree tree{{{"keep.txt", "a"}, {"grow.txt", "b"}, {"drop.txt", "c"}}}, saved;
    const std::vector<std::string> again{"--saved", "t", "--saved-dir", saved.root(), "--changes-only"};
    // Saving and running happen in one call. This run also leaves the state that the next
    // --changes-only run compares with; otherwise every file would be new there.
    const CliRun first = run({"--save-as", "t", "--saved-dir", saved.root(), "--mask", "*.txt", tree.root()});
    EXPECT_EQ(first.status, 0);
    // The three names are equally long, so the output is three times one path plus its line feed,
    // in whatever order they come.
    EXPECT_EQ(first.out.size(), 3 * (tree.path("keep.txt").size() + 1));

    // The size changes as well, from 1 byte to 6, so the change does not depend on the time stamp
    // alone.
    tree.write("grow.txt", "bigger");
    tree.write("new.txt", "d");
    fs::remove(tree.path("drop.txt"));
    const CliRun changed = run(again);
    EXPECT_EQ(changed.status, 0);
    // \"-\" marks a file that is gone, \"~\" a changed one and \"+\" a new one, in path order.
    // keep.txt is unchanged and therefore absent.
    EXPECT_EQ(changed.out,
              "- " + tree.path("drop.txt") + "\n~ " + tree.path("grow.txt") + "\n+ " + tree.path("new.txt") + "\n");

    // The run before has become the new state to compare with, so nothing is left to report and
    // the status is 1, as for a search without matches.
    const CliRun unchanged = run(again);
    EXPECT_EQ(unchanged.status, 1);
    EXPECT_EQ(unchanged.out, "");

    tree.write("more.txt", "e");
    std::vector<std::string> json = again;
    json.push_back("--json");
    const CliRun lines = run(json);
    EXPECT_EQ(lines.status, 0);
    std::istringstream in(lines.out);
    std::string change, finish, extra;
    std::getline(in, change);
    std::getline(in, finish);
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_EQ(change, "{\"kind\":\"change\",\"change\":\"new\",\"path\":\"" + tree.path("more.txt") + "\"}");
    // Only the start is compared, because the summary in this line contains the elapsed time.
    EXPECT_TRUE(finish.starts_with("{\"kind\":\"finish\"")) << finish;

    // A run of the same search going on: this one says so and touches nothing.
    std::string why;
    // The holder has to stay alive until the next run is over, since it stands for the other run
    // in progress.
    const auto holder = changes::SavedRun::begin(settings::saved_file(saved.root(), "t"), why);
    ASSERT_TRUE(holder);
    const CliRun busy = run(again);
    EXPECT_EQ(busy.status, 2);
    EXPECT_THAT(busy.err, HasSubstr("another run of this saved search"));
}

}  // namespace
}  // namespace qm::cli

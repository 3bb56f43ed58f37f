/*
 * Drives the command line front end from the outside, once for parsing and once for whole runs.
 * parse() turns words into an argv and hands it to parse_cli, which fills a CliOptions and returns
 * -1 when a run may follow, 0 for help and 2 for a refusal, with the text in the message. run()
 * passes parsed options on to run_cli with string streams in place of stdout and stderr, and
 * returns them with the exit status. Files come from temporary trees. The language manager is
 * shared by the tests, so a test that changes the language has to set it back to English.
 */
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "i18n/lang_manager.h"
#include "tests/support/env_var.h"
#include "tests/support/archive_builders.h"
#include "tests/support/form_check_cases.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qm::cli {
namespace {

// Parses a command line given as words (the program name is added).
int parse(std::vector<std::string> words, CliOptions& out, std::string& message) {
    // The name goes in before any pointer is taken: inserting moves the strings, and pointers
    // collected earlier would dangle.
    words.insert(words.begin(), "quillmere-cli");
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which is a copy of its own, so parse_cli gets
    // writable text that lives until this function returns.
    for (auto& w : words) argv.push_back(w.data());
    return parse_cli(static_cast<int>(argv.size()), argv.data(), out, message);
}

// Option values are read by the request rules (tested in tests/request); these tests check
// that each option goes through them and lands in its field.
TEST(CliOptions, CommandLineIntoRequest) {
    // The line feed after the password belongs to the file, not to the password: email_pass is
    // expected without it.
    test::TempTree tree{{{"pass.txt", "s3cret\n"}}};
    CliOptions o;
    std::string msg;
    // Masks that compile as regular expressions: --regex refuses any that does not.
    ASSERT_EQ(parse({"--mask",
                     ".*\\.txt, ,.*\\.log\u00a0",
                     "--exclude",
                     "",
                     "--content",
                     " a, b ",
                     "--regex",
                     "--whole",
                     "--date-from",
                     "2024-1-2",
                     "--date-to",
                     "2024-02-30",
                     "--size",
                     "=1.5KB",
                     "--attr",
                     "rh",
                     "--copy-to",
                     "",
                     "--webhook",
                     "http://127.0.0.1:9/x",
                     "--smtp",
                     "mail.example",
                     "--smtp-port",
                     "465",
                     "--smtp-security",
                     " ssl/TLS ",
                     "--smtp-password-file",
                     tree.path("pass.txt"),
                     "--json",
                     "/data"},
                    o, msg),
              -1)
        << msg;
    const SearchConfig& c = o.config;
    EXPECT_EQ(c.search_path, "/data");
    // The text is split at commas and each piece trimmed, the no-break space included. The blank
    // piece between the two commas stays as an empty mask, so three come out.
    EXPECT_EQ(c.file_masks, (std::vector<std::string>{".*\\.txt", "", ".*\\.log"}));
    // An option given with an empty value yields one empty mask. Without the option the list is
    // empty, as the second command line below shows.
    EXPECT_EQ(c.exclude_masks, std::vector<std::string>{""});
    EXPECT_EQ(c.content_keywords, (std::vector<std::string>{"a", "b"}));
    // --case was not given, so opt_case has to stay off while its neighbours are switched on.
    EXPECT_TRUE(c.regex_enabled && c.opt_whole && !c.opt_case);
    EXPECT_TRUE(c.date_enabled);
    // Month and day may be typed without leading zeros.
    EXPECT_EQ(c.date_from, (LocalDateTime{2024, 1, 2}));
    EXPECT_EQ(c.date_to, std::nullopt);  // not a real date: no bound, filter still on
    EXPECT_TRUE(c.size_enabled);
    EXPECT_EQ(c.size_operator, "=");
    // Units count in steps of 1024: 1.5 * 1024 = 1536. The leading \"=\" has been taken off as the
    // operator.
    EXPECT_EQ(c.size_bytes, 1536);
    EXPECT_TRUE(c.attr_enabled && c.attr_ro && c.attr_h && !c.attr_s && !c.attr_a);
    // Giving --copy-to at all turns copying on, even with an empty value; the empty target is kept
    // as it is.
    EXPECT_TRUE(c.do_copy);
    EXPECT_EQ(c.target_copy_path, "");
    EXPECT_TRUE(c.webhook_enabled && c.email_enabled);
    EXPECT_EQ(c.email_port, 465);
    // The typed \" ssl/TLS \" is trimmed and brought to the one spelling the configuration uses,
    // whatever its case.
    EXPECT_EQ(c.email_security, "SSL/TLS");
    EXPECT_EQ(c.email_pass, "s3cret");
    EXPECT_FALSE(c.sound_enabled);
    EXPECT_TRUE(o.json);

    // A second, nearly bare command line shows the defaults, and what the date and port rules do
    // to values given alone.
    CliOptions d;
    ASSERT_EQ(parse({"--date-to", "2024-5-6", "--smtp-port", "1234567890", "."}, d, msg), -1);
    EXPECT_EQ(d.config.email_port, 587);  // outside 1..65535, as text that is not a number
    EXPECT_EQ(d.config.email_security, "STARTTLS");
    // An end date without a time runs to 23:59 of that day, so files written during the day still
    // fall inside the range.
    EXPECT_EQ(d.config.date_to, (LocalDateTime{2024, 5, 6, 23, 59, 0}));
    EXPECT_EQ(d.config.date_from, std::nullopt);
    EXPECT_EQ(d.config.file_masks, std::vector<std::string>{"*.*"});
    EXPECT_TRUE(d.config.exclude_masks.empty());
}

// Spaces around the name and differences in case do not matter, and an alias ends up as the
// canonical name that encoding_word returns.
TEST(CliOptions, EncodingNamesAndAliases) {
    const std::pair<const char*, const char*> cases[] = {
        {"utf8", "UTF-8"}, {" Windows-1250 ", "CP1250"}, {"auto", "Auto"}};
    for (auto [typed, canonical] : cases) {
        SCOPED_TRACE(typed);
        CliOptions o;
        std::string msg;
        ASSERT_EQ(parse({"--encoding", typed, "."}, o, msg), -1) << msg;
        EXPECT_EQ(encoding_word(o.config.opt_encoding), canonical);
    }
    // Without --encoding, --archive-depth or --documents the defaults hold: UTF-8, three levels of
    // archives, documents not searched.
    CliOptions d;
    std::string msg;
    ASSERT_EQ(parse({"."}, d, msg), -1);
    EXPECT_EQ(d.config.opt_encoding, Encoding::Utf8);
    EXPECT_EQ(d.config.archive_depth, 3);
    EXPECT_FALSE(d.config.search_documents);
    CliOptions deep;
    ASSERT_EQ(parse({"--archives", "--archive-depth", "5", "--documents", "."}, deep, msg), -1) << msg;
    EXPECT_EQ(deep.config.archive_depth, 5);
    EXPECT_TRUE(deep.config.search_documents);
}

TEST(CliOptions, ArgumentErrorsAndHelp) {
    // The entry with a trailing slash makes a folder, which gives the list below a password path
    // that exists but is no file.
    test::TempTree tree{{{"folder/", ""}}};
    // Each row breaks one rule: a missing PATH, a value that does not parse or lies out of range,
    // an unknown option or two options that exclude each other. The valid \".\" at the end of most
    // rows keeps a missing PATH from being the reason for the refusal.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--size", "big", "."},
        {"--size", ">inf", "."},
        {"--attr", "rx", "."},
        {"--smtp-password-file", "/nonexistent/pass", "."},
        {"--smtp-password-file", tree.path("folder"), "."},
        {"--encoding", "nonsense", "."},
        {"--encoding", "", "."},
        {"--encoding", "utf-32", "."},
        {"--json", "--null", "."},
        {"--archive-depth", "0", "."},
        {"--archive-depth", "two", "."},
        {"--no-such-option", "."},
        {"--hex", "--content-regex", "--content", "41", "."},
        {"--cache"},  // only --clear-cache goes without PATH
        {"--cache-limit", "lots", "."},
        {"--cache-limit", "0", "."},
        {"--cache-limit", "-1G", "."},
        {"--clear-cache", "--cache-limit", "2T"},
    };
    for (const auto& words : bad) {
        // Rows with fewer than two words have no words[1] to show. Both the empty row and the lone
        // --cache are therefore traced as \"(none)\".
        SCOPED_TRACE(words.size() < 2 ? "(none)" : words[0] + " " + words[1]);
        CliOptions o;
        std::string msg;
        EXPECT_EQ(parse(words, o, msg), 2);
        EXPECT_FALSE(msg.empty());
    }
    CliOptions o;
    std::string msg;
    // Help is no error: the status is 0, and the text comes back in the message instead of being
    // printed by the parser.
    EXPECT_EQ(parse({"--help"}, o, msg), 0);
    EXPECT_NE(msg.find("--smtp-password-file"), std::string::npos);
}

// The option table names each flag once; the command line declares what the table names: every
// flag of a row is in the help, and every check box's flag ticks its option in the request.
TEST(CliOptions, FlagsAreTheOptionTables) {
    CliOptions help;
    std::string text;
    ASSERT_EQ(parse({"--help"}, help, text), 0);
    // A flag counts as listed when it opens a help line after two spaces and is followed by a
    // space or a line end. The character after it matters: without it --cache would be found in
    // the line of --cache-limit.
    auto listed = [&text](std::string_view flag) {
        for (const char* after : {" ", "\n"})
            if (text.find("\n  " + std::string(flag) + after) != std::string::npos) return true;
        return false;
    };
    for (const request::OptionRow& row : request::option_table()) {
        // Rows without a flag have nothing to look up, and PATH is the positional argument, which
        // does not appear as a flag.
        if (row.cli_flag.empty() || row.cli_flag == "PATH") continue;
        EXPECT_TRUE(listed(row.cli_flag)) << row.cli_flag;
    }
    for (const request::OptionFlag& flag : request::kOptionFlags) {
        if (flag.cli_flag.empty()) continue;
        SCOPED_TRACE(flag.cli_flag);
        EXPECT_TRUE(listed(flag.cli_flag));
        // Fresh options for every flag, so that a field ticked by an earlier one cannot make this
        // check pass.
        CliOptions o;
        std::string msg;
        // A mask that is also a regular expression, for --regex.
        ASSERT_EQ(parse({"--mask", ".*", std::string(flag.cli_flag), "."}, o, msg), -1) << msg;
        // flag.request is a pointer to a member of the configuration, so the table itself says
        // which field the flag must have set.
        EXPECT_TRUE(o.config.*flag.request);
    }
}

// The cache flags are independent of each other: a limit alone does not turn the cache on, nor
// does --clear-cache, and --clear-cache is accepted without a PATH.
TEST(CliOptions, CacheFlagsIntoRequest) {
    struct Case {
        std::vector<std::string> words;
        bool use_cache, clear;
        unsigned long long limit;
        std::string dir, path;
    };
    // Limits are in bytes with binary units: 500M is 500 * 1048576 = 524288000, 2G is 2 << 30, and
    // 1 << 30 is the default. An empty dir means that no folder was named.
    const Case cases[] = {
        {{"."}, false, false, 1ull << 30, "", "."},
        {{"--cache", "."}, true, false, 1ull << 30, "", "."},
        {{"--cache", "--cache-limit", "500M", "--cache-dir", "/tmp/c", "."}, true, false, 500ull << 20, "/tmp/c", "."},
        {{"--cache-limit", "2G", "."}, false, false, 2ull << 30, "", "."},
        {{"--clear-cache"}, false, true, 1ull << 30, "", ""},
        {{"--clear-cache", "--cache", "/a"}, true, true, 1ull << 30, "", "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " .. " + c.words.back());
        CliOptions o;
        std::string msg;
        ASSERT_EQ(parse(c.words, o, msg), -1) << msg;
        EXPECT_EQ(o.config.use_cache, c.use_cache);
        EXPECT_EQ(o.clear_cache, c.clear);
        EXPECT_EQ(o.config.cache_limit, c.limit);
        EXPECT_EQ(o.config.cache_dir, c.dir);
        EXPECT_EQ(o.config.search_path, c.path);
    }
}

// What a caller of the program would see: the exit status and the full text of both output
// streams.
struct CliRun {
    int status;
    std::string out, err;
};

// Only for command lines that parse. The check on the parse result does not end the function,
// since a fatal assertion needs a void function, so run_cli is called even after a failed parse.
CliRun run(const std::vector<std::string>& words) {
    CliOptions o;
    std::string msg;
    EXPECT_EQ(parse(words, o, msg), -1) << msg;
    std::ostringstream out, err;
    int status = run_cli(o, out, err);
    return {status, out.str(), err.str()};
}

// The exit status follows grep's habit: 0 with a match, 1 without one, 2 when the run was refused
// or failed.
TEST(CliRun, OutputAndExitStatus) {
    test::TempTree tree{{{"a.txt", "abc"}, {"sub/b.log", "x"}}};
    const std::string root = tree.root();

    CliRun hit = run({"--mask", "*.log", root});
    EXPECT_EQ(hit.status, 0);
    EXPECT_EQ(hit.out, tree.path("sub/b.log") + "\n");
    // rfind with position 0 tests for a prefix. The summary ends with the elapsed time, which
    // differs from run to run, so the comparison stops before it. Both files were scanned, and the
    // one match holds a single byte.
    EXPECT_EQ(hit.err.rfind("Found: 1 (1.00 B) / Scanned: 2 - Time: ", 0), 0u) << hit.err;

    CliRun none = run({"--mask", "*.doc", root});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    // A path that does not exist passes the parser; it is run_cli that refuses it with status 2.
    CliRun missing = run({tree.path("nope")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, LM().get("err_path") + "\n");

    // a.txt is a file, so no folder can be made below it and the copy has to fail. A match that
    // could not be copied turns the status into 2.
    CliRun failed = run({"--copy-to", tree.path("a.txt/x"), root});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err.rfind("ERR: ", 0), 0u) << failed.err;
}

// A pattern that does not compile stops the run before it starts, naming the pattern, the
// library's message and the offset; one that does is searched in the file's text.
TEST(CliRun, ContentRegex) {
    test::TempTree tree{{{"invoice.txt", "ref ABC-1234 paid"}, {"note.txt", "ref AB-12"}}};
    CliOptions o;
    std::string msg;
    // The comma separates two patterns, and the message names the second. It has 15 characters, 5
    // for [A-Z], 3 for {3}, then \"-\", \"(\", \\d and {4}, and the missing parenthesis is noticed
    // at its end, hence offset 15, counted within that pattern and not in the whole option value.
    EXPECT_EQ(parse({"--content-regex", "--content", "ok,[A-Z]{3}-(\\d{4}", tree.root()}, o, msg), 2);
    EXPECT_NE(msg.find("\"[A-Z]{3}-(\\d{4}\" is no regular expression: missing closing parenthesis at offset 15"),
              std::string::npos)
        << msg;
    // The lower case pattern finds ABC-1234 because case is ignored unless --case is given.
    CliRun hit = run({"--content-regex", "--content", "[a-z]{3}-\\d{4}", tree.root()});
    EXPECT_EQ(hit.status, 0);
    EXPECT_EQ(hit.out, tree.path("invoice.txt") + "\n");
    // The same text without --content-regex is searched literally, and neither file contains those
    // characters.
    CliRun literal = run({"--content", "[a-z]{3}-\\d{4}", tree.root()});
    EXPECT_EQ(literal.status, 1);
    // A quantifier's comma is part of the pattern; a comma outside every construct separates two.
    CliRun counted = run({"--content-regex", "--content", "[a-z]{2,3}-\\d{4}", tree.root()});
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.out, tree.path("invoice.txt") + "\n");
    // One matching pattern is enough: zzz occurs nowhere, and the second pattern finds AB-12 in
    // note.txt but nothing in ABC-1234.
    CliRun two = run({"--content-regex", "--content", "zzz, ab-\\d{2}\\b", tree.root()});
    EXPECT_EQ(two.out, tree.path("note.txt") + "\n");
}

// The input checks through the command line: a refusal is an exit 2 with the message and no
// run; warnings are printed before the run, which goes ahead.
TEST(CliRun, InputChecksFromTheSharedTable) {
    test::TempTree tree{{{"a.txt", "MZ needle"}}};
    for (const test::FormCheckCase& c : test::form_check_cases()) {
        // Rows of the shared table without a command line form are passed over.
        if (c.cli.empty()) continue;
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.cli;
        words.push_back(tree.root());
        CliOptions o;
        std::string msg;
        const int parsed = parse(words, o, msg);
        const std::vector<request::FormProblem> problems = test::cli_problems(c.problems);
        // A refusal reports the first problem alone, after the program name, even when the row
        // lists several.
        if (request::refused(problems)) {
            EXPECT_EQ(parsed, 2);
            EXPECT_EQ(msg, "quillmere-cli: " + request::problem_text(problems.front()) + "\n");
            continue;
        }
        ASSERT_EQ(parsed, -1) << msg;
        // Warnings do not stop the parser. They travel in the options, in order, until run_cli
        // prints them.
        EXPECT_EQ(o.warnings, problems);
        std::ostringstream out, err;
        run_cli(o, out, err);
        std::string expected;
        for (const request::FormProblem& p : problems) expected += "warning: " + request::problem_text(p) + "\n";
        // Comparing the start of stderr pins the order as well: the warnings come first, and the
        // summary looked for next comes after them.
        EXPECT_EQ(err.str().substr(0, expected.size()), expected);
        EXPECT_NE(err.str().find("Found: "), std::string::npos) << err.str();
    }
}

// Archive members keep no creation time: --time created says so once on stderr, however many
// members fail the filter for it.
TEST(CliRun, MissingCreationTimeIsAWarningOnStderr) {
    test::ZipMember one, two;
    one.name = "in1.txt";
    two.name = "in2.txt";
    test::TempTree tree{{{"pack.zip", test::make_zip({one, two})}}};
    // Neither member can pass a filter on a time it does not have, so nothing is found and the
    // status is 1.
    CliRun r = run({"--archives", "--time", "created", "--within", "7d", tree.root()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::size_t warnings = 0;
    // Each search starts one character past the last hit, so no occurrence is counted twice.
    for (std::size_t at = r.err.find("Warn Time: "); at != std::string::npos; at = r.err.find("Warn Time: ", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << r.err;
}

// A file name may hold a line feed, which makes line output ambiguous. A NUL cannot occur in a
// path, so -0 and --null keep such names whole.
TEST(CliRun, NewlinesInNamesSurviveTheNulSeparatedForm) {
    test::TempTree tree{{{"two\nlines.txt", "x"}, {"plain.txt", "y"}}};
    struct Row {
        const char* name;
        std::vector<std::string> flags;
        std::string separator;
    } rows[] = {
        {"lines", {}, "\n"},
        {"-0", {"-0"}, std::string(1, '\0')},
        {"--null", {"--null"}, std::string(1, '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> words = row.flags;
        words.push_back(tree.root());
        CliRun r = run(words);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> paths;
        for (std::size_t start = 0; start < r.out.size();) {
            const std::size_t end = r.out.find(row.separator, start);
            // Stopping here also keeps the loop finite: npos + 1 wraps round to 0, and the split
            // would start over.
            ASSERT_NE(end, std::string::npos) << "output does not end with the separator";
            paths.push_back(r.out.substr(start, end - start));
            start = end + 1;
        }
        // The order in which the walk reports files is not part of this check, so both lists are
        // sorted before they are compared.
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> expected = {tree.path("plain.txt"), tree.path("two\nlines.txt")};
        // Split at line feeds, the name holding one reads as two paths that do not exist.
        if (row.separator == "\n") expected = {tree.path("plain.txt"), tree.path("two"), "lines.txt"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths, expected);
        // The summary counts files, not lines, so it says 2 in all three forms. The space after
        // the digit keeps 20 or more from matching.
        EXPECT_EQ(r.err.rfind("Found: 2 ", 0), 0u) << r.err;
    }
}

// Scanning nothing is no error and ends with status 1. A path that is a file, or a folder that
// cannot be read, adds a warning after the summary; a folder that is merely empty does not.
TEST(CliRun, NothingScannedSaysWhy) {
    test::TempTree tree{{{"file.txt", "x"}, {"shut/inside.txt", "y"}, {"empty/", ""}}};
    struct Row {
        const char* name;
        std::string path;
        std::string warning;  // empty: none
    } rows[] = {
        {"a file", tree.path("file.txt"),
         "warning: " + tree.path("file.txt") + " is not a folder: nothing was scanned\n"},
        {"an empty folder", tree.path("empty"), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CliRun r = run({row.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string summary = "Found: 0 (0.00 B) / Scanned: 0 - Time: ";
        ASSERT_EQ(r.err.rfind(summary, 0), 0u) << r.err;
        const std::size_t line_end = r.err.find('\n');
        ASSERT_NE(line_end, std::string::npos);
        // What follows the first line must be exactly the warning, so the empty folder's row also
        // proves that nothing else is printed.
        EXPECT_EQ(r.err.substr(line_end + 1), row.warning);
    }
    // Permission bits bind only users without privileges.
    test::run_unprivileged(tree.root(), [&] {
        const std::string shut = tree.path("shut");
        ASSERT_EQ(::chmod(shut.c_str(), 0), 0);
        // The permissions are restored right after the run and before the checks, so that the
        // folder can be opened again whatever they find.
        CliRun r = run({shut});
        ::chmod(shut.c_str(), 0700);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Found: 0 (0.00 B) / Scanned: 0 - Time: ", 0), 0u) << r.err;
        // The line feed in front shows that the warning starts a line of its own after the
        // summary.
        EXPECT_NE(r.err.find("\nwarning: the folder " + shut + " cannot be read: nothing was scanned\n"),
                  std::string::npos)
            << r.err;
    });
}

TEST(CliRun, InterruptEndsTheRunWithItsSummary) {
    // The file would match, so empty output below can only come from the stop.
    test::TempTree tree{{{"a.txt", "abc"}}};
    CliOptions o;
    std::string msg;
    ASSERT_EQ(parse({tree.root()}, o, msg), -1);
    std::ostringstream out, err;
    // Records for each call of the handler whether it got a flag. It is called twice, first with
    // the flag and then with null, so a handler has to test the pointer before using it.
    std::vector<bool> calls;
    // What Ctrl-C does: set the flag that the run hands out before it starts.
    int status = run_cli(o, out, err, [&](StopFlag* flag) {
        calls.push_back(flag != nullptr);
        if (flag) flag->set();
    });
    // An interrupted run is no failure: it ends as a run without matches does, and still prints
    // its summary.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind("Found: 0 (0.00 B) / Scanned: 0 - Time: ", 0), 0u) << err.str();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// Someone watching a terminal sees each match as soon as it is printed: the output is flushed
// after every line, not only at the end. Through a pipe the same lines come in larger writes.
TEST(CliRun, TerminalGetsEveryLineFlushed) {
    // Records what had been written at each flush.
    struct Recorder : std::stringbuf {
        std::vector<std::string> flushed;
        // Called when the stream is flushed. str() returns everything written so far, so the
        // entries grow from one to the next; returning 0 reports success, as -1 would put the
        // stream into a failed state.
        int sync() override {
            flushed.push_back(str());
            return 0;
        }
    };
    test::TempTree tree{{{"a.txt", "1"}, {"b.txt", "2"}, {"sub/c.txt", "3"}}};
    CliOptions o;
    std::string msg;
    ASSERT_EQ(parse({"--mask", "*.txt", tree.root()}, o, msg), -1) << msg;
    // The same options are run twice, so the terminal argument is the one difference between the
    // two passes.
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        Recorder buf;
        std::ostream out(&buf);
        std::ostringstream err;
        EXPECT_EQ(run_cli(o, out, err, {}, terminal), 0);
        std::vector<std::string> lines;
        std::istringstream all(buf.str());
        for (std::string line; std::getline(all, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{tree.path("a.txt"), tree.path("b.txt"), tree.path("sub/c.txt")}));
        if (terminal) {
            // A flush after each line: every flushed text is the one before plus one line.
            ASSERT_EQ(buf.flushed.size(), 3u);
            for (std::size_t i = 0; i < buf.flushed.size(); ++i)
                EXPECT_EQ(std::count(buf.flushed[i].begin(), buf.flushed[i].end(), '\n'), static_cast<long>(i + 1));
        } else {
            // For a pipe the number of flushes is left open; what counts is that the last one
            // covers the whole output.
            ASSERT_FALSE(buf.flushed.empty());
            EXPECT_EQ(buf.flushed.back(), buf.str());
        }
    }
}

TEST(CliRun, JsonLines) {
    // The byte E9 on its own is not valid UTF-8, while JSON text has to be. The three bytes
    // expected below are U+FFFD, the replacement character.
    test::TempTree tree{{{"caf\xE9.txt", "abcd"}}};
    // An unknown language name is not refused: the run succeeds and the summary is in English.
    CliRun r = run({"--json", "--lang", "Klingon", tree.root()});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string found, finish, extra;
    std::getline(lines, found);
    std::getline(lines, finish);
    // Exactly two lines: one object for the match and one for the finish. A third read has to
    // fail.
    EXPECT_FALSE(std::getline(lines, extra));
    // The byte that is not UTF-8 is replaced, never a failure.
    EXPECT_EQ(found.rfind("{\"kind\":\"found\",\"path\":\"" + tree.root() + "/caf\xEF\xBF\xBD.txt\",\"mtime\":", 0), 0u)
        << found;
    EXPECT_EQ(finish.rfind("{\"kind\":\"finish\",\"summary\":\"Found: 1 (4.00 B) / Scanned: 1 - Time: ", 0), 0u)
        << finish;
}

TEST(CliOptions, WalkFlagsIntoRequest) {
    CliOptions o;
    std::string msg;
    ASSERT_EQ(parse({"--exclude-dir", "node_modules, src/build", "--max-depth", "2", "--follow-links", "--within",
                     "36h", "--time", "accessed", "--list-skipped", "/a", "/b"},
                    o, msg),
              -1)
        << msg;
    // Several roots are stored twice, as a list and joined with \";\" in search_path. With a
    // single root the list stays empty and search_path alone carries it, as checked further down.
    EXPECT_EQ(o.config.search_roots, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(o.config.search_path, "/a;/b");
    EXPECT_EQ(o.config.exclude_dirs, (std::vector<std::string>{"node_modules", "src/build"}));
    EXPECT_EQ(o.config.max_depth, 2);
    EXPECT_TRUE(o.config.follow_links);
    // 36 hours are kept as seconds: 36 * 3600 = 129600.
    EXPECT_EQ(o.config.within_seconds, 36 * 3600.0);
    EXPECT_EQ(o.config.date_time, FileTimeKind::kAccessed);
    EXPECT_TRUE(o.list_skipped);

    // Without the flags: one root, today's walk.
    CliOptions d;
    ASSERT_EQ(parse({"/a"}, d, msg), -1);
    // A default configuration is the yardstick, so the checks follow its values when these change.
    const SearchConfig defaults;
    EXPECT_EQ(d.config.search_path, "/a");
    EXPECT_TRUE(d.config.search_roots.empty());
    EXPECT_TRUE(d.config.exclude_dirs.empty());
    EXPECT_EQ(d.config.max_depth, defaults.max_depth);
    EXPECT_FALSE(d.config.follow_links);
    EXPECT_EQ(d.config.within_seconds, defaults.within_seconds);
    EXPECT_EQ(d.config.date_time, defaults.date_time);
}

// Bad walk values end with exit status 2 and a message in the language --lang names, before
// any folder is looked at.
TEST(CliOptions, BadWalkValuesInTheCurrentLanguage) {
    // `key` names the message in the language tables, so the expected text is looked up and not
    // spelled out here.
    struct Case {
        std::vector<std::string> words;
        const char* key;
    };
    const Case cases[] = {
        {{"--max-depth", "-1", "."}, "err_max_depth"},
        {{"--max-depth", "", "."}, "err_max_depth"},
        {{"--within", "7x", "."}, "err_within"},
        {{"--time", "birth", "."}, "err_time_kind"},
        {{".", "", "/b"}, "err_roots"},
    };
    // Two languages, because English alone would also pass if --lang were ignored.
    for (const char* lang : {"English", "Deutsch"}) {
        for (const auto& c : cases) {
            std::vector<std::string> words = c.words;
            words.insert(words.begin(), {"--lang", lang});
            SCOPED_TRACE(std::string(lang) + ": " + c.key);
            CliOptions o;
            std::string msg;
            EXPECT_EQ(parse(words, o, msg), 2);
            // Sets the language explicitly, so that the lookup in the next line does not depend on
            // what parsing left behind.
            LM().set_current_lang(lang);
            EXPECT_NE(msg.find(LM().get(c.key)), std::string::npos) << msg;
        }
    }
    // The setting outlives this test, and others compare with English text.
    LM().set_current_lang("English");
}

// A folder that cannot be read is skipped and does not fail the run: the other files are still
// found and the status stays 0.
TEST(CliRun, SeveralRootsAndSkippedFolders) {
    test::TempTree tree{{{"one/a.txt", "x"}, {"two/b.txt", "y"}, {"two/locked/c.txt", "z"}}};
    test::run_unprivileged(tree.root(), [&] {
        std::filesystem::permissions(tree.path("two/locked"), std::filesystem::perms::none);
        const std::string skipped = "skipped: " + tree.path("two/locked") + " (permission denied)\n";
        CliRun listed = run({"--list-skipped", tree.path("one"), tree.path("two")});
        EXPECT_EQ(listed.status, 0);
        // Compared unsorted: the matches of the first root come before those of the second.
        EXPECT_EQ(listed.out, tree.path("one/a.txt") + "\n" + tree.path("two/b.txt") + "\n");
        EXPECT_NE(listed.err.find(skipped), std::string::npos) << listed.err;
        EXPECT_NE(listed.err.find("Found: 2 (2.00 B) / Scanned: 2 - Time: "), std::string::npos) << listed.err;
        // Without --list-skipped only the summary is printed on stderr.
        CliRun quiet = run({tree.path("one"), tree.path("two")});
        EXPECT_EQ(quiet.err.find("skipped"), std::string::npos) << quiet.err;
        // In JSON form the skipped folder is an object on stdout, and it appears without
        // --list-skipped.
        CliRun json = run({"--json", tree.path("two")});
        EXPECT_NE(json.out.find("{\"kind\":\"skipped\",\"path\":\"" + tree.path("two/locked") +
                                "\",\"reason\":\"permission denied\"}"),
                  std::string::npos)
            << json.out;
        // A missing root among several is refused like a single missing one.
        EXPECT_EQ(run({tree.path("one"), tree.path("nope")}).status, 2);
        std::filesystem::permissions(tree.path("two/locked"), std::filesystem::perms::owner_all);
    });
}

// The entries of `folder`, sorted, one line each: the name, and with `times` the size and the
// time written too; "(none)" when the folder does not exist.
std::string folder_state(const std::string& folder, bool times = true) {
    namespace fs = std::filesystem;
    if (!fs::exists(folder)) return "(none)";
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string line = e.path().filename().string();
        // The time is a raw clock count, good for comparing two states. With it, a file rewritten
        // with the same content still shows as a change.
        if (times)
            line += " " + std::to_string(e.file_size()) + " " +
                std::to_string(e.last_write_time().time_since_epoch().count());
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out += e + "\n";
    return out;
}

// --clear-cache empties the per-user cache folder of tree files and of nothing else, alone or
// before a search; without the cache flags a search leaves that folder as it was.
TEST(CliRun, ClearCacheAndNoCacheWithoutTheFlags) {
    test::TempTree home{{{"cache/", ""}}};
    test::TempTree tree{{{"a.txt", "x"}}};
    // Moves the per-user cache into the temporary tree, so that the clearing below does not reach
    // the real one.
    test::EnvVar xdg("XDG_CACHE_HOME", home.path("cache"));
    const std::string folder = home.path("cache/quillmere");

    EXPECT_EQ(run({tree.root()}).status, 0);
    EXPECT_EQ(folder_state(folder), "(none)");  // not even made

    // Lays out two tree files, an unfinished one and two files whose names only come close, then
    // returns the folder's state. It can be called again after a clearing to restore the same set.
    const auto fill = [&] {
        home.write("cache/quillmere/0123456789abcdef.qmtc", "tree one");
        home.write("cache/quillmere/fedcba9876543210.qmtc", "tree two");
        home.write("cache/quillmere/fedcba9876543210.qmtc.part-4081957362", "unfinished");
        home.write("cache/quillmere/notes.txt", "not ours");
        home.write("cache/quillmere/notes.qmtc.part.txt", "not ours either");
        return folder_state(folder);
    };
    const std::string before = fill();
    // A limit without --cache changes nothing, though one as small as 1 would leave no room for
    // these files.
    EXPECT_EQ(run({"--mask", "*.txt", "--cache-limit", "1", tree.root()}).status, 0);
    EXPECT_EQ(folder_state(folder), before);
    // A mistyped search is refused before anything is cleared.
    EXPECT_EQ(run({"--clear-cache", tree.path("nope")}).status, 2);
    EXPECT_EQ(folder_state(folder), before);

    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const Case cases[] = {
        {{"--clear-cache"}, ""},
        {{"--clear-cache", tree.root()}, tree.path("a.txt") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        // The case before has emptied the folder, so every case starts from a full one.
        fill();
        CliOptions o;
        std::string msg;
        ASSERT_EQ(parse(c.words, o, msg), -1) << msg;
        std::ostringstream out, err;
        EXPECT_EQ(run_cli(o, out, err), 0);
        EXPECT_EQ(out.str(), c.out);
        // Takes the first line of stderr, since the run with a search prints its summary after it.
        // Without any line feed npos + 1 is 0, the text is empty and the check fails.
        EXPECT_EQ(err.str().substr(0, err.str().find('\n') + 1), "Cache cleared: " + folder + "\n");
        // The unfinished .part- file goes along with the tree files, while notes.qmtc.part.txt
        // stays although its name contains the same pieces.
        EXPECT_EQ(folder_state(folder, false), "notes.qmtc.part.txt\nnotes.txt\n");
    }

    // A tree file that cannot be removed: status 2, and no search.
    fill();
    test::run_unprivileged(home.root(), [&] {
        // Removing a file needs write permission on its folder. With read and search permission
        // alone the files can be listed but not deleted.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // home.root() holds files that would match, so the empty output shows that no search was
        // made.
        CliRun refused = run({"--clear-cache", home.root()});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "The cache could not be cleared: " + folder + "\n");
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    });
}

}  // namespace
}  // namespace qm::cli

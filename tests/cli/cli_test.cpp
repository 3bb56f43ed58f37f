#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "i18n/lang_manager.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qm::cli {
namespace {

// Parses a command line given as words (the program name is added).
int parse(std::vector<std::string> words, CliOptions& out, std::string& message) {
    words.insert(words.begin(), "quillmere-cli");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return parse_cli(static_cast<int>(argv.size()), argv.data(), out, message);
}

TEST(CliOptions, SplittingAsTheWindowDoes) {
    EXPECT_EQ(split_masks("*.txt, ,*.log"), (std::vector<std::string>{"*.txt", "", "*.log"}));
    EXPECT_EQ(split_masks(""), std::vector<std::string>{""});
    EXPECT_EQ(split_keywords("  a, ,b  "), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(split_keywords(" , ,").empty());
}

TEST(CliOptions, PortFallsBackTo587) {
    const std::pair<const char*, int> cases[] = {{"465", 465}, {" +25 ", 25}, {"abc", 587}, {"", 587}, {"12x", 587}};
    for (auto [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_port(text), port);
    }
}

TEST(CliOptions, Dates) {
    struct Case {
        const char* text;
        std::optional<LocalDateTime> expected;
    };
    const Case cases[] = {
        {"2024-03-05", LocalDateTime{2024, 3, 5}},
        {" 2024-3-5 ", LocalDateTime{2024, 3, 5}},
        {"2024-02-29", LocalDateTime{2024, 2, 29}},
        {"2023-02-29", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"24-03-05", std::nullopt},
        {"2024-003-05", std::nullopt},
        {"2024/03/05", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date_safe(c.text), c.expected);
    }
}

TEST(CliOptions, Sizes) {
    struct Case {
        const char* text;
        bool ok;
        const char* op;
        double bytes;
    };
    const Case cases[] = {
        {">1.5KB", true, ">", 1536},   {"<100", true, "<", 100},     {"=0B", true, "=", 0},
        {"> 2 mb", true, ">", 2097152}, {"=1e3", true, "=", 1000},   {">-1GB", true, ">", -1073741824.0},
        {"abc", false, "", 0},         {">", false, "", 0},          {"1KB", false, "", 0},
        {">1TB", false, "", 0},        {">1.5.2", false, "", 0},     {">1e", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto b = parse_size(c.text);
        ASSERT_EQ(b.has_value(), c.ok);
        if (!b) continue;
        EXPECT_EQ(b->op, c.op);
        EXPECT_EQ(b->bytes, c.bytes);
    }
}

TEST(CliOptions, CommandLineIntoRequest) {
    test::TempTree tree{{{"pass.txt", "s3cret\n"}}};
    CliOptions o;
    std::string msg;
    ASSERT_EQ(parse({"--mask", "*.txt, ,*.log", "--exclude", "", "--content", " a, b ", "--regex", "--whole",
                     "--date-from", "2024-1-2", "--date-to", "2024-02-30", "--size", "=1.5KB", "--attr", "rh",
                     "--copy-to", "", "--webhook", "http://127.0.0.1:9/x", "--smtp", "mail.example", "--smtp-port",
                     "465", "--smtp-password-file", tree.path("pass.txt"), "--json", "/data"},
                    o, msg),
              -1)
        << msg;
    const SearchConfig& c = o.config;
    EXPECT_EQ(c.search_path, "/data");
    EXPECT_EQ(c.file_masks, (std::vector<std::string>{"*.txt", "", "*.log"}));
    EXPECT_EQ(c.exclude_masks, std::vector<std::string>{""});
    EXPECT_EQ(c.content_keywords, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(c.regex_enabled && c.opt_whole && !c.opt_case);
    EXPECT_TRUE(c.date_enabled);
    EXPECT_EQ(c.date_from, (LocalDateTime{2024, 1, 2}));
    EXPECT_EQ(c.date_to, std::nullopt);  // not a real date: no bound, filter still on
    EXPECT_TRUE(c.size_enabled);
    EXPECT_EQ(c.size_operator, "=");
    EXPECT_EQ(c.size_bytes, 1536);
    EXPECT_TRUE(c.attr_enabled && c.attr_ro && c.attr_h && !c.attr_s && !c.attr_a);
    EXPECT_TRUE(c.do_copy);
    EXPECT_EQ(c.target_copy_path, "");
    EXPECT_TRUE(c.webhook_enabled && c.email_enabled);
    EXPECT_EQ(c.email_port, 465);
    EXPECT_EQ(c.email_pass, "s3cret");
    EXPECT_FALSE(c.sound_enabled);
    EXPECT_TRUE(o.json);

    CliOptions d;
    ASSERT_EQ(parse({"--date-to", "2024-5-6", "."}, d, msg), -1);
    EXPECT_EQ(d.config.date_to, (LocalDateTime{2024, 5, 6, 23, 59, 0}));
    EXPECT_EQ(d.config.date_from, std::nullopt);
    EXPECT_EQ(d.config.file_masks, std::vector<std::string>{"*.*"});
    EXPECT_TRUE(d.config.exclude_masks.empty());
}

TEST(CliOptions, ArgumentErrorsAndHelp) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--size", "big", "."},
        {"--attr", "rx", "."},
        {"--smtp-password-file", "/nonexistent/pass", "."},
        {"--no-such-option", "."},
    };
    for (const auto& words : bad) {
        SCOPED_TRACE(words.empty() ? "(none)" : words[0]);
        CliOptions o;
        std::string msg;
        EXPECT_EQ(parse(words, o, msg), 2);
        EXPECT_FALSE(msg.empty());
    }
    CliOptions o;
    std::string msg;
    EXPECT_EQ(parse({"--help"}, o, msg), 0);
    EXPECT_NE(msg.find("--smtp-password-file"), std::string::npos);
}

struct CliRun {
    int status;
    std::string out, err;
};

CliRun run(const std::vector<std::string>& words) {
    CliOptions o;
    std::string msg;
    EXPECT_EQ(parse(words, o, msg), -1) << msg;
    std::ostringstream out, err;
    int status = run_cli(o, out, err);
    return {status, out.str(), err.str()};
}

TEST(CliRun, OutputAndExitStatus) {
    test::TempTree tree{{{"a.txt", "abc"}, {"sub/b.log", "x"}}};
    const std::string root = tree.root();

    CliRun hit = run({"--mask", "*.log", root});
    EXPECT_EQ(hit.status, 0);
    EXPECT_EQ(hit.out, tree.path("sub/b.log") + "\n");
    EXPECT_EQ(hit.err.rfind("Found: 1 (1.00 B) / Scanned: 2 - Time: ", 0), 0u) << hit.err;

    CliRun none = run({"--mask", "*.doc", root});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    CliRun missing = run({tree.path("nope")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, LM().get("err_path") + "\n");

    CliRun failed = run({"--copy-to", tree.path("a.txt/x"), root});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err.rfind("ERR: ", 0), 0u) << failed.err;
}

TEST(CliRun, InterruptEndsTheRunWithItsSummary) {
    test::TempTree tree{{{"a.txt", "abc"}}};
    CliOptions o;
    std::string msg;
    ASSERT_EQ(parse({tree.root()}, o, msg), -1);
    std::ostringstream out, err;
    std::vector<bool> calls;
    // What Ctrl-C does: set the flag that the run hands out before it starts.
    int status = run_cli(o, out, err, [&](StopFlag* flag) {
        calls.push_back(flag != nullptr);
        if (flag) flag->set();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind("Found: 0 (0.00 B) / Scanned: 0 - Time: ", 0), 0u) << err.str();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST(CliRun, JsonLines) {
    test::TempTree tree{{{"caf\xE9.txt", "abcd"}}};
    CliRun r = run({"--json", "--lang", "Klingon", tree.root()});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string found, finish, extra;
    std::getline(lines, found);
    std::getline(lines, finish);
    EXPECT_FALSE(std::getline(lines, extra));
    // The byte that is not UTF-8 is replaced, never a failure.
    EXPECT_EQ(found.rfind("{\"kind\":\"found\",\"path\":\"" + tree.root() + "/caf\xEF\xBF\xBD.txt\",\"mtime\":", 0),
              0u)
        << found;
    EXPECT_EQ(finish.rfind("{\"kind\":\"finish\",\"summary\":\"Found: 1 (4.00 B) / Scanned: 1 - Time: ", 0), 0u)
        << finish;
}

}  // namespace
}  // namespace qm::cli

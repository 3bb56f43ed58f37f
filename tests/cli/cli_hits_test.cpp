// The command line's hit output and Boolean queries, run as a user would.
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qm::cli {
namespace {

struct CliRun {
    int status;
    std::string out, err;
};

// Runs parser and search in this process. parse_cli gives -1 when the search should go on; any
// other value is the exit status, and its message is returned as `err`, so tests check both kinds
// of failure in one place.
CliRun run(std::vector<std::string> words) {
    words.insert(words.begin(), "quillmere-cli");
    std::vector<char*> argv;
    // The pointers refer to the strings in `words`, so that vector must not change from here on;
    // the program name is inserted before this loop for that reason.
    for (auto& w : words) argv.push_back(w.data());
    CliOptions o;
    std::string msg;
    const int parsed = parse_cli(static_cast<int>(argv.size()), argv.data(), o, msg);
    if (parsed != -1) return {parsed, "", msg};
    std::ostringstream out, err;
    const int status = run_cli(o, out, err);
    return {status, out.str(), err.str()};
}

// Sorting frees the tests from the order in which files are found, so expected lists must be in
// sorted order too. Empty output gives no lines at all.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs one small tree through each hit flag and compares whole output lines, then checks the exit
// statuses and the JSON form.
TEST(CliHits, CountsLinesAndJson) {
    const std::string zip = test::make_zip({test::zip_member("m.txt", "x\nbeta\n")});
    test::TempTree tree{{{"a.txt", "alpha beta\nno\nbeta beta alpha\n"}, {"b.txt", "gamma\n"}, {"p.zip", zip}}};
    const std::string a = tree.path("a.txt"), member = tree.path("p.zip") + " > m.txt";
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::vector<std::string> want;  // sorted lines
    } cases[] = {
        {"no hit flag: paths as before", {}, {a, member}},
        {"count", {"--count"}, {a + ":2", member + ":1"}},
        {"count matches", {"--count-matches"}, {a + ":3", member + ":1"}},
        {"line numbers", {"-n"}, {a + ":1:alpha beta", a + ":3:beta beta alpha", member + ":2:beta"}},
        {"listed lines limited, counts whole", {"-n", "--max-count", "1"}, {a + ":1:alpha beta", member + ":2:beta"}},
        {"NOT: files without hits", {"--count", "--not"}, {tree.path("b.txt") + ":0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"--content", "beta", "--archives", tree.root()};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        const CliRun r = run(words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sorted_lines(r.out), c.want);
    }
    const CliRun none = run({"--content", "zeta", "--count", tree.root()});
    // A search that finds nothing ends with 1 and prints nothing; a limit of 0 is refused with 2.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    const CliRun bad = run({"--content", "beta", "--max-count", "0", tree.root()});
    EXPECT_EQ(bad.status, 2);

    // The output is not sorted here, because the hits must come before the "found" record of their
    // file. The mask keeps the run to a.txt, so the text starts with a known record.
    const CliRun json = run({"--content", "beta", "--json", "-n", "--mask", "a.txt", tree.root()});
    EXPECT_EQ(json.status, 0);
    const std::string p = "\"path\":\"" + a + "\"";
    const std::string want = "{\"kind\":\"hit\"," + p + ",\"line\":1,\"column\":7,\"text\":\"alpha beta\"}\n" +
        "{\"kind\":\"hit\"," + p + ",\"line\":3,\"column\":1,\"text\":\"beta beta alpha\"}\n" + "{\"kind\":\"found\"," +
        p + ",\"mtime\":";
    EXPECT_EQ(json.out.substr(0, want.size()), want);
    EXPECT_NE(json.out.find("\"hits\":3,\"matching_lines\":2}"), std::string::npos) << json.out;
}

// Each query finds what the same sets of single-keyword runs give; a query that cannot be read
// is refused with the place of its fault.
TEST(CliQuery, QueriesAreTheirSingleKeywordSets) {
    // The files hold each pair of the three colours, all three, none, and "red" inside a longer
    // phrase, so a wrong operator or grouping changes the set of files found.
    test::TempTree tree{{{"1.txt", "red green\n"},
                         {"2.txt", "red blue\n"},
                         {"3.txt", "green blue\n"},
                         {"4.txt", "red green blue\n"},
                         {"5.txt", "nothing\n"},
                         {"6.txt", "dark red light\n"}}};
    auto files_of = [&](std::vector<std::string> words) {
        words.push_back(tree.root());
        std::set<std::string> names;
        // Cuts the root and the separator behind it from each line, which leaves the bare file
        // name.
        for (const std::string& line : sorted_lines(run(words).out)) names.insert(line.substr(tree.root().size() + 1));
        return names;
    };
    // Every file of the tree, found by mask alone; the NOT cases subtract from it.
    const std::set<std::string> all = files_of({"--mask", "*.txt"});
    // These runs do not use --query, so the expected sets come from plain keyword search. Red
    // gives 1, 2, 4 and 6, green 1, 3 and 4, blue 2, 3 and 4, the phrase only 6.
    const std::set<std::string> red = files_of({"--content", "red"}), green = files_of({"--content", "green"}),
                                blue = files_of({"--content", "blue"}), phrase = files_of({"--content", "dark red"});
    auto both = [](const std::set<std::string>& x, const std::set<std::string>& y) {
        std::set<std::string> out;
        // The set algorithms need sorted input, which std::set provides.
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::inserter(out, out.end()));
        return out;
    };
    auto either = [](std::set<std::string> x, const std::set<std::string>& y) {
        x.insert(y.begin(), y.end());
        return x;
    };
    auto minus = [](const std::set<std::string>& x, const std::set<std::string>& y) {
        std::set<std::string> out;
        std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::inserter(out, out.end()));
        return out;
    };
    // The precedence rows are chosen so that the other reading gives another set. "red OR green
    // AND blue" gives 1, 2, 3, 4 and 6, but grouped from the left it would give 2, 3 and 4. "NOT
    // red AND green" gives only 3, where NOT over the whole would give 2, 3, 5 and 6.
    struct Case {
        const char* query;
        std::set<std::string> want;
    } cases[] = {
        {"red AND green", both(red, green)},
        {"red green", both(red, green)},
        {"red OR green AND blue", either(red, both(green, blue))},  // AND before OR
        {"(red OR green) AND blue", both(either(red, green), blue)},
        {"NOT red", minus(all, red)},
        {"NOT NOT red", red},
        {"red AND NOT green", minus(red, green)},
        {"NOT red AND green", minus(green, red)},  // NOT before AND
        {"\"dark red\" OR blue", either(phrase, blue)},
        {"((red AND (blue OR green)) OR NOT (red OR green OR blue))",
         either(both(red, either(blue, green)), minus(all, either(red, either(green, blue))))},
        {"or AND red", {}},  // lower-case words are terms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(files_of({"--query", "--content", c.query}), c.want);
    }
    // The options apply to every term; --not inverts the whole query.
    EXPECT_EQ(files_of({"--query", "--case", "--content", "RED OR blue"}), blue);
    // "red AND green" finds 1 and 4, so the inverted query finds 2, 3, 5 and 6.
    EXPECT_EQ(files_of({"--query", "--not", "--content", "red AND green"}), minus(all, both(red, green)));
    // Without --whole both terms would match inside "red" and "green"; as whole words they occur
    // nowhere.
    EXPECT_EQ(files_of({"--query", "--whole", "--content", "re OR gree"}), std::set<std::string>{});
    // The pattern matches 1, 2 and 4 but not 6, where "red" is not at the start. Taking away blue
    // leaves only 1.
    const std::set<std::string> starts_red = files_of({"--content-regex", "--content", "^re"});
    EXPECT_EQ(files_of({"--query", "--content-regex", "--content", "\"^re\" AND NOT \"bl.e\""}),
              minus(starts_red, blue));
    // Without the mode, the words are one keyword as before.
    EXPECT_EQ(files_of({"--content", "red AND green"}), std::set<std::string>{});

    // Positions count from 1. A term missing at the end is placed just past the text: "red AND"
    // has 7 characters, so 8. They count characters, not bytes: the u-umlaut takes two bytes in
    // UTF-8, yet the open quote is at 6. An empty pair of quotes counts as a missing term at its
    // first quote.
    struct Fault {
        const char* query;
        const char* message;
    } faults[] = {
        {"red AND", "Query: a term is expected at character 8 of \"red AND\""},
        {"OR red", "Query: a term is expected at character 1 of \"OR red\""},
        {"red AND ()", "Query: a term is expected at character 10 of \"red AND ()\""},
        {"(red OR green", "Query: the parenthesis at character 1 of \"(red OR green\" is not matched"},
        {"red) OR green", "Query: the parenthesis at character 4 of \"red) OR green\" is not matched"},
        {"gr\u00fcn \"red", "Query: the quote at character 6 of \"gr\u00fcn \"red\" is not closed"},
        {"red \"\"", "Query: a term is expected at character 5 of \"red \"\"\""},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.query);
        const CliRun r = run({"--query", "--content", f.query, tree.root()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
        // A refused query prints no results, not even for the part that could be read.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace qm::cli

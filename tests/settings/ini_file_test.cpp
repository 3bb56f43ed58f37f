/*
 * Tests the INI parser, the formatter and the file reader and writer built around them. A parsed
 * document is flattened to one string, so a whole result is compared in a single assertion. The
 * parsing and formatting tests work on strings alone; the file tests set up a temporary tree and
 * check both the reported outcome and the bytes on disk. The last one runs a write in a forked
 * child with a file-size limit, and the parent then inspects what the child left behind.
 */
#include "settings/ini_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace qm::settings {
namespace {

using ::testing::HasSubstr;

// "[section]" lines and "key=value" lines, one per line: the whole parsed content at a glance.
std::string dump(const IniDocument& doc) {
    std::string out;
    // Sections and entries come out in stored order, so equal dumps also mean equal order. A value
    // with line breaks is copied as it is, and its later lines stand there without a key.
    for (const IniSection& s : doc.sections) {
        out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
    }
    return out;
}

TEST(IniParse, AcceptsWellFormedTextsAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;  // nullopt: the text must be refused whole
    };
    // In the continued value, the blank line between "two" and "three" is kept because more of the
    // value follows it, while the two before "n" are dropped.
    const std::vector<Case> cases = {
        {"empty text", "", ""},
        {"comments and empty lines", "# a\n; b\n\n[S]\n   # indented comment\nk = v\n", "[S]\nk=v\n"},
        {"colon separates too", "[S]\nk: v\n", "[S]\nk=v\n"},
        {"first separator splits", "[S]\nk = a=b:c\n", "[S]\nk=a=b:c\n"},
        {"blanks around key and value dropped", "[S]\n  Key Name \t=   v  w  \n", "[S]\nkey name=v  w\n"},
        {"empty value", "[S]\nk =\n", "[S]\nk=\n"},
        {"keys in lower case", "[S]\nOpt_Case = YES\n", "[S]\nopt_case=YES\n"},
        {"section names keep their case", "[S]\n[s]\n", "[S]\n[s]\n"},
        {"no substitution", "[S]\nk = 100% %(x)s ${y} $HOME\n", "[S]\nk=100% %(x)s ${y} $HOME\n"},
        {"CR LF, LF and lone CR end lines", "[S]\r\na = 1\rb = 2\nc = 3\r\n", "[S]\na=1\nb=2\nc=3\n"},
        {"same key in two sections", "[A]\nk = 1\n[B]\nk = 2\n", "[A]\nk=1\n[B]\nk=2\n"},
        {"non-ASCII kept", "[Sekce]\njazyk = Čeština 中文\n", "[Sekce]\njazyk=Čeština 中文\n"},
        {"indented line continues the value", "[S]\nk = one\n  two\n\n\tthree\n\n\nn = x\n",
         "[S]\nk=one\ntwo\n\nthree\nn=x\n"},
        {"comment inside a continued value", "[S]\nk = a\n# c\n  b\n", "[S]\nk=a\nb\n"},
        {"equally indented lines are keys", "[S]\n  a = 1\n  b = 2\n", "[S]\na=1\nb=2\n"},
        {"key before any section", "k = v\n[S]\n", std::nullopt},
        {"stray line", "[S]\njunk\n", std::nullopt},
        {"empty key", "[S]\n = v\n", std::nullopt},
        {"empty brackets", "[S]\n[]\n", std::nullopt},
        {"section twice", "[S]\n[T]\n[S]\n", std::nullopt},
        {"key twice in other case", "[S]\nk = 1\nK = 2\n", std::nullopt},
        {"not UTF-8", "[S]\nk = \xff\n", std::nullopt},
        {"encoded surrogate is not UTF-8", "[S]\nk = \xed\xa0\x80\n", std::nullopt},
        {"byte-order mark makes the first line stray", "\xEF\xBB\xBF[S]\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<IniDocument> doc = parse_ini(c.text);
        // A mismatch here ends the whole test, so later rows do not run. Past this point expected
        // holds a value whenever doc does.
        ASSERT_EQ(doc.has_value(), c.expected.has_value());
        if (doc) {
            EXPECT_EQ(dump(*doc), *c.expected);
        }
    }
}

TEST(IniParse, FindsKeysInAnyCase) {
    const std::optional<IniDocument> doc = parse_ini("[General]\nOPT_Hex = on\n");
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->find("General"), nullptr);
    // Section names are matched by exact spelling; the folding to lower case applies to keys.
    EXPECT_EQ(doc->find("general"), nullptr);
    const std::string* v = doc->find("General")->find("opt_hex");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "on");
}

TEST(IniFormat, WritesCrLfLinesAndReadsBackTheSame) {
    IniDocument doc;
    // The second call for "General" must give back the section made by the first, as the expected
    // text has a single [General] header.
    doc.section("General").set("language", "中文");
    // The line break in the value must come out as CR LF plus a tab, which makes the rest a
    // continuation line when read back.
    doc.section("General").set("note", "100% sure\nsecond line");
    doc.section("Path").set("values", "[\"C:\\\\x\"]");
    // Asking for a section is enough to create it, so its header is written even without any key.
    doc.section("Empty");

    const std::string text = format_ini(doc);
    EXPECT_EQ(text,
              "[General]\r\nlanguage = 中文\r\nnote = 100% sure\r\n\tsecond line\r\n\r\n"
              "[Path]\r\nvalues = [\"C:\\\\x\"]\r\n\r\n"
              "[Empty]\r\n\r\n");
    const std::optional<IniDocument> back = parse_ini(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(dump(*back), dump(doc));
}

TEST(IniFile, ReadReportsMissingUnusableAndGoodFiles) {
    test::TempTree tree({{"good.ini", "[S]\r\nk = v\r\n"},
                         {"bom.ini", "\xEF\xBB\xBF[S]\r\nk = v\r\n"},
                         {"two-boms.ini", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk = v\r\n"},
                         {"bad.ini", "junk\r\n"},
                         {"dir.ini/", ""}});
    EXPECT_EQ(read_ini_file(tree.path("none.ini")).result, IniRead::kMissing);
    EXPECT_EQ(read_ini_file(tree.path("bad.ini")).result, IniRead::kMalformed);
    // A folder exists but cannot be read as a file: it counts as a file without sections.
    const IniFile dir = read_ini_file(tree.path("dir.ini"));
    EXPECT_EQ(dir.result, IniRead::kUnreadable);
    EXPECT_TRUE(dir.doc.sections.empty());
    const IniFile good = read_ini_file(tree.path("good.ini"));
    ASSERT_EQ(good.result, IniRead::kOk);
    EXPECT_EQ(dump(good.doc), "[S]\nk=v\n");
    // One leading byte-order mark is the file's encoding mark, not text; a second one is text.
    const IniFile bom = read_ini_file(tree.path("bom.ini"));
    ASSERT_EQ(bom.result, IniRead::kOk);
    EXPECT_EQ(dump(bom.doc), "[S]\nk=v\n");
    EXPECT_EQ(read_ini_file(tree.path("two-boms.ini")).result, IniRead::kMalformed);
}

TEST(IniFile, WriteReplacesTheFileAndReportsFailures) {
    // The old text is longer than the new one, so an overwrite that did not drop the old content
    // would leave a visible tail.
    test::TempTree tree({{"a.ini", "old content that is longer than the new one\n"}, {"file", "x"}});
    IniDocument doc;
    doc.section("S").set("k", "v");
    ASSERT_TRUE(write_ini_file(tree.path("a.ini"), doc).ok());
    EXPECT_EQ(test::TempTree::read_file(tree.path("a.ini")), "[S]\r\nk = v\r\n\r\n");

    // A folder that is really a file: opening fails, whoever runs the test.
    const Status no_dir = write_ini_file(tree.path("file/a.ini"), doc);
    EXPECT_FALSE(no_dir.ok());
    EXPECT_THAT(no_dir.message(), HasSubstr(tree.path("file/a.ini")));

    // A disk that fills up during the write: the failure is reported, the old file is kept
    // whole and no temporary file is left behind.
    const std::string before = test::TempTree::read_file(tree.path("a.ini"));
    IniDocument big;
    // The value takes 1 << 20 = 1048576 bytes, far above the 4096 bytes that the child may write
    // to a file.
    big.section("S").set("k", std::string(1 << 20, 'x'));
    // Signal handling and resource limits belong to the whole process, so they are changed in a
    // child and the test runner keeps its own.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
    // child. Leaving through _exit skips exit handlers and the flushing of output buffers
    // inherited from the parent. Status 0 means that the failure was reported.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(write_ini_file(tree.path("a.ini"), big).ok() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED comes first because the exit status has a meaning only for a child that ended by
    // itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write was reported as success";
    EXPECT_EQ(test::TempTree::read_file(tree.path("a.ini")), before);
    EXPECT_FALSE(std::filesystem::exists(tree.path("a.ini.tmp")));
}

}  // namespace
}  // namespace qm::settings

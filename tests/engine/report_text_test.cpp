// The run report's text: the header box in three languages with a fixed clock, the box's
// centring rule, the figure lines and the webhook's JSON body.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/report/notifications.h"
#include "engine/report/run_report.h"
#include "i18n/lang_manager.h"
#include "tests/support/local_clock.h"
#include "tests/support/run_parts.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qm {
namespace {

// The language set through LM() outlives a single test, so TearDown puts English back. It runs
// after a failed expectation too, which keeps Czech or Spanish labels out of whatever test comes
// next in the same program.
class ReportLanguage : public ::testing::Test {
protected:
    void TearDown() override { LM().set_current_lang("English"); }
};

// The English title has 28 characters, so 12 of the 40 columns are free, six on each side.
TEST_F(ReportLanguage, HeaderBoxIsCentredInEachLanguage) {
    struct Row {
        const char* language;
        std::string expected;
    } rows[] = {
        {"English",
         "╔════════════════════════════════════════╗\n"
         "║      REPORT: 2026-03-07  14:05:09      ║\n"
         "╚════════════════════════════════════════╝\n"},
        // Odd free width in a 40-wide box: the extra blank goes right (5 / 6).
        {"Español",
         "╔════════════════════════════════════════╗\n"
         "║     REPORTE: 2026-03-07  14:05:09      ║\n"
         "╚════════════════════════════════════════╝\n"},
        // 38 code points (41 bytes): the box grows to 46 with four blanks each side.
        {"Čeština",
         "╔══════════════════════════════════════════════╗\n"
         "║    VÝSLEDEK HLEDÁNÍ: 2026-03-07  14:05:09    ║\n"
         "╚══════════════════════════════════════════════╝\n"},
    };
    // One run serves all rows: the header follows the language current at the call, so switching
    // it between calls is enough.
    test::RunParts run;
    // Three quarters past the second, which the header cuts off.
    run.clock = [] { return test::fixed_local_time(2026, 3, 7, 14, 5, 9, 0.75); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        LM().set_current_lang(row.language);
        EXPECT_EQ(report::ascii_header(run.context), row.expected);
    }
}

// The inner width is the title's length plus 8, but at least 40, and the left margin is half the
// free width rounded down. A title of 31 leaves 9 free, split 4 and 5; one of 33 gives 41 with 4
// on each side.
TEST(HeaderBox, WidthAndMarginsFollowTitleLength) {
    struct Row {
        const char* name;
        std::string title;
        std::size_t width, left, right;
    } rows[] = {
        {"short even title", std::string(10, 'a'), 40, 15, 15},
        {"short odd title", std::string(31, 'a'), 40, 4, 5},
        {"32 fills the minimum box", std::string(32, 'a'), 40, 4, 4},
        {"33 makes an odd width", std::string(33, 'a'), 41, 4, 4},
        {"long title", std::string(60, 'a'), 68, 4, 4},
        {"code points, not bytes", "ÄÖÜ" + std::string(30, 'a'), 41, 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string border;
        // The border character takes several bytes in UTF-8, so it is appended once per column;
        // std::string's fill constructor repeats only a single char.
        for (std::size_t i = 0; i < row.width; ++i) border += "═";
        const std::string expected = "╔" + border + "╗\n║" + std::string(row.left, ' ') + row.title +
            std::string(row.right, ' ') + "║\n╚" + border + "╝\n";
        EXPECT_EQ(report::header_box(row.title), expected);
    }
}

// The blanks after each colon are constant, so figures line up only as far as the labels' lengths
// allow. An empty box still leaves the blank line, and the last line has no newline.
TEST(RunReport, FigureLinesFollowTheBoxWithFixedSpacing) {
    const struct {
        const char* name;
        std::string box;
        report::ReportLabels labels;
        // Order differs from the labels: found, size text, scanned, copied, then seconds, while
        // the text prints the time before the copied count.
        report::ReportFigures figures;
        std::string expected;
    } rows[] = {
        {"English labels after a box",
         "BOX\n",
         {"REPORT", "Found", "Scanned", "Time", "Copied"},
         {12, "3.45 MB", 1000, 0, 1.234},
         "BOX\n"
         "\n"
         "Found:     12 (3.45 MB)\n"
         "Scanned:   1000\n"
         "Time:       1.23 s\n"
         "Copied:     0"},
        {"longer labels do not stretch the blanks; durations keep two decimals",
         "",
         {"REPORTE", "Encontrados", "Analizados", "Tiempo", "Copiados"},
         {0, "0.00 B", 1234567, 42, 3601.5},
         "\n"
         "Encontrados:     0 (0.00 B)\n"
         "Analizados:   1234567\n"
         "Tiempo:       3601.50 s\n"
         "Copiados:     42"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::run_report(row.box, row.labels, row.figures), row.expected);
    }
}

// The quotes, backslash and line breaks in the sample must be escaped in JSON. Comparing the
// parsed value checks that they survive, whichever escapes the writer picks.
TEST(RunReport, WebhookBodyWrapsTheReportInACodeBlock) {
    const std::string report = "╔═╗\n\"quoted\" \\ back\nCopied:     0";
    const std::string body = report::webhook_body(report);
    const auto parsed = nlohmann::json::parse(body);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed.at("content").get<std::string>(), "```\n" + report + "\n```");
}

// The subject is built from the count and the size text alone, with no labels passed in.
TEST(RunReport, EmailSubjectIsNotTranslated) {
    EXPECT_EQ(report::email_subject(12, "3.45 MB"), "Quillmere Report: 12 files (3.45 MB)");
}

}  // namespace
}  // namespace qm

// The run report: a boxed header with the report's date, then the run's figures, one per line.
// Plain functions of their inputs (labels, figures, a local date and time), so any thread may
// call them; SearchEngine looks the labels up and reads the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/search_config.h"

namespace qm::changes {
struct ChangeLists;
}

namespace qm::report {

// Labels in the current language, looked up when the report is built.
struct ReportLabels {
    std::string header;   // report_header
    std::string found;    // report_found
    std::string scanned;  // report_scanned
    std::string time;     // report_time
    std::string copied;   // report_copied
};

struct ReportFigures {
    std::int64_t matched = 0;
    std::string matched_size_text;  // the engine's size text of matched_size
    std::int64_t scanned = 0;
    std::int64_t copied = 0;
    double duration = 0;  // seconds
};

// "<header>: YYYY-MM-DD  HH:MM:SS" (two blanks between date and time).
std::string report_title(const std::string& header, const LocalDateTime& when);

// The three-row box around `title`, each row ending with a line feed. The box is at least 40
// characters wide inside and leaves at least four blanks on either side of the title; widths
// count code points.
std::string header_box(const std::string& title);

// The line that names the content option "regular expression" and its patterns, as
// "<label>: <pattern>, <pattern>"; appended to the report when the option is on.
std::string content_regex_line(const std::string& label, const std::vector<std::string>& patterns);

// Header box, an empty line and the four figure lines; no line feed after the last one.
std::string run_report(const std::string& box, const ReportLabels& labels, const ReportFigures& figures);

// The webhook's JSON body: {"content": "```\n<report>\n```"}. With `changes` (a saved
// search's run) the body gains "new", "changed" and "gone", each a list of paths (the first
// kReportedChanges of each), "changes_counts" with the three full counts, and "carried_over",
// true when an earlier run's difference that could not be delivered is part of them.
std::string webhook_body(const std::string& report, const changes::ChangeLists* changes = nullptr);

// The most paths of each kind a report lists.
inline constexpr std::size_t kReportedChanges = 1000;

// The e-mail's section for a saved search's run: for each of new, changed, gone a line
// "<label> (<count>):" and its paths, two blanks in front of each, "  ..." after the first
// kReportedChanges; then the carried line when an undelivered difference is part of it.
struct ChangeLabels {
    std::string new_files;  // report_new
    std::string changed;    // report_changed
    std::string gone;       // report_gone
    std::string carried;    // report_carried
};
std::string changes_section(const ChangeLabels& labels, const changes::ChangeLists& changes);

// "Quillmere Report: <matched> files (<size text>)"; not translated.
std::string email_subject(std::int64_t matched, const std::string& size_text);

// The Message-ID header value "<unique@domain>", the domain taken after the last "@" of the
// sender's address; "localhost" when that is empty or holds anything but letters, digits, "-"
// and ".". `unique` is the caller's (letters, digits and dots).
std::string email_message_id(const std::string& unique, const std::string& sender);

}  // namespace qm::report

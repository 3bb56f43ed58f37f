/*
 * Assembles the report's texts by plain concatenation. header_box frames the title, run_report
 * sets the figures below it, and content_regex_line can add a line; the caller joins these and
 * passes the text to webhook_body, or puts changes_section after it for the e-mail. Both forms of
 * the change lists take the full count of a kind and show at most kReportedChanges of its paths.
 */
#include "engine/report/run_report.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/changes/saved_run.h"
#include "text/time_text.h"

namespace qm::report {

namespace {

constexpr std::size_t kMinBoxWidth = 40;
constexpr std::size_t kMinMargin = 4;

// Code points in well-formed UTF-8: every byte that is not a continuation byte starts one.
std::size_t code_points(const std::string& text) {
    // "é" is the two bytes C3 A9 and counts once, for C3. Counting bytes instead would push the
    // box's right wall out of line.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Takes a string, not a char, because the border piece "═" is several bytes long in UTF-8.
std::string repeat(const char* piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string two_decimals(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

// Plain ASCII ranges keep the locale out of it; a byte of any non-ASCII character matches none of
// them.
bool is_domain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string report_title(const std::string& header, const LocalDateTime& when) {
    return header + ": " + text::report_title_date(when);
}

std::string header_box(const std::string& title) {
    const std::size_t length = code_points(title);
    // Never less than length + 8, so the unsigned subtraction below cannot wrap. A title of 27
    // gets width 40 and 13 free, split 6 and 7; one of 33 gets width 41 and 4 on either side.
    const std::size_t width = std::max(length + 2 * kMinMargin, kMinBoxWidth);
    const std::size_t free = width - length;
    // The odd blank of an odd free width goes to the right, unless the width itself is odd.
    const std::size_t left = free / 2 + ((free % 2 == 1 && width % 2 == 1) ? 1 : 0);
    const std::size_t right = free - left;

    const std::string border = repeat("═", width);
    return "╔" + border + "╗\n" + "║" + std::string(left, ' ') + title + std::string(right, ' ') + "║\n" + "╚" +
        border + "╝\n";
}

std::string run_report(const std::string& box, const ReportLabels& labels, const ReportFigures& figures) {
    std::string out = box;
    out += "\n";
    out += labels.found + ":     " + std::to_string(figures.matched) + " (" + figures.matched_size_text + ")\n";
    out += labels.scanned + ":   " + std::to_string(figures.scanned) + "\n";
    out += labels.time + ":       " + two_decimals(figures.duration) + " s\n";
    out += labels.copied + ":     " + std::to_string(figures.copied);
    return out;
}

std::string content_regex_line(const std::string& label, const std::vector<std::string>& patterns) {
    std::string out = label + ":";
    // Only the first pattern follows a bare blank; with no patterns the line is just the label and
    // its colon.
    for (std::size_t i = 0; i < patterns.size(); ++i) out += (i ? ", " : " ") + patterns[i];
    return out;
}

std::string webhook_body(const std::string& report, const changes::ChangeLists* changes) {
    // The double braces matter: a list of pairs that start with a string becomes a JSON object,
    // not an array.
    nlohmann::json body = {{"content", "```\n" + report + "\n```"}};
    if (changes) {
        nlohmann::json counts;
        for (const auto kind : {changes::ChangeKind::New, changes::ChangeKind::Changed, changes::ChangeKind::Gone}) {
            std::vector<std::string> paths = changes->paths(kind);
            // Counted before the cut below: 1200 paths give the count 1200 and a list of 1000. A
            // kind without paths still gets 0 and an empty list.
            counts[changes::change_word(kind)] = paths.size();
            if (paths.size() > kReportedChanges) paths.resize(kReportedChanges);
            body[changes::change_word(kind)] = paths;
        }
        body["changes_counts"] = counts;
        body["carried_over"] = changes->carried;
    }
    // Labels come from a language file; a stray invalid byte must not make dump() throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string changes_section(const ChangeLabels& labels, const changes::ChangeLists& changes) {
    std::string out;
    const std::pair<changes::ChangeKind, const std::string*> parts[] = {{changes::ChangeKind::New, &labels.new_files},
                                                                        {changes::ChangeKind::Changed, &labels.changed},
                                                                        {changes::ChangeKind::Gone, &labels.gone}};
    for (const auto& [kind, label] : parts) {
        const std::vector<std::string> paths = changes.paths(kind);
        // A kind without paths keeps its line, ending in "(0):". The line feed goes in front of
        // later parts, so the section neither starts nor ends with one.
        out += (out.empty() ? "" : "\n") + *label + " (" + std::to_string(paths.size()) + "):";
        for (std::size_t i = 0; i < paths.size() && i < kReportedChanges; ++i) out += "\n  " + paths[i];
        if (paths.size() > kReportedChanges) out += "\n  ...";
    }
    if (changes.carried) out += "\n" + labels.carried;
    return out;
}

std::string email_subject(std::int64_t matched, const std::string& size_text) {
    return "Quillmere Report: " + std::to_string(matched) + " files (" + size_text + ")";
}

std::string email_message_id(const std::string& unique, const std::string& sender) {
    const auto at = sender.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : sender.substr(at + 1);
    // The test for empty is needed because all_of is true for an empty range. A sender without
    // "@", or one ending in ">", also gets "localhost".
    if (domain.empty() || !std::all_of(domain.begin(), domain.end(), is_domain_char)) domain = "localhost";
    return "<" + unique + "@" + domain + ">";
}

}  // namespace qm::report

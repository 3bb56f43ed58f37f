// The input checks' cases, one table for both front ends: tests/cli runs each row's command
// line, tests/ui puts each row's form into the window's controls; both expect the same problems.
#pragma once

#include <string>
#include <vector>

#include "request/option_table.h"

namespace qm::test {

struct FormCheckCase {
    const char* name;
    request::FormState form;
    // The same request as CLI words (the path is added); empty when the command line has no
    // such form (its --size refuses unreadable text as an argument error of its own).
    std::vector<std::string> cli;
    // The problems as the window reports them; the command line's keys differ where the option
    // table says so (cli_problems).
    std::vector<request::FormProblem> problems;
    // False where the window's control cannot hold the value (a spin box, a fixed choice).
    bool in_window = true;
};

// `problems` with the command line's message keys, as the option table maps them.
inline std::vector<request::FormProblem> cli_problems(std::vector<request::FormProblem> problems) {
    for (request::FormProblem& p : problems)
        for (const request::Failure& f : request::option_row(p.field).failures)
            if (f.key == p.key && !f.cli_key.empty()) p.key = f.cli_key;
    return problems;
}

// Builds a row's form from the defaults plus the row's own changes. The lambdas in the table
// capture nothing, which is what lets them convert to this plain function pointer.
inline request::FormState form_with(void (*set)(request::FormState&)) {
    request::FormState f;
    // Comes before the row's changes, so that a row about masks can replace it.
    f.masks = "*.*";
    set(f);
    return f;
}

inline const std::vector<FormCheckCase>& form_check_cases() {
    using request::FormField;
    using request::FormState;
    using request::Severity;
    static const std::vector<FormCheckCase> cases = {
        {"plain request", form_with([](FormState& f) { f.content = "needle"; }), {"--content", "needle"}, {}},
        {"hex all valid",
         form_with([](FormState& f) {
             f.v_hex = true;
             f.content = "4D 5A, ff";
         }),
         {"--hex", "--content", "4D 5A, ff"},
         {}},
        {"hex none valid",
         form_with([](FormState& f) {
             f.v_hex = true;
             f.content = "ZZ, 4G, 1";
         }),
         {"--hex", "--content", "ZZ, 4G, 1"},
         {{FormField::Content, Severity::Refusal, "warn_hex_none", "ZZ, 4G, 1"}}},
        {"hex some dropped",
         form_with([](FormState& f) {
             f.v_hex = true;
             f.content = "4D5A, Q1";
         }),
         {"--hex", "--content", "4D5A, Q1"},
         {{FormField::Content, Severity::Warning, "warn_hex_some", "Q1"}}},
        {"hex with only blanks and commas",
         form_with([](FormState& f) {
             f.v_hex = true;
             f.content = " , ";
         }),
         {"--hex", "--content", " , "},
         {}},
        {"invalid regex mask",
         form_with([](FormState& f) {
             f.v_regex = true;
             f.masks = "ok.*, [abc(";
         }),
         {"--regex", "--mask", "ok.*, [abc("},
         {{FormField::Masks, Severity::Refusal, "warn_regex", "[abc("}}},
        {"bracket mask without regex", form_with([](FormState& f) { f.masks = "[abc("; }), {"--mask", "[abc("}, {}},
        {"reversed dates",
         form_with([](FormState& f) {
             f.v_date = true;
             f.date_from = "2024-05-02";
             f.date_to = "2024-05-01";
         }),
         {"--date-from", "2024-05-02", "--date-to", "2024-05-01"},
         {{FormField::DateTo, Severity::Refusal, "warn_date_order", ""}}},
        {"same day both ends",
         form_with([](FormState& f) {
             f.v_date = true;
             f.date_from = "2024-05-01";
             f.date_to = "2024-5-1";
         }),
         {"--date-from", "2024-05-01", "--date-to", "2024-5-1"},
         {}},
        {"unreadable date",
         form_with([](FormState& f) {
             f.v_date = true;
             f.date_from = "yesterday";
         }),
         {"--date-from", "yesterday"},
         {{FormField::DateFrom, Severity::Warning, "warn_date", "yesterday"}}},
        {"unreadable size",
         form_with([](FormState& f) {
             f.v_size = true;
             f.size_text = "abc";
         }),
         {},
         {{FormField::Size, Severity::Refusal, "warn_size", "abc"}}},
        {"negative size",
         form_with([](FormState& f) {
             f.v_size = true;
             f.size_text = "-5";
         }),
         {"--size", ">-5"},
         {{FormField::Size, Severity::Refusal, "err_size_negative", "-5"}}},
        {"size of minus zero",
         form_with([](FormState& f) {
             f.v_size = true;
             f.size_text = "-0";
         }),
         {"--size", ">-0"},
         {}},
        {"SMTP security in another case",
         form_with([](FormState& f) { f.security = "ssl/tls"; }),
         {"--smtp-security", "ssl/tls"},
         {}},
        {"unknown SMTP security",
         form_with([](FormState& f) { f.security = "tls"; }),
         {"--smtp-security", "tls"},
         {{FormField::Security, Severity::Refusal, "err_smtp_security", "tls"}}},
        {"unreadable depth",
         form_with([](FormState& f) { f.max_depth = "x"; }),
         {"--max-depth", "x"},
         {{FormField::MaxDepth, Severity::Refusal, "err_max_depth", ""}}},
        {"within that is no count",
         form_with([](FormState& f) {
             f.v_within = true;
             f.within_count = "7x";
         }),
         {"--within", "7x"},
         {{FormField::Within, Severity::Refusal, "err_within_count", ""}}},
        {"archive depth beyond the range",
         form_with([](FormState& f) { f.archive_depth = "65"; }),
         {"--archive-depth", "65"},
         {{FormField::ArchiveDepth, Severity::Refusal, "err_archive_depth", "65"}},
         false},
        {"unknown encoding",
         form_with([](FormState& f) { f.encoding = "EBCDIC"; }),
         {"--encoding", "EBCDIC"},
         {{FormField::Encoding, Severity::Refusal, "err_encoding", "EBCDIC"}},
         false},
    };
    return cases;
}

}  // namespace qm::test

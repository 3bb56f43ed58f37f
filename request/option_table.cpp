#include "request/option_table.h"

#include <algorithm>

#include "engine/content/hex_keyword.h"
#include "engine/content/utf8_text.h"
#include "engine/name_masks.h"
#include "i18n/lang_manager.h"
#include "request/boolean_query.h"
#include "request/option_text.h"

namespace qm::request {

namespace {

using Out = std::vector<FormProblem>;

bool blank(std::string_view text) { return trim_white_space(text).empty(); }

void add(const OptionRow& row, std::size_t failure, FrontEnd to, std::string detail, Out& out,
         std::vector<std::string> args = {}) {
    const Failure& f = row.failures[failure];
    const std::string_view key = to == FrontEnd::Cli && !f.cli_key.empty() ? f.cli_key : f.key;
    out.push_back({row.field, f.severity, std::string(key), std::move(detail), std::move(args)});
}

void check_path(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    // One PATH word is one folder as given, whatever it holds; a missing folder is the run's to say.
    const bool bad = f.roots.empty() ? !split_roots(f.path)
                                     : f.roots.size() > 1 &&
            std::any_of(f.roots.begin(), f.roots.end(), [](const std::string& r) { return r.empty(); });
    if (bad) add(row, 0, to, {}, out);
}

// A mask that does not compile would match nothing: the run would look right and find nothing.
void check_masks(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!f.v_regex) return;
    std::string bad;
    for (const std::string& mask : split_masks(f.masks))
        if (!NameMasks::regex_compiles(mask)) bad += (bad.empty() ? "" : ", ") + mask;
    if (!bad.empty()) add(row, 0, to, bad, out);
}

// Hex mode where no keyword is valid would list every file; some left out is said and run.
// A pattern that does not compile is refused with the library's message and offset.
void check_content(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    std::vector<std::string> keywords;
    if (!f.v_query || blank(f.content)) {
        keywords = split_content(f.content, f.v_content_regex && !f.v_hex);
    } else {
        // The query's own faults are its row's; its terms are checked here as keywords are.
        auto parsed = parse_query(f.content);
        auto* query = std::get_if<ParsedQuery>(&parsed);
        if (!query) return;
        keywords = std::move(query->terms);
        if (f.v_hex) {
            // A term left out would change what the query means: one that is no hex refuses.
            std::string bad;
            for (const std::string& k : keywords)
                if (!parse_hex_keyword(k)) bad += (bad.empty() ? "" : ", ") + k;
            if (!bad.empty()) add(row, 0, to, bad, out);
            return;
        }
    }
    if (f.v_hex) {
        std::string dropped;
        std::size_t valid = 0;
        for (const std::string& k : keywords) {
            if (parse_hex_keyword(k)) ++valid;
            else dropped += (dropped.empty() ? "" : ", ") + k;
        }
        if (!keywords.empty() && valid == 0) add(row, 0, to, dropped, out);
        else if (!dropped.empty()) add(row, 1, to, dropped, out);
        return;
    }
    if (auto bad = content_pattern_problem(keywords, {f.v_content_regex, f.v_hex, f.v_case, f.v_whole})) {
        const std::string offset = std::to_string(bad->offset);
        if (to == FrontEnd::Cli) add(row, 2, to, bad->pattern, out, {bad->pattern, bad->message, offset});
        else add(row, 2, to, bad->pattern, out, {bad->pattern + ": " + bad->message, offset});
    }
}

// A query that cannot be read is refused with the place of the fault: a run of some other
// reading of it would find files the user did not ask for.
void check_query(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    // No content is a search by name, in query mode too.
    if (!f.v_query || blank(f.content)) return;
    const auto parsed = parse_query(f.content);
    const auto* fault = std::get_if<QueryFault>(&parsed);
    if (!fault) return;
    const std::size_t failure = fault->kind == QueryFault::Kind::kTermExpected ? 0
        : fault->kind == QueryFault::Kind::kUnmatchedParen                     ? 1
                                                                               : 2;
    add(row, failure, to, f.content, out, {std::to_string(fault->at), f.content});
}

void check_hit_lines(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!parse_hit_lines(f.hit_lines)) add(row, 0, to, f.hit_lines, out);
}

void check_encoding(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!parse_encoding(f.encoding)) add(row, 0, to, f.encoding, out);
}

// An unreadable date gives no bound, which is said; reversed dates would walk the whole tree to
// find nothing.
void check_date_from(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (f.v_date && !blank(f.date_from) && !parse_date_safe(f.date_from)) add(row, 0, to, f.date_from, out);
}

void check_date_to(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!f.v_date) return;
    if (!blank(f.date_to) && !parse_date_safe(f.date_to)) add(row, 0, to, f.date_to, out);
    const auto from = parse_date_safe(f.date_from);
    const auto until = parse_date_safe(f.date_to);
    if (from && until && *from > *until) add(row, 1, to, {}, out);
}

// A size that cannot be read would turn the filter off and widen the search.
void check_size(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!f.v_size) return;
    const auto size = parse_number(f.size_text);
    if (!size) add(row, 0, to, f.size_text, out);
    else if (*size < 0) add(row, 1, to, f.size_text, out);
}

void check_max_depth(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    std::optional<int> depth;
    if (!parse_max_depth(f.max_depth, depth)) add(row, 0, to, {}, out);
}

void check_within(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (f.v_within && !parse_within(f.within_count + f.within_unit)) add(row, 0, to, {}, out);
}

void check_time_kind(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!parse_time_kind(f.time_kind)) add(row, 0, to, {}, out);
}

void check_archive_depth(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!parse_archive_depth(f.archive_depth)) add(row, 0, to, f.archive_depth, out);
}

// A security word that is not known could send the login unencrypted.
void check_security(const OptionRow& row, const FormState& f, FrontEnd to, Out& out) {
    if (!parse_smtp_security(f.security)) add(row, 0, to, f.security, out);
}

constexpr Failure kRefuse(std::string_view key, std::string_view cli_key = {}) {
    return {key, Severity::Refusal, cli_key};
}
constexpr Failure kWarn(std::string_view key) { return {key, Severity::Warning, {}}; }

using F = FormField;
using S = FormState;

// The order is that of the fields on the screen, and that in which problems are reported.
const OptionRow kRows[] = {
    {F::Masks, "--mask", "", "cb_mask", &S::masks, {kRefuse("warn_regex")}, check_masks},
    {F::Content,
     "--content",
     "",
     "cb_key",
     &S::content,
     {kRefuse("warn_hex_none"), kWarn("warn_hex_some"), kRefuse("err_content_regex", "err_content_regex_cli")},
     check_content},
    {F::DateFrom, "--date-from", "", "e_date_from", &S::date_from, {kWarn("warn_date")}, check_date_from},
    {F::DateTo,
     "--date-to",
     "",
     "e_date_to",
     &S::date_to,
     {kWarn("warn_date"), kRefuse("warn_date_order")},
     check_date_to},
    {F::Size, "--size", "", "e_size", &S::size_text, {kRefuse("warn_size"), kRefuse("err_size_negative")}, check_size},
    {F::Security, "--smtp-security", "", "cb_sec", &S::security, {kRefuse("err_smtp_security")}, check_security},
    {F::Path, "PATH", "", "cb_path", &S::path, {kRefuse("err_roots")}, check_path},
    {F::MaxDepth,
     "--max-depth",
     "walk_max_depth",
     "e_max_depth",
     &S::max_depth,
     {kRefuse("err_max_depth")},
     check_max_depth},
    {F::FollowLinks, "--follow-links", "walk_follow_links", "", nullptr, {}, nullptr},
    {F::Within,
     "--within",
     "walk_within_count",
     "e_within",
     &S::within_count,
     {kRefuse("err_within_count", "err_within")},
     check_within},
    {F::TimeKind, "--time", "walk_time", "cb_time_kind", &S::time_kind, {kRefuse("err_time_kind")}, check_time_kind},
    {F::Encoding, "--encoding", "opt_encoding", "cb_enc", &S::encoding, {kRefuse("err_encoding")}, check_encoding},
    {F::ArchiveDepth,
     "--archive-depth",
     "archive_depth",
     "sp_archive_depth",
     &S::archive_depth,
     {kRefuse("err_archive_depth")},
     check_archive_depth},
    {F::Excludes, "--exclude", "", "cb_exclude", nullptr, {}, nullptr},
    {F::ExcludeDirs, "--exclude-dir", "", "cb_exclude_dirs", nullptr, {}, nullptr},
    {F::CopyTarget, "--copy-to", "", "cb_copy", &S::copy_target, {}, nullptr},
    // The command line's letters are an argument error of its own; the window has check boxes.
    {F::Attributes, "--attr", "", "", nullptr, {}, nullptr},
    // A port that is no whole number in 1..65535 gives the default port: it changes where the
    // report goes, never what is searched.
    {F::Port, "--smtp-port", "", "e_port", &S::port, {}, nullptr},
    {F::Cache, "--cache", "cache_enabled", "", nullptr, {}, nullptr},
    {F::CacheLimit, "--cache-limit", "cache_limit", "sp_cache_limit", nullptr, {}, nullptr},
    // Saved searches: the window has its list of them instead.
    {F::SavedSearch, "--saved", "", "", nullptr, {}, nullptr},
    {F::SaveAs, "--save-as", "", "", nullptr, {}, nullptr},
    {F::SavedDir, "--saved-dir", "", "", nullptr, {}, nullptr},
    {F::ChangesOnly, "--changes-only", "", "", nullptr, {}, nullptr},
    // Settings without a control of their own.
    {F::ArchiveMaxBytes, "", "archive_max_bytes", "", nullptr, {}, nullptr},
    {F::ArchiveMaxRatio, "", "archive_max_ratio", "", nullptr, {}, nullptr},
    {F::AutoCodePage, "", "auto_code_page", "", nullptr, {}, nullptr},
    {F::PreviewContext, "", "preview_context", "sp_context", nullptr, {}, nullptr},
    // Check boxes stored after everything earlier versions stored, so not rows of kOptionFlags.
    // A query's fault is in the content box's text; the window binds the mode's own check box.
    {F::Query,
     "--query",
     "opt_query",
     "",
     nullptr,
     {kRefuse("err_query_term"), kRefuse("err_query_paren"), kRefuse("err_query_quote")},
     check_query},
    // The command line counts hits for its output flags (--count, --line-number, ...).
    {F::Hits, "", "opt_hits", "", nullptr, {}, nullptr},
    {F::HitLines, "--max-count", "hit_lines", "", &S::hit_lines, {kRefuse("err_hit_lines")}, check_hit_lines},
};

}  // namespace

std::array<const OptionFlag*, kOptionFlags.size()> option_flags_by_load_step() {
    std::array<const OptionFlag*, kOptionFlags.size()> out{};
    for (const OptionFlag& flag : kOptionFlags) out[static_cast<std::size_t>(flag.load_step)] = &flag;
    return out;
}

const OptionFlag& option_flag_row(bool FormState::*form) {
    return *std::find_if(kOptionFlags.begin(), kOptionFlags.end(),
                         [form](const OptionFlag& flag) { return flag.form == form; });
}

std::span<const OptionRow> option_table() { return kRows; }

const OptionRow& option_row(FormField field) {
    return *std::find_if(std::begin(kRows), std::end(kRows), [field](const OptionRow& r) { return r.field == field; });
}

std::string default_text(const OptionRow& row) { return row.text ? FormState{}.*row.text : std::string(); }

std::vector<FormProblem> check_form(const FormState& form, FrontEnd to) {
    std::vector<FormProblem> out;
    for (const OptionRow& row : kRows)
        if (row.check) row.check(row, form, to, out);
    return out;
}

bool refused(const std::vector<FormProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(),
                       [](const FormProblem& p) { return p.severity == Severity::Refusal; });
}

std::string problem_text(const FormProblem& p) {
    const std::string text = LM().get(p.key);
    if (p.args.empty()) return p.detail.empty() ? text : text + ": " + p.detail;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '0') : 0;
        if (text[i] == '%' && n >= 1 && n <= 9 && n <= p.args.size()) {
            out += p.args[n - 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace qm::request

// The search options, each once: its field, command-line flag, settings key, the window's
// control (by object name), check and the policy for a bad value. A bad value is
// either refused (the field is marked, the reason shown, nothing walked) or warned about and
// the run goes ahead; the window, the command line and a settings file read into the window
// follow the same row. The policies are chosen so that a bad value never silently widens or
// empties a search. Pure functions; any thread may call them.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "request/form_request.h"

namespace qm::request {

enum class FormField {
    Masks,
    Content,
    DateFrom,
    DateTo,
    Size,
    Security,
    Path,
    MaxDepth,
    FollowLinks,
    Within,
    TimeKind,
    Encoding,
    ArchiveDepth,
    Excludes,
    ExcludeDirs,
    CopyTarget,
    Attributes,
    Port,
    Cache,
    CacheLimit,
    ArchiveMaxBytes,
    ArchiveMaxRatio,
    AutoCodePage,
    PreviewContext,
    SavedSearch,
    SaveAs,
    SavedDir,
    ChangesOnly,
    Query,
    Hits,
    HitLines,
};
enum class Severity { Warning, Refusal };
// Where a message is shown: its text may differ where the two take a value in different forms
// (the window's "changed within" box takes only the count, the command line the whole span).
enum class FrontEnd { Window, Cli };

struct FormProblem {
    FormField field;
    Severity severity;
    std::string key;     // string key of the message (i18n tables)
    std::string detail;  // the offending text as typed; empty when the message says it all
    // Values for the message's %1, %2, ... when it has them (detail is then not appended).
    std::vector<std::string> args = {};
    bool operator==(const FormProblem&) const = default;
};

// One way a row's value can be bad: the message keys and the policy.
struct Failure {
    std::string_view key;
    Severity severity = Severity::Refusal;
    std::string_view cli_key = {};  // the command line's text, when it differs
};

struct OptionRow {
    FormField field;
    std::string_view cli_flag;      // empty: the command line has none
    std::string_view settings_key;  // empty: not stored
    std::string_view binding;       // the window control's object name; empty: none
    std::string FormState::*text;   // the value as text, when it is one; else nullptr
    std::array<Failure, 3> failures;
    // Appends the problems the value has (an option that is off has none); null: any value is fine.
    void (*check)(const OptionRow& row, const FormState& form, FrontEnd to, std::vector<FormProblem>& out);
    // A settings file's value that cannot be read: the default is used and this is said (%1 the
    // key, %2 the stored text). Refusing would lose the rest of a file written before; the
    // default is what a fresh window searches with, so nothing is silently widened or emptied.
    Failure stored = {"warn_stored_default", Severity::Warning};
};

// The option check boxes, each once: its key in a settings file, which is also the object name
// of the window's check box, its value in the form and in the request, and the command line's
// flag that ticks it. In the order a settings file writes them; `load_step` is the order a
// settings file is applied in (as earlier versions applied it, which matters when a malformed
// value stops loading there).
struct OptionFlag {
    std::string_view key;
    bool FormState::*form;
    bool SearchConfig::*request;
    int load_step;
    std::string_view cli_flag;  // empty: the command line has none (--copy-to implies copying)
};
inline constexpr std::array<OptionFlag, 12> kOptionFlags = {{
    {"copy_enabled", &FormState::v_copy, &SearchConfig::do_copy, 0, ""},
    {"skip_hidden", &FormState::v_skip_hidden, &SearchConfig::skip_hidden, 1, "--skip-hidden"},
    {"sound_enabled", &FormState::v_sound, &SearchConfig::sound_enabled, 3, "--sound"},
    {"search_archives", &FormState::v_archives, &SearchConfig::search_archives, 2, "--archives"},
    {"search_documents", &FormState::v_documents, &SearchConfig::search_documents, 10, "--documents"},
    {"opt_case", &FormState::v_case, &SearchConfig::opt_case, 4, "--case"},
    {"opt_not", &FormState::v_not, &SearchConfig::opt_not, 5, "--not"},
    {"opt_whole", &FormState::v_whole, &SearchConfig::opt_whole, 6, "--whole"},
    {"opt_hex", &FormState::v_hex, &SearchConfig::opt_hex, 7, "--hex"},
    {"opt_all", &FormState::v_all, &SearchConfig::opt_all, 8, "--all"},
    {"opt_content_regex", &FormState::v_content_regex, &SearchConfig::opt_content_regex, 9, "--content-regex"},
    {"regex_enabled", &FormState::v_regex, &SearchConfig::regex_enabled, 11, "--regex"},
}};
// The row of kOptionFlags whose form value is `form`.
const OptionFlag& option_flag_row(bool FormState::*form);

// The settings keys of the parts of the "changed within the last" option that its row (which
// stores the count) does not hold: whether it is on, and the unit of the window's count.
inline constexpr std::string_view kWithinEnabledKey = "walk_within_enabled";
inline constexpr std::string_view kWithinUnitKey = "walk_within_unit";
// kOptionFlags in the order of load_step.
std::array<const OptionFlag*, kOptionFlags.size()> option_flags_by_load_step();

std::span<const OptionRow> option_table();
const OptionRow& option_row(FormField field);
// What a fresh window and a missing flag or key give: FormState's default, the one home.
std::string default_text(const OptionRow& row);

// The problems of the form, in the order of the table; empty when it is fine.
std::vector<FormProblem> check_form(const FormState& form, FrontEnd to = FrontEnd::Window);

// True when any problem refuses the run.
bool refused(const std::vector<FormProblem>& problems);

// The message in the current language: the key's text with its %1, %2, ... filled in, or the
// text, then ": " and the detail if any.
std::string problem_text(const FormProblem& problem);

}  // namespace qm::request

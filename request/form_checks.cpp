#include "request/form_checks.h"

#include <algorithm>

#include "engine/content/hex_keyword.h"
#include "engine/name_masks.h"
#include "i18n/lang_manager.h"
#include "request/option_text.h"

namespace qm::request {

namespace {

std::string trimmed_copy(const std::string& text) {
    // Only to decide whether a box was left empty; the reading rules trim on their own.
    const auto first = text.find_first_not_of(" \t\r\n");
    // Trailing blanks stay, which does not matter for a test of emptiness.
    return first == std::string::npos ? std::string() : text.substr(first);
}

// A blank date is no problem, so a range may be left open at either end.
void check_date(const std::string& text, FormField field, std::vector<FormProblem>& out) {
    if (!trimmed_copy(text).empty() && !parse_date_safe(text))
        out.push_back({field, Severity::Warning, "warn_date", text});
}

}  // namespace

std::vector<FormProblem> check_form(const FormState& f) {
    std::vector<FormProblem> out;
    if (f.v_regex) {
        for (const std::string& mask : split_masks(f.masks)) {
            if (!NameMasks::regex_compiles(mask))
                out.push_back({FormField::Masks, Severity::Warning, "warn_regex", mask});
        }
    }
    if (f.v_hex) {
        const std::vector<std::string> keywords = split_keywords(f.content);
        std::string dropped;
        std::size_t valid = 0;
        for (const std::string& k : keywords) {
            if (parse_hex_keyword(k)) ++valid;
            else dropped += (dropped.empty() ? "" : ", ") + k;
        }
        if (!keywords.empty() && valid == 0)
            out.push_back({FormField::Content, Severity::Refusal, "warn_hex_none", dropped});
        else if (!dropped.empty()) out.push_back({FormField::Content, Severity::Warning, "warn_hex_some", dropped});
    }
    if (f.v_date) {
        check_date(f.date_from, FormField::DateFrom, out);
        check_date(f.date_to, FormField::DateTo, out);
        const auto from = parse_date_safe(f.date_from);
        const auto to = parse_date_safe(f.date_to);
        if (from && to && *from > *to) out.push_back({FormField::DateTo, Severity::Warning, "warn_date_order", {}});
    }
    if (f.v_size) {
        const auto size = parse_number(f.size_text);
        if (!size) out.push_back({FormField::Size, Severity::Warning, "warn_size", f.size_text});
        else if (*size < 0) out.push_back({FormField::Size, Severity::Refusal, "err_size_negative", f.size_text});
    }
    if (!parse_smtp_security(f.security))
        out.push_back({FormField::Security, Severity::Refusal, "err_smtp_security", f.security});
    return out;
}

bool refused(const std::vector<FormProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(),
                       [](const FormProblem& p) { return p.severity == Severity::Refusal; });
}

std::string problem_text(const FormProblem& p) {
    std::string text = LM().get(p.key);
    if (!p.detail.empty()) text += ": " + p.detail;
    return text;
}

}  // namespace qm::request

#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/name_masks.h"

#include <pcre2.h>

#include <algorithm>
#include <string>

namespace qm {

// One compiled expression. Match data is kept per thread, so matching allocates nothing once a
// thread has warmed up.
class NameMasks::Regex {
public:
    static std::unique_ptr<Regex> compile(const std::string& pattern) {
        int err = 0;
        PCRE2_SIZE offset = 0;
        // Anchored at compile time (not at match time) so that the JIT serves the match.
        pcre2_code* code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
        if (!code) return nullptr;
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
        return std::unique_ptr<Regex>(new Regex(code));
    }
    ~Regex() { pcre2_code_free(code_); }

    bool match(std::string_view name) const {
        struct Data {
            pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
            ~Data() { pcre2_match_data_free(md); }
        };
        thread_local Data data;
        if (!data.md) return false;
        return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data.md, nullptr) >= 0;
    }

private:
    explicit Regex(pcre2_code* code) : code_(code) {}
    pcre2_code* code_;
};

namespace {

// Whether any of `masks` matches `name`. A mask that can tell by the name's end does so; for
// the others the name is folded once (an ASCII name byte for byte).
bool any_matches(const std::vector<Wildcard>& masks, std::string_view name) {
    thread_local std::string ascii;
    thread_local std::u32string folded;
    enum class Fold { kNone, kAscii, kPoints } fold = Fold::kNone;
    for (const Wildcard& w : masks) {
        if (const std::optional<bool> answer = w.answer_by_tail(name)) {
            if (*answer) return true;
            continue;
        }
        if (fold == Fold::kNone) {
            fold = fold_ascii_name(name, ascii) ? Fold::kAscii : Fold::kPoints;
            if (fold == Fold::kPoints) fold_name(name, folded);
        }
        if (fold == Fold::kAscii ? w.matches_folded_ascii(ascii) : w.matches_folded(folded)) return true;
    }
    return false;
}

}  // namespace

bool NameMasks::regex_compiles(const std::string& pattern) { return Regex::compile(pattern) != nullptr; }

NameMasks::NameMasks(const SearchConfig& config) : regex_mode_(config.regex_enabled) {
    for (const auto& m : config.file_masks) {
        if (regex_mode_) include_regex_.push_back(Regex::compile(m));
        else every_name_ = include_wild_.emplace_back(m).matches_every_name() || every_name_;
    }
    for (const auto& m : config.exclude_masks) exclude_.emplace_back(m);
}

NameMasks::~NameMasks() = default;

bool NameMasks::include(std::string_view name) const {
    if (regex_mode_) {
        for (const auto& re : include_regex_)
            if (re && re->match(name)) return true;
        return false;
    }
    return every_name_ || any_matches(include_wild_, name);
}

bool NameMasks::exclude(std::string_view name) const { return !exclude_.empty() && any_matches(exclude_, name); }

}  // namespace qm

#include "engine/content/regex_term.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>

#include "engine/content/regex_literals.h"
#include "engine/content/text_codecs.h"

namespace qm {

namespace {

// Word characters as for keywords: letters, numbers, underscore.
constexpr std::string_view kWordBoundary =
    "(?:(?<=[\\p{L}\\p{N}_])(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])(?=[\\p{L}\\p{N}_]))";

struct MatchData {
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    ~MatchData() { pcre2_match_data_free(md); }
};

pcre2_match_data* match_data() {
    thread_local MatchData data;
    return data.md;
}

// The match limit of a search, explicit so that it does not depend on how the library was built;
// and the lower one of the single attempts that take over once a search has reached it.
constexpr std::uint32_t kSearchLimit = 10'000'000;
constexpr std::uint32_t kAttemptLimit = 1'000'000;

bool is_limit(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// Without JIT (not built in, or out of memory) the interpreter gives the same answers; it also
// takes over where the JIT's stack is too small.
int match_once(const pcre2_code* code, PCRE2_SPTR subject, std::size_t length, std::size_t start, uint32_t options,
               pcre2_match_data* md, pcre2_match_context* limits) {
    int rc = pcre2_match(code, subject, length, start, options, md, limits);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, length, start, options | PCRE2_NO_JIT, md, limits);
    return rc;
}

// Longer patterns would make each literal's neighbourhood cost more than a run of lines.
constexpr std::size_t kLongestAroundLiterals = 256;

// A buffer per thread for the text around one literal: a few hundred bytes at most.
std::string& piece_buffer() {
    thread_local std::string buffer;
    return buffer;
}

// Which ASCII characters the one-character item `source` matches alone, compiled as the term is;
// all of them when there is no item or it does not compile alone.
std::array<bool, 128> ascii_matches(const std::string& source, uint32_t flags) {
    std::array<bool, 128> table;
    table.fill(true);
    if (source.empty()) return table;
    const std::string whole = "\\A(?:" + source + ")\\z";
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* item =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(whole.data()), whole.size(), flags, &code, &offset, nullptr);
    if (!item) return table;
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    for (unsigned c = 0; c < 128; ++c) {
        const auto one = static_cast<PCRE2_UCHAR>(c);
        table[c] = pcre2_match(item, &one, 1, 0, 0, md, nullptr) >= 0;
    }
    pcre2_match_data_free(md);
    pcre2_code_free(item);
    return table;
}

std::size_t next_character(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

}  // namespace

struct RegexTerm::Code {
    pcre2_code* code = nullptr;
    pcre2_code* anchored = nullptr;  // the same, matched only at the start it is given
    bool jit = false;                // compiled for the JIT, so that its direct entry may be used
    pcre2_match_context* search_limit = nullptr;
    pcre2_match_context* attempt_limit = nullptr;
    ~Code() {
        pcre2_code_free(code);
        pcre2_code_free(anchored);
        pcre2_match_context_free(search_limit);
        pcre2_match_context_free(attempt_limit);
    }
};

std::unique_ptr<RegexTerm> RegexTerm::compile(std::string_view pattern, RegexOptions options, RegexError* error) {
    const uint32_t flags = PCRE2_UTF | PCRE2_UCP | (options.case_sensitive ? 0u : PCRE2_CASELESS);
    int code = 0;
    PCRE2_SIZE offset = 0;
    // The pattern as typed must compile on its own: inside the word test a stray ")" would pair
    // with the test's own "(" (")(" balances there and matches everywhere).
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &offset, nullptr);
    if (!compiled) {
        if (error) {
            PCRE2_UCHAR buf[256];
            pcre2_get_error_message(code, buf, sizeof buf);
            error->message = reinterpret_cast<const char*>(buf);
            error->offset = std::min<std::size_t>(offset, pattern.size());
        }
        return nullptr;
    }
    std::string full(pattern);
    if (options.whole_words) {
        pcre2_code_free(compiled);
        full = std::string(kWordBoundary) + "(?:" + full + ")" + std::string(kWordBoundary);
        compiled =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(full.data()), full.size(), flags, &code, &offset, nullptr);
        if (!compiled) {
            // The pattern alone is fine but not inside the word test (a "\Q" that quotes it away).
            if (error) *error = {"the pattern cannot stand inside a group", 0};
            return nullptr;
        }
    }
    std::unique_ptr<RegexTerm> term(new RegexTerm());
    term->code_ = std::make_unique<Code>();
    Code& c = *term->code_;
    c.code = compiled;
    c.anchored = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(full.data()), full.size(), flags | PCRE2_ANCHORED, &code,
                               &offset, nullptr);
    c.search_limit = pcre2_match_context_create(nullptr);
    c.attempt_limit = pcre2_match_context_create(nullptr);
    // What compiled once compiles anchored too: only memory can be short here.
    if (!c.anchored || !c.search_limit || !c.attempt_limit) {
        if (error) *error = {"out of memory", 0};
        return nullptr;
    }
    c.jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    pcre2_jit_compile(c.anchored, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
    pcre2_set_match_limit(c.search_limit, kSearchLimit);
    pcre2_set_match_limit(c.attempt_limit, kAttemptLimit);
    uint32_t lookbehind = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
    // Characters of up to 4 bytes, and one more so that a character cut at the window's start
    // (dropped when decoded) cannot shorten what the look-behind sees.
    term->lookbehind_bytes_ = (static_cast<std::size_t>(lookbehind) + 1) * 4;
    const RegexLiterals analysis = analyse_regex(pattern, !options.case_sensitive);
    term->line_local_ = analysis.line_local && !analysis.literals.empty();
    term->lookbehind_chars_ = static_cast<std::size_t>(lookbehind) + 1;
    term->around_literals_ = term->line_local_ && analysis.longest > 0 && analysis.longest <= kLongestAroundLiterals;
    term->longest_ = term->around_literals_ ? analysis.longest : 0;
    term->before_literal_ = ascii_matches(analysis.before_literal, flags);
    term->after_literal_ = ascii_matches(analysis.after_literal, flags);
    for (const std::string& literal : analysis.literals) {
        term->literals_.emplace_back(literal, !options.case_sensitive);
        term->gapped_.emplace_back(literal, !options.case_sensitive);
    }
    return term;
}

RegexTerm::~RegexTerm() = default;

bool RegexTerm::search_range(std::string_view text, std::size_t length, std::size_t start, bool partial,
                             std::size_t repeat_from, RegexEffort& effort) const {
    // With more of the stream to come, a hard partial match marks a place where the answer
    // depends on text not yet read (a $, a \b or a quantifier reaching the end). From the
    // repeated part on the next window decides; before it, the match is longer than the
    // carry-over and the search goes on from the next character, so that a later complete
    // match (the "c" of "a.*b|c") is still found.
    const uint32_t options = PCRE2_NO_UTF_CHECK | (partial ? PCRE2_PARTIAL_HARD : 0u);
    pcre2_match_data* md = match_data();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (start <= length) {
        if (effort.exhausted()) {
            effort.leave_undecided();
            return false;
        }
        const int rc = match_once(code_->code, subject, length, start, options, md, code_->search_limit);
        if (rc >= 0) return true;
        if (is_limit(rc)) {
            effort.give_up(kSearchLimit);
            return search_each_start(text, length, start, partial, repeat_from, effort);
        }
        if (rc != PCRE2_ERROR_PARTIAL) return false;
        const std::size_t at = pcre2_get_ovector_pointer(md)[0];
        if (at >= repeat_from || at >= length) return false;
        start = next_character(text, at);
    }
    return false;
}

bool RegexTerm::search_each_start(std::string_view text, std::size_t length, std::size_t start, bool partial,
                                  std::size_t repeat_from, RegexEffort& effort) const {
    // The limit ended the search at some start, before any match, and the library does not say
    // which. Each start from `start` on is tried alone, under a lower limit: a hostile start then
    // costs little, and a match after it is still found. The partial matches mean what they mean
    // above.
    const uint32_t options = PCRE2_NO_UTF_CHECK | (partial ? PCRE2_PARTIAL_HARD : 0u);
    pcre2_match_data* md = match_data();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    for (std::size_t at = start; at <= length; at = next_character(text, at)) {
        if (effort.exhausted()) {
            effort.leave_undecided();
            return false;
        }
        const int rc = match_once(code_->anchored, subject, length, at, options, md, code_->attempt_limit);
        if (rc >= 0) return true;
        if (is_limit(rc)) effort.give_up(kAttemptLimit);
        else if (rc == PCRE2_ERROR_PARTIAL && at >= repeat_from) return false;
    }
    return false;
}

bool RegexTerm::search(std::string_view text, std::size_t start, bool more_follows, std::size_t repeat_from,
                       RegexEffort& effort) const {
    return search_range(text, text.size(), start, more_follows, repeat_from, effort);
}

bool RegexTerm::search_with_literals(std::string_view text, std::size_t start, bool more_follows,
                                     std::size_t repeat_from, RegexEffort& effort) const {
    if (!line_local_) {
        const std::string_view searched = text.substr(std::min(start, text.size()));
        if (!literals_.empty() && std::none_of(literals_.begin(), literals_.end(), [&](const LiteralFinder& l) {
                return l.occurs_in(searched);
            }))
            return false;
        return search(text, start, more_follows, repeat_from, effort);
    }
    // Every match holds a literal and lies within one line, so only the lines holding a literal
    // are searched; each as the text up to and with its line feed, so that what a match looks
    // at around it is what it sees in the whole text.
    for (const LiteralFinder& literal : literals_) {
        for (std::size_t at = literal.find(text, start); at != LiteralFinder::npos;) {
            const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
            const std::size_t line = before == std::string_view::npos ? 0 : before + 1;
            const void* after = std::memchr(text.data() + at, '\n', text.size() - at);
            const std::size_t end = after ? static_cast<const char*>(after) - text.data() + 1 : text.size();
            const bool open = end == text.size() && more_follows;
            if (search_range(text, end, std::max(line, start), open, open ? repeat_from : end, effort)) return true;
            at = end < text.size() ? literal.find(text, end) : LiteralFinder::npos;
        }
    }
    return false;
}

bool RegexTerm::search_around_literals(std::string_view raw, std::size_t start, bool more_follows,
                                       std::size_t* undecided, const RegexEffort& effort) const {
    // Every match holds an occurrence of a literal, so it starts at most longest_ - 1 characters
    // before the occurrence's rarest byte and ends at most longest_ after it; what it looks at
    // reaches lookbehind_chars_ further back and one character further on (\b, and the word
    // test of whole words; the understood subset has no other look-around). Every character of
    // the text starts at an ASCII byte or at the lead byte of a well-formed sequence, and
    // decoding from such a byte (or up to one) gives exactly the text there, so each such
    // neighbourhood is decoded alone. A match found in it is a match of the text when it starts
    // no later than the occurrence (it then ends, and looks, inside the neighbourhood); a later
    // one is left to the occurrence it holds.
    const char* base = raw.data();
    const char* end = base + raw.size();
    // The bytes of the character that starts at `i`, or 0 where none does.
    auto char_length = [&](std::size_t i) -> std::size_t {
        const auto b = static_cast<unsigned char>(base[i]);
        if (b < 0x80) return 1;
        if (b < 0xC2 || b > 0xF4) return 0;  // continuation bytes, and bytes that never lead
        return static_cast<std::size_t>(utf8_char_length(base + i, end));
    };
    auto back = [&](std::size_t from, std::size_t chars) {
        for (std::size_t n = 0; n < chars && from > 0;)
            if (char_length(--from) > 0) ++n;
        return from;
    };
    std::string& buffer = piece_buffer();
    pcre2_match_data* md = match_data();
    *undecided = raw.size();
    for (const GappedFinder& literal : gapped_) {
        for (std::size_t at = literal.find(raw, start); at < *undecided; at = literal.find(raw, at + 1)) {
            if (effort.exhausted()) {
                *undecided = at;
                break;
            }
            // Most occurrences in binary data fail on the characters right beside them. Bytes that
            // start no character are dropped; a character that is not ASCII, or none at the
            // window's ends, is left to the search.
            std::size_t p = at;
            while (p > 0 && char_length(--p) == 0) {
            }
            const auto before = static_cast<unsigned char>(base[p]);
            if (p < at && before < 0x80 && !before_literal_[before]) continue;
            p = at + 1;
            while (p < raw.size() && char_length(p) == 0) ++p;
            if (p < raw.size() && static_cast<unsigned char>(base[p]) < 0x80 &&
                !after_literal_[static_cast<unsigned char>(base[p])])
                continue;
            const std::size_t first = back(at, longest_ - 1);
            const std::size_t lo = back(first, lookbehind_chars_);
            // Near the window's start the search starts where the whole window's would: at the
            // character holding `start`.
            const std::size_t search_from = std::max(first, start);
            const std::size_t most = at - lo + 4 * (longest_ + 2);
            if (buffer.size() < most) buffer.resize(most);
            char* out = buffer.data();
            std::size_t length = 0, from = std::string::npos, occurrence = 0, after = 0;
            std::size_t i = lo;
            while (i < raw.size()) {
                const std::size_t n = char_length(i);
                if (from == std::string::npos && i + std::max<std::size_t>(n, 1) > search_from) from = length;
                if (i == at) occurrence = length;
                if (n == 0) {
                    ++i;
                    continue;
                }
                if (i >= at && ++after > longest_ + 2) break;
                std::memcpy(out + length, base + i, n);
                length += n;
                i += n;
            }
            if (i == raw.size() && more_follows) {
                *undecided = lo;
                break;
            }
            if (from > occurrence) continue;
            const auto* subject = reinterpret_cast<PCRE2_SPTR>(out);
            int rc = code_->jit
                ? pcre2_jit_match(code_->code, subject, length, from, 0, md, code_->attempt_limit)
                : pcre2_match(code_->code, subject, length, from, PCRE2_NO_UTF_CHECK, md, code_->attempt_limit);
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
                rc = pcre2_match(code_->code, subject, length, from, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md,
                                 code_->attempt_limit);
            if (rc >= 0 && pcre2_get_ovector_pointer(md)[0] <= occurrence) return true;
            if (is_limit(rc)) {
                // Its lines are searched whole, where the effort keeps count.
                *undecided = lo;
                break;
            }
        }
    }
    return false;
}

bool RegexTerm::matches_plain(std::string_view text, bool* undecided) const {
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NO_JIT, md,
                               code_->search_limit);
    pcre2_match_data_free(md);
    if (undecided) *undecided = is_limit(rc);
    return rc >= 0;
}

std::vector<std::pair<std::size_t, std::size_t>> RegexTerm::all_matches(std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (!is_valid_utf8(text)) return out;
    pcre2_match_data* md = match_data();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::size_t start = 0;
    while (start <= text.size()) {
        const int rc = pcre2_match(code_->code, subject, text.size(), start, PCRE2_NO_UTF_CHECK, md, nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        if (ov[1] > ov[0]) out.emplace_back(ov[0], ov[1]);
        start = ov[1] > ov[0] ? ov[1] : next_character(text, ov[1]);
        if (ov[1] < ov[0]) break;  // \K may put the start after the end
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> regex_hits_in_text(std::string_view text,
                                                                    const std::vector<std::string>& patterns,
                                                                    RegexOptions options) {
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    for (const std::string& pattern : patterns)
        if (auto term = RegexTerm::compile(pattern, options, nullptr)) {
            auto found = term->all_matches(text);
            hits.insert(hits.end(), found.begin(), found.end());
        }
    std::sort(hits.begin(), hits.end());
    return hits;
}

}  // namespace qm

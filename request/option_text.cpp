/*
 * Turns typed text into the values a search request holds: lists of masks, keywords, patterns and
 * folders, and single numbers, dates, sizes, ports and named choices. The number readers share one
 * path: trim, check the shape by hand, convert with from_chars, then test the range, so that
 * from_chars never decides alone what is accepted. The size readers cut off the unit first and
 * give the rest to parse_number. Bad text mostly comes back as nullopt for the caller to report,
 * while parse_port falls back to its default. No state is kept between calls, so they can run in
 * any order.
 */
#include "request/option_text.h"

#include "engine/content/regex_term.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/content/utf8_text.h"
#include "text/ascii_case.h"
#include "text/time_text.h"

namespace qm::request {

namespace {

using text::lower_ascii;

// Compares ranges by hand because std::isdigit is undefined for the negative char values that
// UTF-8 bytes can have.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// With keep_empty, "a,,b" gives three pieces and an empty text gives one empty piece; without it
// they give two pieces and an empty list.
std::vector<std::string> split_commas(std::string_view text, bool keep_empty) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = trim_white_space(text.substr(0, comma));
        if (keep_empty || !piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// The grammar of a decimal float literal, so that from_chars cannot also take "inf", "nan" or
// hexadecimal forms.
bool is_decimal_literal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // The count covers both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::vector<std::string> split_masks(std::string_view text) { return split_commas(text, true); }

std::vector<std::string> split_keywords(std::string_view text) { return split_commas(trim_white_space(text), false); }

// Walks the text once and cuts at a comma only while both counters are 0. Quotes, classes and
// comments are skipped by moving i to their last character, and groups and braces are counted
// because they can nest. For example, "a{2,3},b" gives "a{2,3}" and "b": the first comma is met
// with braces at 1, the second with 0.
std::vector<std::string> split_patterns(std::string_view text) {
    text = trim_white_space(text);
    std::vector<std::string> out;
    auto add = [&](std::string_view piece) {
        piece = trim_white_space(piece);
        if (!piece.empty()) out.emplace_back(piece);
    };
    std::size_t begin = 0;
    int groups = 0, braces = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size() && text[i + 1] == 'Q') {
                const std::size_t end = text.find("\\E", i + 2);
                if (end == std::string_view::npos) break;  // quoted to the end
                // Leaves i on the E, and the loop's own step then moves past it. In "\Qa,b\E,c"
                // the quote's comma is jumped over and the one after \E splits.
                i = end + 1;
            } else {
                // \cX takes the character after it too ("\c," is a control character).
                i += i + 1 < text.size() && text[i + 1] == 'c' ? 2 : 1;
            }
        } else if (c == '[') {
            // A class: a ']' right after the '[' (or '[^') is a member, [:name:] is one item, and
            // escapes hold what they hold.
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '^') ++j;
            if (j < text.size() && text[j] == ']') ++j;
            for (; j < text.size() && text[j] != ']'; ++j) {
                if (text[j] == '\\') {
                    if (j + 1 < text.size() && text[j + 1] == 'Q') {
                        const std::size_t end = text.find("\\E", j + 2);
                        j = end == std::string_view::npos ? text.size() : end + 1;
                    } else {
                        ++j;
                    }
                } else if (text.substr(j).starts_with("[:")) {
                    // [:alpha:] and [:^alpha:]; any other "[:" is two members.
                    std::size_t end = j + 2;
                    if (end < text.size() && text[end] == '^') ++end;
                    while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
                    // Leaves j on the ']' of ":]" so that the loop steps past it; otherwise that
                    // bracket would end the class early, and the comma in "[[:alpha:],]" would
                    // split the pattern.
                    if (text.substr(end).starts_with(":]")) j = end + 1;
                }
            }
            // The test is >= because an escape or an unclosed \Q at the end can leave j one past
            // text.size().
            if (j >= text.size()) break;  // the class runs to the end
            i = j;
        } else if (c == '(' && text.substr(i).starts_with("(?#")) {
            const std::size_t end = text.find(')', i);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '(') {
            ++groups;
        } else if (c == ')') {
            // Held at 0 so that a stray ')' cannot hide later commas: in "a),b" a count of -1
            // would fail the test for 0 and the text would stay in one piece.
            groups = std::max(0, groups - 1);
        } else if (c == '{') {
            ++braces;
        } else if (c == '}') {
            braces = std::max(0, braces - 1);
        } else if (c == ',' && groups == 0 && braces == 0) {
            add(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // Adds the last piece, and after one of the breaks above also everything from the last cut to
    // the end.
    add(text.substr(begin));
    return out;
}

std::vector<std::string> split_content(std::string_view text, bool patterns) {
    return patterns ? split_patterns(text) : split_keywords(text);
}

std::optional<LocalDateTime> parse_date_safe(std::string_view text) {
    return text::parse_date_field_text(trim_white_space(text));
}

std::optional<LocalDateTime> parse_date_to(std::string_view text) {
    auto d = parse_date_safe(text);
    if (d) d->hour = 23, d->minute = 59;
    return d;
}

std::optional<double> parse_number(std::string_view text) {
    text = trim_white_space(text);
    // Also refuses an empty text, so front() on the next line has a character to read.
    if (!is_decimal_literal(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number out of a double's range, such as "1e999", is reported through ec and refused.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Units are powers of 1024. An empty unit is unknown here; both callers treat it as bytes before
// asking.
std::optional<double> unit_factor(std::string_view unit) {
    std::string u(unit);
    for (char& c : u) c = lower_ascii(c);
    if (u == "b") return 1.0;
    if (u == "kb") return 1024.0;
    if (u == "mb") return 1048576.0;
    if (u == "gb") return 1073741824.0;
    return std::nullopt;
}

std::optional<SizeBound> parse_size_bound(std::string_view text) {
    text = trim_white_space(text);
    // The operator is a single character, so ">=5" is refused later, when "=5" turns out to be no
    // number.
    if (text.empty() || (text[0] != '>' && text[0] != '<' && text[0] != '=')) return std::nullopt;
    SizeBound bound;
    bound.op = std::string(1, text[0]);
    text.remove_prefix(1);
    std::size_t end = text.size();
    // Scans back from the end so that an exponent stays with the number: ">1e3KB" splits into
    // "1e3" and "KB", which makes 1024000 bytes.
    while (end > 0 &&
           ((text[end - 1] >= 'a' && text[end - 1] <= 'z') || (text[end - 1] >= 'A' && text[end - 1] <= 'Z')))
        --end;
    const std::string_view unit = text.substr(end);
    const auto number = parse_number(text.substr(0, end));
    const auto factor = unit.empty() ? std::optional<double>(1.0) : unit_factor(unit);
    if (!number || !factor) return std::nullopt;
    bound.bytes = *number * *factor;
    bound.number = trim_white_space(text.substr(0, end));
    bound.unit = unit;
    return bound;
}

std::optional<unsigned long long> parse_byte_amount(std::string_view text) {
    text = trim_white_space(text);
    std::size_t end = text.size();
    while (end > 0 &&
           ((text[end - 1] >= 'a' && text[end - 1] <= 'z') || (text[end - 1] >= 'A' && text[end - 1] <= 'Z')))
        --end;
    std::string unit(text.substr(end));
    // The short forms (500M, 2G) name the same units as the size filter's KB, MB and GB.
    if (unit.size() == 1 && lower_ascii(unit[0]) != 'b') unit += 'B';
    const auto number = parse_number(text.substr(0, end));
    const auto factor = unit.empty() ? std::optional<double>(1.0) : unit_factor(unit);
    if (!number || !factor) return std::nullopt;
    // Rounding comes before the range test, so "0.9" becomes 0 and is refused, while "1.5K" gives
    // 1536.
    const double bytes = std::floor(*number * *factor);
    // 2^64 is the first double beyond the range; the comparison is exact.
    if (!(bytes >= 1) || bytes >= 18446744073709551616.0) return std::nullopt;
    // The range test must stay ahead of this cast, since converting a double that does not fit the
    // integer type is undefined.
    return static_cast<unsigned long long>(bytes);
}

int parse_port(std::string_view text) {
    text = trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is already removed, so demanding a digit here stops from_chars from taking a second
    // one, as in "+-25".
    if (text.empty() || !is_digit(text.front())) return kDefaultSmtpPort;
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || negative || v < 1 || v > 65535)
        return kDefaultSmtpPort;
    return v;
}

std::optional<std::string> parse_smtp_security(std::string_view text) {
    std::string lower(trim_white_space(text));
    for (char& c : lower) c = lower_ascii(c);
    for (const char* word : {kSmtpStartTls, kSmtpImplicitTls, kSmtpPlain}) {
        std::string known(word);
        for (char& c : known) c = lower_ascii(c);
        // Returns the constant's own spelling, not the typed one, so later code can compare with
        // the constants directly.
        if (lower == known) return std::string(word);
    }
    return std::nullopt;
}

std::optional<Encoding> parse_encoding(std::string_view text) {
    std::string lower(trim_white_space(text));
    for (char& c : lower) c = lower_ascii(c);
    for (const EncodingName& name : kEncodingNames) {
        std::string word(name.word);
        for (char& c : word) c = lower_ascii(c);
        if (lower == word) return name.encoding;
        // Aliases are compared as stored, so they must be lower case in the table to match. Empty
        // ones are skipped, or an empty text would name an encoding.
        for (std::string_view alias : name.aliases)
            if (!alias.empty() && lower == alias) return name.encoding;
    }
    return std::nullopt;
}

// Nothing is trimmed, so a blank is refused. Repeated letters are harmless, and an empty text
// gives a result with no letter set, not nullopt.
std::optional<AttrLetters> parse_attr_letters(std::string_view text) {
    AttrLetters a;
    for (char c : text) {
        switch (lower_ascii(c)) {
            case 'r': a.ro = true; break;
            case 'h': a.h = true; break;
            case 's': a.s = true; break;
            case 'a': a.a = true; break;
            default: return std::nullopt;
        }
    }
    return a;
}

std::optional<std::vector<std::string>> split_roots(std::string_view text) {
    // An empty text also leaves here, as one empty folder; the refusal of empty pieces applies
    // only once there is a ';'.
    if (text.find(';') == std::string_view::npos) return std::vector<std::string>{std::string(text)};
    std::vector<std::string> roots;
    for (;;) {
        const std::size_t semicolon = text.find(';');
        const std::string_view piece = trim_white_space(text.substr(0, semicolon));
        if (piece.empty()) return std::nullopt;
        roots.emplace_back(piece);
        if (semicolon == std::string_view::npos) break;
        text.remove_prefix(semicolon + 1);
    }
    return roots;
}

namespace {

// A whole number of decimal digits only, no sign; nullopt when empty or too large for an int.
std::optional<int> parse_count(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars would accept a leading minus, so signs are ruled out first.
    for (char c : text)
        if (!is_digit(c)) return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// On false, out keeps its earlier value, so the caller must test the result before using it.
bool parse_max_depth(std::string_view text, std::optional<int>& out) {
    text = trim_white_space(text);
    if (text.empty()) {
        out.reset();
        return true;
    }
    const auto depth = parse_count(text);
    if (!depth) return false;
    out = *depth;
    return true;
}

std::optional<int> parse_archive_depth(std::string_view text) {
    const auto depth = parse_count(trim_white_space(text));
    if (!depth || *depth < 1 || *depth > 64) return std::nullopt;
    return depth;
}

std::optional<double> parse_within(std::string_view text) {
    text = trim_white_space(text);
    if (text.size() < 2) return std::nullopt;
    double unit = 0;
    switch (lower_ascii(text.back())) {
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 86400; break;
        default: return std::nullopt;
    }
    const auto count = parse_count(text.substr(0, text.size() - 1));
    if (!count || *count == 0) return std::nullopt;
    // "90m" gives 90 * 60 = 5400. The product is computed in double, so a large count cannot
    // overflow an int. "90 m" never gets here, because parse_count refuses the blank.
    return *count * unit;
}

std::optional<FileTimeKind> parse_time_kind(std::string_view text) {
    std::string lower(trim_white_space(text));
    for (char& c : lower) c = lower_ascii(c);
    if (lower == "modified") return FileTimeKind::kModified;
    if (lower == "created") return FileTimeKind::kCreated;
    if (lower == "accessed") return FileTimeKind::kAccessed;
    return std::nullopt;
}

std::optional<PatternProblem> content_pattern_problem(const SearchConfig& config) {
    // The braces fill PatternOptions by position; as its fields are all bool, a swapped pair would
    // still compile.
    return content_pattern_problem(config.content_keywords,
                                   {config.opt_content_regex, config.opt_hex, config.opt_case, config.opt_whole});
}

std::optional<PatternProblem> content_pattern_problem(const std::vector<std::string>& keywords,
                                                      PatternOptions options) {
    // Hex mode wins over regex, so the keywords are then not compiled at all.
    if (!options.regex || options.hex) return std::nullopt;
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        RegexError error;
        if (!RegexTerm::compile(keywords[i], {options.case_sensitive, options.whole_words}, &error))
            return PatternProblem{i, keywords[i], error.message, error.offset};
    }
    return std::nullopt;
}

std::optional<unsigned long long> parse_hit_lines(std::string_view text) {
    text = trim_white_space(text);
    // Any 18 digits fit in 64 bits, so the loop needs no overflow check. Leading zeros count
    // towards the limit.
    if (text.empty() || text.size() > 18) return std::nullopt;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (n == 0) return std::nullopt;
    return n;
}

}  // namespace qm::request

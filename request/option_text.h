// How the texts a user types become request values: mask and keyword lists, dates, sizes with
// a unit, the SMTP port, encoding names and attribute letters. The window and the CLI both read
// their texts through these functions, so the two front ends cannot drift apart. Every text is
// UTF-8 and trimmed of Unicode white space (such as U+00A0) where a rule says "trimmed".
// Pure functions; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_config.h"

namespace qm::request {

// Split at every comma, each piece trimmed; empty pieces are kept (mask boxes).
std::vector<std::string> split_masks(std::string_view text);
// Trimmed text split at every comma, each piece trimmed; empty pieces are dropped (content box).
std::vector<std::string> split_keywords(std::string_view text);
// The content box in expression mode: split like keywords, but only at the commas that stand
// outside every construct of the pattern syntax. A comma belongs to the pattern after a
// backslash, inside \Q...\E, a character class [...], a group or comment (...), or braces {...}
// (quantifiers such as {3,4}, \x{...}); after such a bracket that is never closed, every later
// comma does. A piece that is no whole pattern is left to content_pattern_problem to refuse.
std::vector<std::string> split_patterns(std::string_view text);
// The content box as the request's options read it: patterns with opt_content_regex (and no hex),
// else keywords.
std::vector<std::string> split_content(std::string_view text, bool patterns);

// "YYYY-M-D" (four-digit year, month and day of one or two digits, a real calendar date,
// trimmed) as that day at 00:00:00; nullopt for any other text.
std::optional<LocalDateTime> parse_date_safe(std::string_view text);
// The upper date bound: the day parse_date_safe reads, at 23:59:00.
std::optional<LocalDateTime> parse_date_to(std::string_view text);

// A finite decimal number, trimmed: an optional sign, digits with an optional fraction, an
// optional exponent. "inf", "nan" and numbers too large for a double are not numbers.
std::optional<double> parse_number(std::string_view text);
// Bytes per unit for B, KB, MB or GB in any case; nullopt for any other unit.
std::optional<double> unit_factor(std::string_view unit);

struct SizeBound {
    std::string op;  // ">", "<" or "="
    double bytes = 0;
    std::string number;  // the number as typed, trimmed, for the checks of option_table.h
    std::string unit;    // the unit as typed; empty for bytes
};
// The command line's size form: an operator, a number and an optional unit (B when none),
// blanks allowed between; nullopt when the text is not that. A number below 0 is read as it
// is: check_form refuses it, as it does in the window's size box.
std::optional<SizeBound> parse_size_bound(std::string_view text);
// An amount of bytes such as "500M", "2 GB" or "1073741824": a number above 0 and an optional
// unit (B, K or KB, M or MB, G or GB in any case; B when none), blanks allowed between,
// trimmed; whole bytes, rounded down. nullopt for any other text and for amounts below one byte
// or beyond what 64 bits hold.
std::optional<unsigned long long> parse_byte_amount(std::string_view text);

inline constexpr int kDefaultSmtpPort = defaults::kSmtpPort;
// A whole number in 1..65535 (trimmed, an optional sign); kDefaultSmtpPort for any other text.
int parse_port(std::string_view text);

// The request's word for the SMTP security a text names: STARTTLS, SSL/TLS or None in any case,
// trimmed (kSmtpStartTls, kSmtpImplicitTls, kSmtpPlain); nullopt for any other text. No other
// spelling is guessed at: "tls" or "ssl" could mean either kind of TLS, and a wrong guess sends
// the login where it should not go.
std::optional<std::string> parse_smtp_security(std::string_view text);

// The encoding `text` names by its word (kEncodingNames) in any case or one of its aliases
// (utf8, windows-1250, us-ascii, latin1...), trimmed; nullopt for a name that is not known.
std::optional<Encoding> parse_encoding(std::string_view text);

struct AttrLetters {
    bool ro = false, h = false, s = false, a = false;
};
// The letters r, h, s and a in any case and order; nullopt when any other character occurs.
std::optional<AttrLetters> parse_attr_letters(std::string_view text);

// The walk's texts (the window's Advanced Filters fields and the CLI's flags read them alike).

// Several folders in one path text, separated by ';', each trimmed. A text without ';' is one
// folder, kept as typed. nullopt when a folder between two ';' (or at either end) is empty.
std::optional<std::vector<std::string>> split_roots(std::string_view text);
// The depth limit: a whole number of 0 or more (trimmed). An empty text means no limit and sets
// `out` to none; false for any other text.
bool parse_max_depth(std::string_view text, std::optional<int>& out);
// Archive levels opened: a whole number in 1..64 (trimmed); nullopt for any other text.
std::optional<int> parse_archive_depth(std::string_view text);
// A span like "90m", "36h" or "7d" (a whole number above 0 and a unit m, h or d in any case,
// trimmed) in seconds; nullopt for any other text.
std::optional<double> parse_within(std::string_view text);
// "modified", "created" or "accessed" in any case (trimmed); nullopt for any other name.
std::optional<FileTimeKind> parse_time_kind(std::string_view text);

// A content keyword that does not compile as a regular expression: which one (its index in
// content_keywords and its text), the library's message and the byte offset it names.
struct PatternProblem {
    std::size_t keyword = 0;
    std::string pattern;
    std::string message;
    std::size_t offset = 0;
};
// The first content keyword of `config` that does not compile as a regular expression under its
// case and whole-word options; nullopt when every one does or the keywords are no regular
// expressions (opt_content_regex off, or opt_hex on).
std::optional<PatternProblem> content_pattern_problem(const SearchConfig& config);
// The same for keywords given with their options, before any request is made of them.
struct PatternOptions {
    bool regex = false, hex = false, case_sensitive = false, whole_words = false;
};
std::optional<PatternProblem> content_pattern_problem(const std::vector<std::string>& keywords, PatternOptions options);

// The matching lines listed per file: a whole number from 1, trimmed; nullopt for any other text.
std::optional<unsigned long long> parse_hit_lines(std::string_view text);

}  // namespace qm::request

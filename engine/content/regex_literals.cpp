#include "engine/content/regex_literals.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/content/case_map.h"
#include "engine/content/utf8_text.h"
#include "text/ascii_case.h"
#include "text/utf8.h"

// A recursive descent over the subset of the pattern syntax that decides most real patterns.
// Each piece yields a summary: the finite set of texts it matches when there is one ("exact"),
// a set of texts one of which each of its matches contains, and whether it can take a line
// feed. Anything not understood throws Unknown and the whole analysis gives up. Whether a class
// or a class escape takes a line feed is asked of the library itself, so that no spelling of one
// ([[:ascii:]], [\N{U+000A}], \p{Cc}) is mistaken for a class without it.

namespace qm {

namespace {

// Bounds the cross products and unions. Six groups like (a|b) in a row give 64 texts and still
// fit; a seventh would give 128, so sequence() closes the run there.
constexpr std::size_t kMaxStrings = 64;
constexpr std::size_t kMaxLength = 64;
constexpr std::size_t kUnbounded = RegexLiterals::kUnbounded;
constexpr std::size_t kMaxSpan = 1 << 20;  // longer than this counts as unbounded

// kUnbounded absorbs whatever is added to it. It is tested before the sum is formed, so the sum is
// only taken of real lengths and cannot wrap.
std::size_t add_lengths(std::size_t a, std::size_t b) {
    return a == kUnbounded || b == kUnbounded || a + b > kMaxSpan ? kUnbounded : a + b;
}

// Carries no detail, because its one handler, in analyse_regex(), turns it into a default result.
struct Unknown {};

// Whether the one-character item `source` (a class, a class escape, a dot) matches a line feed,
// compiled as the term is; Unknown when it does not compile alone.
bool takes_line_feed(std::string_view source, bool caseless) {
    const std::string whole = "(?:" + std::string(source) + ")";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* item =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(whole.data()), whole.size(),
                      PCRE2_UTF | PCRE2_UCP | (caseless ? PCRE2_CASELESS : 0u), &error, &offset, nullptr);
    if (!item) throw Unknown{};
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    const auto line_feed = static_cast<PCRE2_UCHAR>('\n');
    const int rc = pcre2_match(item, &line_feed, 1, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, md, nullptr);
    pcre2_match_data_free(md);
    pcre2_code_free(item);
    return rc >= 0;
}

// A default Piece is the empty text: exact, with the single string "" and length 0. Joining it to
// a run changes nothing, which is why zero-width items can use it. When `exact` is false,
// `strings` is kept empty and only `required` speaks for the piece.
struct Piece {
    bool exact = true;
    std::vector<std::string> strings{""};  // exact: every text it matches
    std::vector<std::string> required;     // every match contains one of these (empty: unknown)
    bool newline = false;
    // Set by ^ and $ and passed up through sequences, branches and repetitions. Such a piece still
    // counts as exact, since it takes no text.
    bool anchored = false;
    std::size_t longest = 0;  // most characters a match takes, or kUnbounded
    // Set by quantified() alone and copied into the Item; sequence() does not pass it on to its
    // own result.
    bool optional = false;    // quantified to allow no repetition
};

// One item of the pattern's top-level sequence, for the literal's neighbours.
struct Item {
    std::vector<std::string> exact;  // its texts, when it is one unquantified literal character
    // A view into the pattern, without the quantifier, so it is valid only as long as the
    // pattern's storage.
    std::string_view one_char;       // its source, when it takes exactly one character per repetition
    bool optional = false;
};

// A piece that takes `longest` characters, none of them known.
Piece wildcard(bool newline, std::size_t longest = 1) {
    // The default Piece claims to match exactly the empty text, so both the flag and the "" string
    // have to go.
    Piece p;
    p.exact = false;
    p.strings.clear();
    p.newline = newline;
    p.longest = longest;
    return p;
}

// The empty string is contained in any text, so a set holding one rules nothing out and is treated
// like an unknown set.
bool useful(const std::vector<std::string>& set) {
    return !set.empty() && std::none_of(set.begin(), set.end(), [](const std::string& s) { return s.empty(); });
}

// The better of two required sets: longer shortest literal first (rarer), then fewer literals.
bool better(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (!useful(a)) return false;
    if (!useful(b)) return true;
    auto shortest = [](const std::vector<std::string>& s) {
        std::size_t n = kMaxLength;
        for (const std::string& x : s) n = std::min(n, x.size());
        // Lengths above 4 count as equal, after which the smaller set wins: {"wxyz"} beats
        // {"abcdef", "abcdeg"}. On a full tie better() returns false, so the set found first
        // stays.
        return std::min<std::size_t>(n, 4);
    };
    if (shortest(a) != shortest(b)) return shortest(a) > shortest(b);
    return a.size() < b.size();
}

class Parser {
public:
    Parser(std::string_view p, bool caseless) : p_(p), caseless_(caseless) {}

    Piece parse() {
        Piece top = alternation();
        // The descent stops early only at a ')' that no group opened, so leftover text means
        // unbalanced parentheses.
        if (pos_ != p_.size()) throw Unknown{};
        return top;
    }

private:
    bool more() const { return pos_ < p_.size(); }
    char peek() const { return p_[pos_]; }

    Piece alternation() {
        Piece result = sequence();
        while (more() && peek() == '|') {
            ++pos_;
            // top_items_ is restarted for each top-level branch and would describe just the last
            // one, so neighbours() has to know that there were several.
            if (depth_ == 0) top_branches_ = true;
            Piece next = sequence();
            result.newline = result.newline || next.newline;
            result.anchored = result.anchored || next.anchored;
            result.longest = std::max(result.longest, next.longest);
            auto req = [](const Piece& x) { return x.exact ? x.strings : x.required; };
            std::vector<std::string> a = req(result), b = req(next);
            std::vector<std::string> joined;
            // A union holds only if both sides have usable texts. In "abc|.*" the second branch
            // can match without any known text, so nothing is required of the whole, and later
            // branches cannot bring it back.
            if (useful(a) && useful(b)) {
                joined = a;
                joined.insert(joined.end(), b.begin(), b.end());
                std::sort(joined.begin(), joined.end());
                joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
                // The whole set is dropped rather than trimmed: without one of its texts, a match
                // through that branch would contain none of those left.
                if (joined.size() > kMaxStrings) joined.clear();
            }
            // An empty branch, as in "a|", makes the union unusable, so the result stops being
            // exact although both sides were.
            if (result.exact && next.exact && !joined.empty()) {
                result.strings = joined;
            } else {
                result.exact = false;
                result.strings.clear();
            }
            result.required = joined;
        }
        return result;
    }

    // `run` holds the texts of the current unbroken stretch and `best` the strongest set closed so
    // far. For "ab.cde" the dot closes {"ab"}, a new run grows to {"cde"}, and the final offer
    // picks {"cde"} because 3 is longer than 2.
    Piece sequence() {
        Piece result;
        std::vector<std::string> run{""};
        std::vector<std::string> best;
        auto offer = [&](const std::vector<std::string>& set) {
            if (better(set, best)) best = set;
        };
        if (depth_ == 0) top_items_.clear();
        while (more() && peek() != '|' && peek() != ')') {
            const std::size_t atom_start = pos_;
            Piece item = atom();
            const std::string_view source = p_.substr(atom_start, pos_ - atom_start);
            // Measured before the quantifier is read, so in "\d+" the item still counts as one
            // character. Groups are left out even when they take a single character, and
            // zero-width items and \R fail on length.
            const bool one_char = item.longest == 1 && source[0] != '(';
            const bool single = one_char && item.exact && item.strings.size() == 1 && item.strings[0].size() == 1;
            item = quantified(std::move(item));
            if (depth_ == 0) {
                // quantified() moves the position exactly when it reads a quantifier. This makes
                // "a{1}" count as quantified here, although its Piece comes back unchanged.
                const bool unquantified = atom_start + source.size() == pos_;
                top_items_.push_back({unquantified && single ? item.strings : std::vector<std::string>{},
                                      one_char ? source : std::string_view{}, item.optional});
            }
            result.newline = result.newline || item.newline;
            result.anchored = result.anchored || item.anchored;
            result.longest = add_lengths(result.longest, item.longest);
            if (item.exact) {
                std::vector<std::string> product;
                for (const std::string& a : run)
                    for (const std::string& b : item.strings) product.push_back(a + b);
                // Checked before the run is replaced, so that the old run is still there to be
                // offered.
                const bool fits = product.size() <= kMaxStrings &&
                    std::all_of(product.begin(), product.end(),
                                [](const std::string& s) { return s.size() <= kMaxLength; });
                if (fits) {
                    run = std::move(product);
                } else {
                    // The stretch became too large, but what was gathered is still required. A
                    // literal of 65 characters offers its first 64 and goes on with a run of the
                    // last one.
                    offer(run);
                    result.exact = false;
                    run = item.strings;
                }
            } else {
                offer(run);
                // The item's own required texts compete separately. The text around them is
                // unknown, so they cannot be joined to the run before or after, and the next run
                // starts from "".
                offer(item.required);
                result.exact = false;
                run = {""};
            }
        }
        offer(run);
        if (result.exact) {
            result.strings = run;
            result.required = useful(run) ? run : std::vector<std::string>{};
        } else {
            result.strings.clear();
            result.required = best;
        }
        return result;
    }

    // Returns the item untouched when no quantifier follows. The starting values of `min` and
    // `max` are those of '*', and the other forms override what differs.
    Piece quantified(Piece item) {
        if (!more()) return item;
        std::size_t min = 0;
        std::size_t max = kUnbounded;
        bool only_once = false;
        const char c = peek();
        if (c == '*') {
            ++pos_;
        } else if (c == '?') {
            ++pos_;
            max = 1;
        } else if (c == '+') {
            ++pos_;
            min = 1;
        } else if (c == '{') {
            const std::size_t close = p_.find('}', pos_);
            if (close == std::string_view::npos) throw Unknown{};
            const std::string_view body = p_.substr(pos_ + 1, close - pos_ - 1);
            const std::size_t comma = body.find(',');
            const std::string_view lo = body.substr(0, comma);
            // A missing lower bound, as in "{,5}", gives up the analysis. Six digits at most keep
            // the value within what stoul can return and below kMaxSpan.
            if (lo.empty() || lo.size() > 6 ||
                !std::all_of(lo.begin(), lo.end(), [](char d) { return d >= '0' && d <= '9'; }))
                throw Unknown{};
            min = std::stoul(std::string(lo));
            if (comma == std::string_view::npos) {
                only_once = min == 1;
                max = min;
            } else {
                const std::string_view hi = body.substr(comma + 1);
                if (hi.size() > 6 || !std::all_of(hi.begin(), hi.end(), [](char d) { return d >= '0' && d <= '9'; }))
                    throw Unknown{};
                only_once = hi == "1" && min == 1;
                // An empty upper bound, as in "{2,}", leaves `max` unbounded.
                if (!hi.empty()) max = std::stoul(std::string(hi));
            }
            pos_ = close + 1;
        } else {
            return item;
        }
        // A lazy or possessive mark adds no texts to those the plain quantifier allows, so the
        // summary holds without looking at it. A further quantifier after it reaches atom() and is
        // refused there.
        if (more() && (peek() == '?' || peek() == '+')) ++pos_;
        // {1} and {1,1} repeat nothing, so the item stays exact and can still join the run around
        // it.
        if (only_once) return item;
        std::size_t longest = 0;
        // An item of length 0 stays at 0 however often it repeats. Otherwise the division tests
        // the product before it is formed: (?:.{1000}){2000} has 2000 > 1048576 / 1000, which is
        // 1048, and becomes unbounded.
        if (item.longest == kUnbounded || max == kUnbounded) longest = item.longest == 0 ? 0 : kUnbounded;
        else if (item.longest != 0 && max > kMaxSpan / item.longest) longest = kUnbounded;
        else longest = item.longest * max;
        Piece result = wildcard(item.newline, longest);
        result.anchored = item.anchored;
        result.optional = min == 0;
        // With at least one repetition the item's texts must appear once, so "(ab)+" and "(ab){3}"
        // both require {"ab"}; the repeated text is not built. With `min` 0 nothing can be
        // required.
        if (min > 0) result.required = item.exact ? item.strings : item.required;
        if (!useful(result.required)) result.required.clear();
        return result;
    }

    // One character of the pattern as a literal: ASCII characters that case cannot join with a
    // non-ASCII one become text; everything else only takes its place.
    Piece character(char32_t cp) {
        if (cp >= 0x80) return wildcard(false);
        if (caseless_) {
            const std::vector<char32_t> cls = fold_class(cp);
            if (std::any_of(cls.begin(), cls.end(), [](char32_t x) { return x >= 0x80; })) return wildcard(false);
            cp = text::lower_ascii(cp);
        }
        Piece p;
        p.strings = {std::string(1, static_cast<char>(cp))};
        p.required = p.strings;
        p.newline = cp == '\n';
        p.longest = 1;
        return p;
    }

    Piece atom() {
        char32_t cp = 0;
        const std::size_t len = text::decode_utf8(p_, pos_, cp);
        if (len == 0) throw Unknown{};
        pos_ += len;
        switch (cp) {
            case '(': return group();
            case '[': return char_class();
            case '\\': return escape();
            case '.': return wildcard(takes_line_feed(".", caseless_));
            case '^':
            case '$': {
                Piece p;
                p.anchored = true;
                return p;
            }
            case '*':
            case '+':
            case '?':
            case '{':
            case ')': throw Unknown{};
            default: return character(cp);
        }
    }

    Piece group() {
        if (more() && peek() == '?') {
            const std::string_view rest = p_.substr(pos_);
            std::size_t skip = 0;
            if (rest.starts_with("?:")) {
                skip = 2;
            } else if ((rest.starts_with("?<") && !rest.starts_with("?<=") && !rest.starts_with("?<!")) ||
                       rest.starts_with("?P<") || rest.starts_with("?'")) {
                const std::size_t end = rest.find_first_of(">'");
                if (end == std::string_view::npos) throw Unknown{};
                skip = end + 1;
            } else {
                // Lookarounds, atomic groups and inline flags end here. The text of a lookahead,
                // for one, is not part of the match, so treating it as an ordinary group would
                // give wrong literals.
                throw Unknown{};
            }
            pos_ += skip;
        }
        // Only depth 0 records top-level items and branches. An exception may skip the decrement,
        // which does no harm because the parser is then discarded.
        ++depth_;
        Piece inner = alternation();
        --depth_;
        if (!more() || peek() != ')') throw Unknown{};
        ++pos_;
        return inner;
    }

    // Steps over \d, \w, ... and \p{..} (the letter already read). Throws for escapes that are
    // not classes.
    void class_escape(char e) {
        switch (e) {
            case 'd':
            case 'w':
            case 'S':
            case 'h':
            case 'V':
            case 'N':
            case 'D':
            case 'W':
            case 's':
            case 'H':
            case 'v':
            case 'R': return;
            case 'p':
            case 'P':
                if (more() && peek() == '{') {
                    const std::size_t close = p_.find('}', pos_);
                    if (close == std::string_view::npos) throw Unknown{};
                    pos_ = close + 1;
                } else if (more()) {
                    ++pos_;
                } else {
                    throw Unknown{};
                }
                return;
            default: throw Unknown{};
        }
    }

    static char32_t hex_code_point(std::string_view digits) {
        if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char d) {
                return std::isxdigit(static_cast<unsigned char>(d));
            }))
            throw Unknown{};
        return static_cast<char32_t>(std::stoul(std::string(digits), nullptr, 16));
    }

    // Hexadecimal digits between braces at pos_, as a code point.
    char32_t braced_code_point() {
        const std::size_t close = p_.find('}', pos_);
        if (close == std::string_view::npos) throw Unknown{};
        const std::string_view digits = p_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        return hex_code_point(digits);
    }

    // The character an escape stands for, when it stands for one.
    std::optional<char32_t> escaped_character(char e) {
        switch (e) {
            case 'n': return U'\n';
            case 't': return U'\t';
            case 'r': return U'\r';
            case 'f': return U'\f';
            case 'e': return U'\x1B';
            case 'a': return U'\a';
            case 'x': {
                if (more() && peek() == '{') return braced_code_point();
                std::size_t n = 0;
                while (n < 2 && pos_ + n < p_.size() && std::isxdigit(static_cast<unsigned char>(p_[pos_ + n]))) ++n;
                if (n == 0) throw Unknown{};
                const std::string digits(p_.substr(pos_, n));
                pos_ += n;
                return static_cast<char32_t>(std::stoul(digits, nullptr, 16));
            }
            case 'N': {
                // \N{U+hhhh} names a character; \N alone is the class of all but a line feed.
                if (!p_.substr(pos_).starts_with("{U+")) return std::nullopt;
                const std::size_t close = p_.find('}', pos_);
                if (close == std::string_view::npos) throw Unknown{};
                const std::string_view digits = p_.substr(pos_ + 3, close - pos_ - 3);
                pos_ = close + 1;
                return hex_code_point(digits);
            }
            default: {
                const auto u = static_cast<unsigned char>(e);
                if (u < 0x80 && !std::isalnum(u)) return static_cast<char32_t>(u);
                return std::nullopt;
            }
        }
    }

    Piece escape() {
        if (!more()) throw Unknown{};
        const std::size_t from = pos_ - 1;
        const char e = p_[pos_++];
        if (e == 'b' || e == 'B') return Piece{};  // takes no text and looks one character each way
        if (auto c = escaped_character(e)) return character(*c);
        class_escape(e);
        // \R also takes CR LF.
        return wildcard(takes_line_feed(p_.substr(from, pos_ - from), caseless_), e == 'R' ? 2 : 1);
    }

    // Steps over a class to its closing bracket, for its extent: what it holds is the library's
    // to say.
    Piece char_class() {
        const std::size_t from = pos_ - 1;
        if (more() && peek() == '^') ++pos_;
        bool first = true;
        bool has_previous = false;
        for (;;) {
            if (!more()) throw Unknown{};
            const char c = peek();
            if (c == ']' && !first) {
                ++pos_;
                break;
            }
            first = false;
            if (c == '[' && p_.substr(pos_).starts_with("[:")) {
                const std::size_t close = p_.find(":]", pos_ + 2);
                if (close == std::string_view::npos) throw Unknown{};
                pos_ = close + 2;
                has_previous = false;
                continue;
            }
            if (c == '-' && has_previous && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
                ++pos_;
                if (peek() == '\\') {
                    ++pos_;
                    if (!more()) throw Unknown{};
                    if (!escaped_character(p_[pos_++])) throw Unknown{};
                } else {
                    char32_t hi = 0;
                    const std::size_t len = text::decode_utf8(p_, pos_, hi);
                    if (len == 0) throw Unknown{};
                    pos_ += len;
                }
                has_previous = false;
                continue;
            }
            if (c == '\\') {
                ++pos_;
                if (!more()) throw Unknown{};
                const char e = p_[pos_++];
                has_previous = escaped_character(e).has_value();
                if (!has_previous) class_escape(e);
                continue;
            }
            char32_t cp = 0;
            const std::size_t len = text::decode_utf8(p_, pos_, cp);
            if (len == 0) throw Unknown{};
            pos_ += len;
            has_previous = true;
        }
        return wildcard(takes_line_feed(p_.substr(from, pos_ - from), caseless_));
    }

public:
    // The characters next to the literal: when `literal` is one character that stands alone,
    // unquantified, in exactly one place of the top-level sequence, the sources of the items
    // before and after it that take one character each time and at least once (else empty).
    std::pair<std::string, std::string> neighbours(const std::string& literal) const {
        if (top_branches_) return {};
        std::size_t at = top_items_.size();
        for (std::size_t k = 0; k < top_items_.size(); ++k) {
            if (top_items_[k].exact != std::vector<std::string>{literal}) continue;
            // With the literal in two places, a hit could belong to either, so its neighbours are
            // not settled.
            if (at != top_items_.size()) return {};
            at = k;
        }
        if (at == top_items_.size()) return {};
        auto usable = [&](std::size_t k) {
            const Item& item = top_items_[k];
            // An item that may be absent says nothing about the adjoining character. For "\d@\w"
            // and the literal "@" the result is "\d" and "\w"; for "\d*@\w" the first is empty.
            return item.optional ? std::string() : std::string(item.one_char);
        };
        return {at > 0 ? usable(at - 1) : std::string(), at + 1 < top_items_.size() ? usable(at + 1) : std::string()};
    }

private:
    std::string_view p_;
    bool caseless_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool top_branches_ = false;
    std::vector<Item> top_items_;
};

}  // namespace

// Failure is not reported separately: a pattern that cannot be analysed yields a default
// RegexLiterals. For "foo.*bar" the literal is "foo", as the equally good "bar" does not replace
// it, `line_local` is true and `longest` is unbounded.
RegexLiterals analyse_regex(std::string_view pattern, bool caseless) {
    try {
        Parser parser(pattern, caseless);
        const Piece top = parser.parse();
        RegexLiterals out;
        out.literals = top.exact ? top.strings : top.required;
        if (!useful(out.literals)) out.literals.clear();
        out.line_local = !top.newline && !top.anchored;
        out.longest = top.longest;
        // parse() has to have run by now, as it fills the items that neighbours() searches.
        if (out.literals.size() == 1 && out.literals[0].size() == 1)
            std::tie(out.before_literal, out.after_literal) = parser.neighbours(out.literals[0]);
        return out;
    } catch (const Unknown&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qm

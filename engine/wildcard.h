// Wildcard masks as the include and exclusion masks use them. A mask is compiled once and then
// only read, so any number of threads may match against it at once.
//
// Rules: the mask must match the whole name. "*" matches any run of characters (also none, also
// dots), "?" exactly one; "[seq]" one character of the set and "[!seq]" one not in it, where
// "a-z" is a range, a "]" right after "[" or "[!" belongs to the set, a "-" at either end of
// the set stands for itself, and a range running backwards is empty. A "[" without its "]"
// stands for itself; there is no escape character. Before matching, mask and name are both
// lower-cased character by character (simple one-to-one mapping) and "/" becomes "\".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

class Wildcard {
public:
    explicit Wildcard(std::string_view mask);
    bool matches(std::string_view name) const;
    // The same for a name already passed through fold_name (lets several masks share one fold).
    bool matches_folded(std::u32string_view folded) const;
    // The same for a name of ASCII bytes alone passed through fold_ascii_name: the same answer
    // as matches_folded gives for it, without a code point per byte.
    bool matches_folded_ascii(std::string_view folded) const;
    // For a mask of "*" and ASCII characters ("*.log"): its answer for the name as it stands,
    // where the name's last bytes are ASCII (and so its last characters); nullopt otherwise.
    std::optional<bool> answer_by_tail(std::string_view name) const;
    // True when the mask is "*" alone (or several): every name matches, folded or not.
    bool matches_every_name() const;

private:
    struct CharSet {
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive; single characters as c..c
        bool contains(char32_t c) const;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Set, Never } kind;
        char32_t ch = 0;
        std::size_t set = 0;
    };

    void parse_set(const std::u32string& pat, std::size_t open, std::size_t close);
    bool token_matches(const Token& t, char32_t c) const;
    template <class Text>
    bool matches_text(Text folded) const;

    std::vector<Token> tokens_;
    std::u32string tail_;  // the characters after a leading "*", when only characters follow it
    bool ends_with_tail_ = false;
    bool ascii_tail_ = false;  // and the characters are all ASCII
    std::vector<CharSet> sets_;
};

// The name as the masks see it: UTF-8 decoded into code points, each lower-cased one-to-one,
// "/" turned into "\". A byte that is not part of valid UTF-8 stays one code point of its own
// (U+DC80 + byte), which no real character can equal. Exposed for the tests.
void fold_name(std::string_view utf8, std::u32string& out);
// The same fold for a name of ASCII bytes alone, a byte for each code point; false (`out` then
// unspecified) when the name holds any other byte.
bool fold_ascii_name(std::string_view name, std::string& out);

}  // namespace qm

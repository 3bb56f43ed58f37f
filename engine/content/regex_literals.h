// What the content-regex prefilter may assume about a pattern, worked out from its text once per
// run: a set of ASCII literals one of which every match contains, whether every match lies
// within one line, and how many characters a match can take at most. Patterns outside the
// understood subset (look-arounds, back-references, inline options, \Q...\E and the like) get
// no literals, no line promise and no bound, so the matcher then runs the pattern on whole
// windows: the analysis may give up, never be wrong.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct RegexLiterals {
    static constexpr std::size_t kUnbounded = SIZE_MAX;

    // Every match contains one of these; empty when none is known. With `caseless`, letters
    // are lower case and stand for either case.
    std::vector<std::string> literals;
    // No match can contain a line feed and the pattern has no ^ or $: a match, and everything
    // it looks at, lies within one line and its neighbouring characters.
    bool line_local = false;
    // The most characters a match can take (assertions take none), or kUnbounded.
    std::size_t longest = kUnbounded;
    // With one literal of one character: the pattern source of the one-character item (a class,
    // an escape like \d, a dot or a character) that every match has right before / after it, or
    // empty when there is none.
    std::string before_literal;
    std::string after_literal;
};

// `caseless` tells how the pattern is compiled: an ASCII letter that Unicode case folding joins
// with a non-ASCII character (k and the Kelvin sign) is then no literal.
RegexLiterals analyse_regex(std::string_view pattern, bool caseless);

}  // namespace qm

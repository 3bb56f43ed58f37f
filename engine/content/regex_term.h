// One content keyword as a regular expression: compiled once per run (JIT where the library can),
// with the literals of its prefilter, then only read by any number of workers at once. Matching
// state (the match data) is per thread.
//
// The text searched is always decoded text (UTF-8); callers hand it over with the place where the
// search starts and, for a window that more of the stream follows, where the part that the next
// window repeats begins. See search() for why that is enough to lose nothing at a read boundary.
//
// Backtracking can take exponential time, so every attempt (the match tried from one start) is
// bounded by the library's match limit, and what one content test may spend on attempts that
// reach it is bounded by a RegexEffort. A search that had to give up an attempt is undecided
// unless it finds a match elsewhere.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/content/byte_scan.h"
#include "engine/stats.h"

namespace qm {

// What one content test lets its regular expressions spend; one thread uses it. Each term has a
// budget of its own for all the windows of the test, so that a hostile pattern leaves the other
// terms their chance: an attempt given up at the match limit costs that limit's count from it.
// With the budget gone, or the stop flag set, searches give up at once. A search that gave up
// marks the effort undecided.
class RegexEffort {
public:
    // Match-limit counts (about 2 ns each with the JIT, 10 times that without) that attempts given
    // up may cost one term: a file of hostile lines is settled in a fraction of a second.
    static constexpr std::uint64_t kBudget = 100'000'000;

    explicit RegexEffort(const StopFlag* stop = nullptr) : stop_(stop) {}
    RegexEffort(const RegexEffort&) = delete;
    RegexEffort& operator=(const RegexEffort&) = delete;

    // The searches that follow are one term's, charged to `budget` (which starts at kBudget), and
    // not undecided yet. Without a call, the effort has one budget of its own.
    void begin_term(std::uint64_t& budget) {
        left_ = &budget;
        undecided_ = false;
    }
    // Whether searching must end now: the stop flag is set or the budget is spent.
    bool exhausted() const { return spent() || (stop_ != nullptr && stop_->is_set()); }
    bool spent() const { return *left_ == 0; }
    // An attempt given up after `count` steps; the search that made it is undecided.
    void give_up(std::uint64_t count) {
        *left_ -= std::min(*left_, count);
        undecided_ = true;
    }
    // A search ended without looking at everything it was asked to.
    void leave_undecided() { undecided_ = true; }
    bool undecided() const { return undecided_; }

private:
    const StopFlag* stop_;
    std::uint64_t own_ = kBudget;
    std::uint64_t* left_ = &own_;
    bool undecided_ = false;
};

struct RegexOptions {
    bool case_sensitive = false;  // else caseless, with Unicode's simple case folding
    bool whole_words = false;     // a match must start and end at a word boundary
};

// Why a pattern does not compile: the library's message and the offset (in bytes) it names.
struct RegexError {
    std::string message;
    std::size_t offset = 0;
};

class RegexTerm {
public:
    // Null, with `error` filled, when the pattern does not compile.
    static std::unique_ptr<RegexTerm> compile(std::string_view pattern, RegexOptions options, RegexError* error);
    ~RegexTerm();
    RegexTerm(const RegexTerm&) = delete;
    RegexTerm& operator=(const RegexTerm&) = delete;

    // The raw-byte finders of the literals one of which every match contains; empty when none is
    // known. Caseless finders compare ASCII letters without case.
    const std::vector<LiteralFinder>& literals() const { return literals_; }
    // Each literal allowing dropped bytes (>= 0x80) between its characters.
    const std::vector<GappedFinder>& gapped_literals() const { return gapped_; }
    bool line_local() const { return line_local_; }
    // How many bytes before a window's first searched byte the pattern may look at.
    std::size_t lookbehind_bytes() const { return lookbehind_bytes_; }
    // Whether search_around_literals() may be used: the pattern is line-local, has literals and
    // a known, modest longest match.
    bool searches_around_literals() const { return around_literals_; }

    // Whether a match starts at or after `start` in `text` (well-formed UTF-8, `start` on a
    // character). With `more_follows`, the end of `text` is not the end of the stream: a match
    // that would need to see past it counts only when it starts before `repeat_from`, the first
    // byte that the next window searches again; later ones are left to that window.
    // False with `effort` undecided when an attempt was given up and no match found.
    bool search(std::string_view text, std::size_t start, bool more_follows, std::size_t repeat_from,
                RegexEffort& effort) const;
    // The prefiltered search: where the pattern is line-local, only lines holding a literal are
    // searched (the stop flag is asked before each).
    bool search_with_literals(std::string_view text, std::size_t start, bool more_follows, std::size_t repeat_from,
                              RegexEffort& effort) const;
    // The search of a UTF-8 window that is not well-formed, whose text is the window with the
    // ill-formed bytes dropped, without decoding it: each possible literal occurrence is settled
    // on the few characters around it. Matches count from raw offset `start` on (the bytes
    // before it only give the look-behind its context). With `more_follows`, an occurrence too
    // close to the window's end to be settled is left, and so is one whose attempt reaches the
    // match limit: `undecided` is then the raw offset from which the caller must search the lines
    // itself (raw.size() when there is none).
    bool search_around_literals(std::string_view raw, std::size_t start, bool more_follows, std::size_t* undecided,
                                const RegexEffort& effort) const;
    // The plain answer: the interpreter over the whole text, from its start, under the search's
    // match limit; `undecided` (when given) is set when the limit ended it.
    bool matches_plain(std::string_view text, bool* undecided = nullptr) const;
    // Every match in `text`, as byte ranges [first, second), left to right, none empty.
    std::vector<std::pair<std::size_t, std::size_t>> all_matches(std::string_view text) const;

private:
    RegexTerm() = default;
    bool search_range(std::string_view text, std::size_t length, std::size_t start, bool partial,
                      std::size_t repeat_from, RegexEffort& effort) const;
    bool search_each_start(std::string_view text, std::size_t length, std::size_t start, bool partial,
                           std::size_t repeat_from, RegexEffort& effort) const;

    struct Code;
    std::unique_ptr<Code> code_;
    std::vector<LiteralFinder> literals_;
    std::vector<GappedFinder> gapped_;
    bool line_local_ = false;
    bool around_literals_ = false;
    std::size_t longest_ = 0;           // characters
    std::size_t lookbehind_chars_ = 0;  // and \b's one
    // Which ASCII characters may stand right before / after the one-character literal in a
    // match; all of them where the analysis cannot tell.
    std::array<bool, 128> before_literal_{};
    std::array<bool, 128> after_literal_{};
    std::size_t lookbehind_bytes_ = 0;
};

// Every match of any of `patterns` in `text` (UTF-8), sorted by start; patterns that do not
// compile are left out. For showing hits, not for the content test.
std::vector<std::pair<std::size_t, std::size_t>> regex_hits_in_text(std::string_view text,
                                                                    const std::vector<std::string>& patterns,
                                                                    RegexOptions options);

}  // namespace qm

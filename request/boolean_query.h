// The content box in query mode: terms joined by AND, OR and NOT (upper case; in lower case they
// are words like any other), grouped by parentheses, a term being a word or a quoted phrase
// ("two words", with \" and \\ inside). NOT binds tightest, then AND, then OR; two terms side by
// side are joined by AND. Each distinct term is one of the run's terms, in order of first use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/content/content_query.h"

namespace qm::request {

struct ParsedQuery {
    std::vector<std::string> terms;
    ContentQuery query;
};

// Where a query cannot be read: the character (from 1) and what went wrong there.
struct QueryFault {
    enum class Kind { kTermExpected, kUnmatchedParen, kUnclosedQuote } kind;
    std::size_t at = 1;
    bool operator==(const QueryFault&) const = default;
};

std::variant<ParsedQuery, QueryFault> parse_query(std::string_view text);

}  // namespace qm::request

// ContentOptions from a short flag string, for the content tests' tables: h hex, c case-sensitive,
// w whole words, a all terms, n invert, r regular expressions.
#pragma once

#include <string_view>

#include "engine/content/content_matcher.h"

namespace qm::test {

inline ContentOptions opts(std::string_view flags, Encoding encoding = Encoding::Utf8) {
    ContentOptions o;
    o.hex = flags.find('h') != std::string_view::npos;
    o.case_sensitive = flags.find('c') != std::string_view::npos;
    o.whole_words = flags.find('w') != std::string_view::npos;
    o.all_terms = flags.find('a') != std::string_view::npos;
    o.invert = flags.find('n') != std::string_view::npos;
    o.regex = flags.find('r') != std::string_view::npos;
    o.encoding = encoding;
    return o;
}

}  // namespace qm::test

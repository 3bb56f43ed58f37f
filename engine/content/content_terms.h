// The content test a request asks for: its terms (hex keywords parsed, those that are not hex
// dropped) and options. The run and the window's preview both build their matcher from this.
#pragma once

#include <string>
#include <vector>

#include "engine/content/content_matcher.h"
#include "engine/search_config.h"

namespace qm {

struct ContentTerms {
    std::vector<std::string> terms;  // empty: the request tests no content
    ContentOptions options;
};

ContentTerms content_terms(const SearchConfig& config);

}  // namespace qm

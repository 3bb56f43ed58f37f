/*
 * Keeps the request's keywords in the engine, notes whether there are any, and answers false from
 * both of its content checks.
 */
#include "engine/content/content_matcher.h"
#include "engine/search_engine.h"

namespace qm {

void SearchEngine::prepare_terms() {
    search_terms = config.content_keywords;
    search_content_mode = !search_terms.empty();
    matcher_ = std::make_unique<ContentMatcher>();
}

bool SearchEngine::check_stream_content(ByteStream&) const { return false; }
bool SearchEngine::check_content_advanced(const std::string&) const { return false; }

}  // namespace qm

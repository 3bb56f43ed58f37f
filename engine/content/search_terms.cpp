/*
 * Turns the configured content keywords into the terms of one ContentMatcher, which both content
 * checks then ask about a stream or a file. They dereference the matcher, so prepare_terms() has
 * to run before either.
 */
#include "engine/content/content_matcher.h"
#include "engine/content/hex_keyword.h"
#include "engine/search_engine.h"

namespace qm {

void SearchEngine::prepare_terms() {
    search_terms.clear();
    if (config.opt_hex) {
        // A keyword that is not a hex byte sequence is dropped without a message.
        for (const std::string& keyword : config.content_keywords)
            if (auto bytes = parse_hex_keyword(keyword)) search_terms.push_back(std::move(*bytes));
    } else {
        search_terms = config.content_keywords;
    }
    // With hex on, keywords none of which parses leave no terms, and content mode is then off just
    // as with an empty list.
    search_content_mode = !search_terms.empty();
    ContentOptions options;
    options.hex = config.opt_hex;
    options.case_sensitive = config.opt_case;
    options.whole_words = config.opt_whole;
    options.all_terms = config.opt_all;
    options.invert = config.opt_not;
    options.encoding = encoding_from_name(config.opt_encoding);
    matcher_ = std::make_unique<ContentMatcher>(search_terms, options);
}

bool SearchEngine::check_stream_content(ByteStream& stream) const { return matcher_->test_stream(stream, stop_event); }

bool SearchEngine::check_content_advanced(const std::string& filepath) const {
    return matcher_->test_file(filepath, stop_event);
}

}  // namespace qm

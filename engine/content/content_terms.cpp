#include "engine/content/content_terms.h"

#include "engine/content/hex_keyword.h"

namespace qm {

ContentTerms content_terms(const SearchConfig& config) {
    ContentTerms out;
    if (config.opt_hex) {
        // A keyword that is not a hex byte sequence is dropped without a message.
        // A query's terms keep their places (its checks refuse one that is no hex).
        for (const std::string& keyword : config.content_keywords)
            if (auto bytes = parse_hex_keyword(keyword)) out.terms.push_back(std::move(*bytes));
            else if (config.opt_query) out.terms.push_back(keyword);
    } else {
        out.terms = config.content_keywords;
    }
    ContentOptions& options = out.options;
    options.hex = config.opt_hex;
    options.case_sensitive = config.opt_case;
    options.whole_words = config.opt_whole;
    options.all_terms = config.opt_all;
    options.invert = config.opt_not;
    options.regex = config.opt_content_regex && !config.opt_hex;
    options.encoding = config.opt_encoding;
    options.auto_code_page = config.auto_code_page;
    if (config.opt_query) options.query = config.content_query;
    return out;
}

}  // namespace qm

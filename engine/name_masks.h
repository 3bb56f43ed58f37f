// Include and exclusion masks of one run, compiled once when the engine is made and then only
// read: any number of threads may test names at once.
//
// Include masks are wildcards (engine/wildcard.h) or, with regex_enabled, regular expressions
// matched without regard to case that must match at the start of the name (not to its end);
// one that does not compile matches nothing. Exclusion masks are always wildcards; an empty
// one matches nothing. Names are a file's own name, without any folder part.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_config.h"
#include "engine/wildcard.h"

namespace qm {

class NameMasks {
public:
    // True when `pattern` compiles as an include mask in regex mode (the rule include() uses).
    static bool regex_compiles(const std::string& pattern);

    explicit NameMasks(const SearchConfig& config);
    ~NameMasks();
    NameMasks(const NameMasks&) = delete;
    NameMasks& operator=(const NameMasks&) = delete;

    // True when at least one include mask matches.
    bool include(std::string_view name) const;
    // True when any exclusion mask matches.
    bool exclude(std::string_view name) const;

private:
    class Regex;
    std::vector<Wildcard> include_wild_;
    std::vector<std::unique_ptr<Regex>> include_regex_;  // a null entry never compiled
    bool regex_mode_ = false;
    bool every_name_ = false;  // an include mask is "*": no name needs folding to pass
    std::vector<Wildcard> exclude_;
};

}  // namespace qm

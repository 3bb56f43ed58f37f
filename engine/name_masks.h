// Include and exclusion masks, compiled once per run and then only read by every thread.
#pragma once

#include <string>

#include "engine/search_config.h"

namespace qm {

class NameMasks {
public:
    explicit NameMasks(const SearchConfig& config);
    ~NameMasks();
    bool include(const std::string& name) const;
    bool exclude(const std::string& name) const;

private:
    const SearchConfig& config_;
};

}  // namespace qm

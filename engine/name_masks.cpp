#include "engine/name_masks.h"

namespace qm {

// Placeholder until the wildcard matcher lands: exact names only.
NameMasks::NameMasks(const SearchConfig& config) : config_(config) {}
NameMasks::~NameMasks() = default;
bool NameMasks::include(const std::string& name) const {
    for (const auto& m : config_.file_masks)
        if (m == name) return true;
    return false;
}
bool NameMasks::exclude(const std::string& name) const {
    for (const auto& m : config_.exclude_masks)
        if (m == name) return true;
    return false;
}

}  // namespace qm

// The excluded-folder masks of one run, compiled once and then only read (any thread). A mask
// holding '/' or '\' is matched against a folder's path below the search root ("build/cache",
// "/out" for the root's own "out" only); any other mask against the folder's name alone. Masks
// are wildcards (engine/wildcard.h), so case is ignored and either separator matches either;
// separators at a mask's ends are dropped and empty masks match nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/wildcard.h"

namespace qm {

class FolderMasks {
public:
    explicit FolderMasks(const std::vector<std::string>& masks);
    bool empty() const { return by_name_.empty() && by_path_.empty(); }
    bool leaves_out(std::string_view name, std::string_view relative) const;

private:
    std::vector<Wildcard> by_name_;
    std::vector<Wildcard> by_path_;
};

}  // namespace qm

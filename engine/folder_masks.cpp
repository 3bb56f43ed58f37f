/*
 * Sorts the masks into name and path lists when built, then tests a folder's name before its
 * relative path and stops at the first match.
 */
#include "engine/folder_masks.h"

namespace qm {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

FolderMasks::FolderMasks(const std::vector<std::string>& masks) {
    for (std::string_view mask : masks) {
        // The leading separator must be remembered before it is stripped: "/out" becomes "out",
        // which looks like a plain name but still belongs with the path masks.
        bool anchored = false;
        while (!mask.empty() && is_separator(mask.front())) mask.remove_prefix(1), anchored = true;
        while (!mask.empty() && is_separator(mask.back())) mask.remove_suffix(1);
        if (mask.empty()) continue;
        const bool by_path = anchored || mask.find_first_of("/\\") != std::string_view::npos;
        (by_path ? by_path_ : by_name_).emplace_back(mask);
    }
}

bool FolderMasks::leaves_out(std::string_view name, std::string_view relative) const {
    for (const Wildcard& w : by_name_)
        if (w.matches(name)) return true;
    for (const Wildcard& w : by_path_)
        if (w.matches(relative)) return true;
    return false;
}

}  // namespace qm

#include "engine/walk_roots.h"

#include <algorithm>

#include "platform/dir_listing.h"
#include "platform/join_path.h"

namespace qm {

namespace {

// The folders above `path` (its parent, the parent's parent... up to the top), by identity.
std::vector<platform::FolderId> folders_above(const std::string& path) {
    std::vector<platform::FolderId> above;
    const platform::FolderHandle none;
    std::string up = path;
    std::optional<platform::FolderId> last = platform::folder_identity(none, path);
    // The top folder is its own parent; the bound only guards against a file system that lies.
    for (int i = 0; last && i < 4096; ++i) {
        up = platform::join_path(up, "..");
        const auto id = platform::folder_identity(none, up);
        if (!id || *id == *last) break;
        above.push_back(*id);
        last = id;
    }
    return above;
}

}  // namespace

std::vector<std::string> distinct_roots(const SearchConfig& config) {
    if (config.search_roots.size() < 2)
        return config.search_roots.empty() ? std::vector<std::string>{config.search_path} : config.search_roots;
    const platform::FolderHandle none;
    std::vector<std::string> kept;
    std::vector<platform::FolderId> ids;
    for (const std::string& root : config.search_roots) {
        const std::optional<platform::FolderId> id = platform::folder_identity(none, root);
        if (id && std::find(ids.begin(), ids.end(), *id) != ids.end()) continue;
        if (id) ids.push_back(*id);
        kept.push_back(root);
    }
    return kept;
}

RootOrder::RootOrder(std::vector<std::string> roots, std::optional<int> max_depth)
    : roots_(std::move(roots)), max_depth_(max_depth), done_(roots_.size(), 0) {
    std::vector<std::size_t> above(roots_.size(), 0);  // how many other roots lie above each
    if (roots_.size() > 1) {
        const platform::FolderHandle none;
        std::vector<std::optional<platform::FolderId>> ids;
        for (const std::string& root : roots_) ids.push_back(platform::folder_identity(none, root));
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            if (!ids[i]) continue;
            for (const platform::FolderId& up : folders_above(roots_[i]))
                above[i] += static_cast<std::size_t>(std::count(ids.begin(), ids.end(), up));
            if (above[i] == 0) continue;
            inner_ids_.push_back(*ids[i]);
            inner_root_.push_back(i);
        }
    }
    order_.resize(roots_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return above[a] < above[b]; });
}

void RootOrder::arm(WalkRules& rules) {
    rules.inner_roots = inner_ids_;
    if (inner_ids_.empty()) return;
    rules.enter_inner_root = [this](std::size_t inner) {
        const std::size_t i = inner_root_[inner];
        // With a depth limit the walk above would stop short of the depth the root's own walk
        // goes to; that walk is then the one to cover it.
        if (done_[i] || max_depth_) return false;
        done_[i] = 1;
        return true;
    };
}

const std::string* RootOrder::next() {
    while (next_ < order_.size()) {
        const std::size_t i = order_[next_++];
        if (done_[i]) continue;
        done_[i] = 1;
        return &roots_[i];
    }
    return nullptr;
}

}  // namespace qm

#include "engine/walker.h"

#include <algorithm>

namespace qm {

bool Walker::first_visit(const Frame& f) {
    if (!rules_.follow_links) return true;
    const auto id = platform::folder_identity(f.handle, f.path);
    // A folder whose identity cannot be read is walked: leaving it out would lose files, while
    // a cycle always passes through folders that can be told apart.
    return !id || seen_.emplace(id->device, id->node).second;
}

void Walker::walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Lost& lost,
                  const Unlisted& unlisted) {
    const bool follow = rules_.follow_links;
    if (frames_.empty()) frames_.emplace_back();
    Frame& top = frames_[0];
    top.path = root;
    top.next_folder = 0;
    top.reopenable = false;
    platform::ListFailure why = platform::ListFailure::kNone;
    if (!platform::list_folder(nullptr, {}, top.path, top.listing, &top.handle, &why, follow)) {
        // A root that is missing or no folder ends the run like an empty one, as it always has.
        if (unlisted && why != platform::ListFailure::kVanished) unlisted(root, why);
        return;
    }
    if (stop.is_set() || !first_visit(top)) {
        top.handle.close();
        return;
    }
    visit(top.path, top.listing, top.handle);

    // Where a subfolder's path below the root begins in its full path.
    std::string probe;
    platform::join_path_into(probe, root, "x");
    const std::size_t relative_begin = probe.size() - 1;
    const std::size_t depth_limit =
        rules_.max_depth ? static_cast<std::size_t>(std::max(*rules_.max_depth, 0)) : static_cast<std::size_t>(-1);

    std::size_t depth = 0;
    for (;;) {
        Frame& f = frames_[depth];
        if (f.next_folder >= f.listing.folders.size() || depth >= depth_limit) {
            f.handle.close();
            if (depth == 0) return;
            --depth;
            continue;
        }
        if (!f.handle.is_open() && f.reopenable && !reopen(depth)) {
            if (lost) lost(f.path);
            f.next_folder = f.listing.folders.size();
            continue;
        }
        std::string_view name = f.listing.folders[f.next_folder++];
        if (frames_.size() <= depth + 1) frames_.emplace_back();  // a deque keeps `f` in place
        Frame& child = frames_[depth + 1];
        platform::join_path_into(child.path, f.path, name);
        child.next_folder = 0;
        if (rules_.leave_out && rules_.leave_out(name, std::string_view(child.path).substr(relative_begin))) continue;
        if (!platform::list_folder(&f.handle, name, child.path, child.listing, &child.handle, &why, follow)) {
            if (unlisted) unlisted(child.path, why);
            continue;
        }
        if (!first_visit(child)) {
            child.handle.close();
            continue;
        }
        child.reopenable = depth + 1 >= kHeldDepth && child.handle.is_open();
        if (child.reopenable) {
            child.name.assign(name);
            child.id = platform::folder_id(child.handle);
        }
        if (stop.is_set()) {
            for (std::size_t d = 0; d <= depth + 1; ++d) frames_[d].handle.close();
            return;
        }
        visit(child.path, child.listing, child.handle);
        ++depth;
        if (depth >= kHeldDepth + kDeepHeld) frames_[depth - kDeepHeld].handle.close();
    }
}

bool Walker::reopen(std::size_t depth) {
    // Folders less deep than kHeldDepth are never closed while below them, so this ends there.
    std::size_t from = depth;
    while (!frames_[from - 1].handle.is_open()) --from;
    for (std::size_t d = from; d <= depth; ++d) {
        Frame& f = frames_[d];
        if (!platform::reopen_subfolder(frames_[d - 1].handle, f.name, f.handle, rules_.follow_links) ||
            platform::folder_id(f.handle) != f.id) {
            f.handle.close();
            return false;
        }
        if (d > from && d - 1 >= kHeldDepth && d - 1 + kDeepHeld <= depth) frames_[d - 1].handle.close();
    }
    return true;
}

}  // namespace qm

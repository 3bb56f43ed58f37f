#include "engine/walker.h"

namespace qm {

void Walker::walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Lost& lost) {
    if (frames_.empty()) frames_.emplace_back();
    Frame& top = frames_[0];
    top.path = root;
    top.next_folder = 0;
    top.reopenable = false;
    if (!platform::list_folder(nullptr, {}, top.path, top.listing, &top.handle)) return;
    if (stop.is_set()) {
        top.handle.close();
        return;
    }
    visit(top.path, top.listing, top.handle);

    std::size_t depth = 0;
    for (;;) {
        Frame& f = frames_[depth];
        if (f.next_folder >= f.listing.folders.size()) {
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
        if (!platform::list_folder(&f.handle, name, child.path, child.listing, &child.handle)) continue;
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
        if (!platform::reopen_subfolder(frames_[d - 1].handle, f.name, f.handle) ||
            platform::folder_id(f.handle) != f.id) {
            f.handle.close();
            return false;
        }
        if (d > from && d - 1 >= kHeldDepth && d - 1 + kDeepHeld <= depth) frames_[d - 1].handle.close();
    }
    return true;
}

}  // namespace qm

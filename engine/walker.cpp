#include "engine/walker.h"

namespace qm {

void Walker::walk(const std::string& root, const StopFlag& stop, const Visit& visit) {
    if (frames_.empty()) frames_.emplace_back();
    Frame& top = frames_[0];
    top.path = root;
    top.next_folder = 0;
    if (!platform::list_folder(nullptr, {}, top.path, top.listing, &top.handle)) return;
    if (stop.is_set()) {
        top.handle.close();
        return;
    }
    visit(top.path, top.listing.files);

    std::size_t depth = 0;
    for (;;) {
        Frame& f = frames_[depth];
        if (f.next_folder >= f.listing.folders.size()) {
            f.handle.close();
            if (depth == 0) return;
            --depth;
            continue;
        }
        std::string_view name = f.listing.folders[f.next_folder++];
        if (frames_.size() <= depth + 1) frames_.emplace_back();
        Frame& child = frames_[depth + 1];
        platform::join_path_into(child.path, f.path, name);
        child.next_folder = 0;
        platform::FolderHandle* keep = depth + 1 < kHeldDepth ? &child.handle : nullptr;
        if (!platform::list_folder(&f.handle, name, child.path, child.listing, keep)) continue;
        if (stop.is_set()) {
            for (std::size_t d = 0; d <= depth + 1; ++d) frames_[d].handle.close();
            return;
        }
        visit(child.path, child.listing.files);
        ++depth;
    }
}

}  // namespace qm

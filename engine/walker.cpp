#include "engine/walker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "engine/list_ahead.h"

namespace qm {

namespace {

// Blocks read from the disk by the walk's own listings that show it waits on the disk; checked
// at the root and then every kColdCheckEvery folders, so a warm walk pays one look per so many.
constexpr std::uint64_t kColdReads = 8;
constexpr std::size_t kColdCheckEvery = 8;

}  // namespace

bool Walker::list(const platform::FolderHandle* parent, std::string_view name, std::string_view root,
                  std::string_view relative, Frame& f, platform::ListFailure* why) {
    const bool follow = rules_.follow_links;
    cache::ListingCache* const cache = rules_.listings;
    if (!cache) return platform::list_folder(parent, name, f.path, f.listing, &f.handle, why, follow);
    if (!platform::open_folder(parent, name, f.path, f.handle, why, follow)) {
        f.listing.clear();
        return false;
    }
    const std::optional<platform::FolderStamp> stamp = platform::folder_stamp(f.handle, f.path);
    if (stamp && cache->find(root, relative, *stamp, f.listing)) return true;
    const double listed_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!platform::list_open_folder(f.handle, f.path, f.listing, why, follow)) {
        f.handle.close();
        return false;
    }
    // What a link counts as follows its target, which may change while the folder does not.
    if (stamp && !f.listing.has_links) cache->store(root, relative, *stamp, f.listing, listed_at);
    return true;
}

bool Walker::first_visit(const Frame& f) {
    if (!rules_.follow_links) return true;
    const auto id = platform::folder_identity(f.handle, f.path);
    // A folder whose identity cannot be read is walked: leaving it out would lose files, while
    // a cycle always passes through folders that can be told apart.
    return !id || seen_.emplace(id->device, id->node).second;
}

bool Walker::enters(const Frame& f) {
    const auto& inner = rules_.inner_roots;
    if (inner.empty()) return true;
    const auto id = platform::folder_identity(f.handle, f.path);
    if (!id) return true;
    const auto it = std::find(inner.begin(), inner.end(), *id);
    return it == inner.end() || !rules_.enter_inner_root ||
        rules_.enter_inner_root(static_cast<std::size_t>(it - inner.begin()));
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
    // Listing ahead is left out where links are followed: a cycle would only be found by the walk.
    const bool may_list_ahead = !follow;
    std::unique_ptr<ListAhead> ahead;
    const std::optional<std::uint64_t> reads_at_start = platform::thread_disk_reads();
    std::size_t listed = 0;
    if (!list(nullptr, {}, root, {}, top, &why)) {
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

    // Once the walk's listings are seen to wait on the disk, helpers list the folders it comes
    // to next.
    auto start_listing_ahead = [&](std::size_t at_depth) {
        if (ahead || !may_list_ahead) return;
        if (!rules_.list_ahead_always) {
            const auto reads = platform::thread_disk_reads();
            if (!reads || !reads_at_start || *reads < *reads_at_start + kColdReads) return;
        }
        ahead = list_ahead_from(at_depth, depth_limit, relative_begin);
    };
    start_listing_ahead(0);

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
        const bool listed_ok =
            list(&f.handle, name, root, std::string_view(child.path).substr(relative_begin), child, &why);
        if (ahead) ahead->walked_one();
        else if (++listed % kColdCheckEvery == 0 && listed_ok) start_listing_ahead(depth + 1);
        if (!listed_ok) {
            if (unlisted) unlisted(child.path, why);
            continue;
        }
        if (!enters(child) || !first_visit(child)) {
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

std::unique_ptr<ListAhead> Walker::list_ahead_from(std::size_t at_depth, std::size_t depth_limit,
                                                   std::size_t relative_begin) const {
    try {
        auto ahead = std::make_unique<ListAhead>(rules_, depth_limit, relative_begin);
        // Everything not yet entered, deepest first, as the walk will take it.
        std::vector<ListAhead::Folder> next;
        for (std::size_t d = at_depth + 1; d-- > 0;) {
            const Frame& f = frames_[d];
            if (d >= depth_limit) continue;
            for (std::size_t i = f.next_folder; i < f.listing.folders.size(); ++i) {
                const std::string_view name = f.listing.folders[i];
                ListAhead::Folder sub{platform::join_path(f.path, name), d + 1};
                if (rules_.leave_out && rules_.leave_out(name, std::string_view(sub.path).substr(relative_begin)))
                    continue;
                next.push_back(std::move(sub));
            }
        }
        ahead->add(next);
        return ahead;
    } catch (const std::exception&) {
        return nullptr;  // the walk goes on reading one folder at a time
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

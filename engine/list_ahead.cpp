/*
 * Helper threads pop folders from a shared stack, list them and push the subfolders back, while
 * the walking thread adds folders and counts its own progress. One mutex guards the stack, both
 * counters and the closing flag, and it is released during the listing itself. What a listing
 * finds is used only to queue more folders.
 */
#include "engine/list_ahead.h"

#include <exception>

#include "platform/dir_listing.h"

namespace qm {

ListAhead::ListAhead(const WalkRules& rules, std::size_t depth_limit, std::size_t relative_begin)
    : rules_(rules), depth_limit_(depth_limit), relative_begin_(relative_begin) {
    try {
        for (std::size_t i = 0; i < kHelpers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        if (threads_.empty()) throw;  // with one helper or more, fewer reads are in flight
    }
}

ListAhead::~ListAhead() {
    {
        std::lock_guard lock(mu_);
        closing_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ListAhead::add(const std::vector<Folder>& in_walk_order) {
    {
        std::lock_guard lock(mu_);
        // Reversed because helpers pop from the back: a, b, c goes in as c, b, a, so a is taken
        // first.
        stack_.insert(stack_.end(), in_walk_order.rbegin(), in_walk_order.rend());
    }
    cv_.notify_all();
}

void ListAhead::walked_one() {
    bool wake;
    {
        std::lock_guard lock(mu_);
        ++walked_;
        // True only if the limit was holding helpers back before this step: when walked_ goes from
        // 0 to 1 with listed_ at 64, 64 >= 64 wakes one; at 63 none was held.
        wake = listed_ >= walked_ + kAhead - 1 && !stack_.empty();
    }
    if (wake) cv_.notify_one();
}

void ListAhead::work() {
    platform::FolderListing listing;
    std::vector<Folder> subfolders;
    for (;;) {
        Folder folder;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return closing_ || (!stack_.empty() && listed_ < walked_ + kAhead); });
            if (closing_) return;
            folder = std::move(stack_.back());
            stack_.pop_back();
            // Counted before the listing starts, so folders still being read use up the allowance
            // too.
            ++listed_;
        }
        try {
            if (!platform::list_folder(nullptr, {}, folder.path, listing, nullptr)) continue;
            if (folder.depth >= depth_limit_) continue;
            subfolders.clear();
            for (std::size_t i = 0; i < listing.folders.size(); ++i) {
                const std::string_view name = listing.folders[i];
                Folder sub{platform::join_path(folder.path, name), folder.depth + 1};
                if (rules_.leave_out && rules_.leave_out(name, std::string_view(sub.path).substr(relative_begin_)))
                    continue;
                subfolders.push_back(std::move(sub));
            }
            if (!subfolders.empty()) add(subfolders);
        } catch (const std::exception&) {
            // A folder left unlisted here is only left for the walk to read from the disk.
        }
    }
}

}  // namespace qm

#include "engine/match_stats.h"

#include <algorithm>
#include <exception>

#include "engine/search_engine.h"

namespace qm {

namespace {

// Files per part: small enough that one large folder keeps every helper busy, large enough that
// the hand-off costs little beside the reads.
constexpr std::size_t kPartFiles = 128;
// Matches handed over and not yet reported: bounds the memory and how far the walk runs ahead.
constexpr std::size_t kMaxPending = 16384;

std::size_t helper_count(unsigned processors) { return std::clamp<std::size_t>(processors, 2, 8); }

}  // namespace

MatchStats::MatchStats(SearchEngine& engine, const TargetDir& target_dir, unsigned processors)
    : engine_(engine), target_dir_(target_dir), pool_(helper_count(processors), processors) {}

bool MatchStats::hand_over(const std::string& folder, const platform::FolderListing& listing,
                           const platform::FolderHandle& handle, const std::vector<std::size_t>& matched) {
    try {
        auto shared = std::make_shared<Folder>();
        shared->path = folder;
        shared->handle = handle.duplicate();
        if (handle.is_open() && !shared->handle.is_open()) return false;
        // Every part is made before any is submitted, so a failure leaves nothing half handed over.
        std::vector<std::shared_ptr<Part>> parts;
        for (std::size_t begin = 0; begin < matched.size(); begin += kPartFiles) {
            auto part = std::make_shared<Part>();
            part->folder = shared;
            const std::size_t end = std::min(matched.size(), begin + kPartFiles);
            for (std::size_t k = begin; k < end; ++k) {
                const std::size_t i = matched[k];
                const std::string_view name = listing.files[i];
                part->files.files.add(name.data(), name.size());
                if (i < listing.file_info.size()) part->files.file_info.push_back(listing.file_info[i]);
            }
            parts.push_back(std::move(part));
        }
        for (auto& part : parts) {
            part->seq = next_seq_++;
            const std::size_t files = part->files.files.size();
            pool_.submit(
                [this, part]() mutable {
                try {
                    read(*part);
                } catch (const std::exception&) {
                    part->found.assign(part->files.files.size(), std::nullopt);
                    part->why.assign(part->files.files.size(), platform::ListFailure::kNone);
                }
                finished(std::move(part));
                },
                files);
        }
    } catch (const std::exception&) {
        return false;
    }
    pool_.wait_if_above(kMaxPending);
    return true;
}

void MatchStats::read(Part& part) const {
    thread_local std::string filepath;
    thread_local std::string filename;
    const std::size_t n = part.files.files.size();
    part.found.resize(n);
    part.why.assign(n, platform::ListFailure::kNone);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view name = part.files.files[i];
        platform::join_path_into(filepath, part.folder->path, name);
        filename.assign(name);
        part.found[i] = engine_.listed_match(part.folder->handle, part.files, i, filepath, filename, part.why[i]);
    }
}

void MatchStats::finished(std::shared_ptr<Part> part) {
    std::unique_lock lock(mu_);
    waiting_.emplace(part->seq, std::move(part));
    // One helper reports at a time, in order; the others only leave their parts here. Whoever
    // looks last under the lock and finds the due part missing stops, and the helper finishing
    // that part reports it.
    if (reporting_) return;
    reporting_ = true;
    for (auto it = waiting_.find(due_); it != waiting_.end(); it = waiting_.find(due_)) {
        std::shared_ptr<Part> due = std::move(it->second);
        waiting_.erase(it);
        ++due_;
        lock.unlock();
        report(*due);
        due.reset();  // the folder's handle closes outside the lock
        lock.lock();
    }
    reporting_ = false;
}

void MatchStats::report(const Part& part) {
    std::string filepath;
    for (std::size_t i = 0; i < part.found.size(); ++i) {
        const bool skipped = i < part.why.size() && part.why[i] != platform::ListFailure::kNone;
        if (!part.found[i] && !skipped) continue;
        try {
            const std::string_view name = part.files.files[i];
            platform::join_path_into(filepath, part.folder->path, name);
            if (!part.found[i]) {
                engine_.run_.report_skipped(filepath, part.why[i]);
                continue;
            }
            engine_.run_.report_match(filepath, *part.found[i], false);
            if (engine_.config.do_copy && target_dir_)
                engine_.perform_copy_visual(filepath, std::string(name), *target_dir_);
        } catch (const std::exception&) {
            // One file's failure never ends the walk.
        }
    }
}

}  // namespace qm

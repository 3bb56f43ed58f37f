#include "engine/match_stats.h"

#include <algorithm>
#include <exception>

#include "engine/disk_file.h"
#include "platform/join_path.h"

namespace qm {

namespace {

// Files per part: small enough that one large folder keeps every helper busy, large enough that
// the hand-off costs little beside the reads.
constexpr std::size_t kPartFiles = 128;
// Matches handed over and not yet reported: bounds the memory and how far the walk runs ahead.
constexpr std::size_t kMaxPending = 16384;

std::size_t helper_count(unsigned processors) { return std::clamp<std::size_t>(processors, 2, 8); }

}  // namespace

MatchStats::MatchStats(const FilePipeline& pipeline, const TargetDir& target_dir, unsigned processors)
    : pipeline_(pipeline), target_dir_(target_dir), pool_(helper_count(processors), processors) {}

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
                    part->found.assign(part->files.files.size(), {});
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

// Makes file `i` of `part` a file of the pipeline and hands it to `take`; one file's failure never
// ends the walk.
template <class Take>
void with_file(const MatchStats::Part& part, std::size_t i, const Take& take) {
    thread_local std::string filepath;
    thread_local std::string filename;
    try {
        const std::string_view name = part.files.files[i];
        platform::join_path_into(filepath, part.folder->path, name);
        filename.assign(name);
        const ListedEntry entry(part.folder->handle, part.files, i, filepath, filename);
        DiskFile file(filepath, entry, &part.folder->handle, nullptr);
        take(file);
    } catch (const std::exception&) {
    }
}

void MatchStats::read(Part& part) const {
    const std::size_t n = part.files.files.size();
    part.found.assign(n, {});
    for (std::size_t i = 0; i < n; ++i)
        with_file(part, i, [&](DiskFile& file) { part.found[i] = pipeline_.judge(file, target_dir_); });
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
    for (std::size_t i = 0; i < part.found.size(); ++i)
        if (part.found[i].kind != FilePipeline::Verdict::Kind::kLeft)
            with_file(part, i, [&](DiskFile& file) { pipeline_.deliver(file, part.found[i], target_dir_); });
}

}  // namespace qm

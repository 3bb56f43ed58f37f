#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/member_names.h"
#include "engine/cache/tree_cache.h"
#include "engine/name_masks.h"
#include "engine/disk_file.h"
#include "engine/walks.h"
#include "platform/handle_limit.h"
#include "platform/join_path.h"
#include "platform/processors.h"

namespace qm {

namespace {

constexpr std::int64_t kStatusInterval = 200'000'000;  // nanoseconds between "Scan:" messages
constexpr std::size_t kMaxWorkers = 64;
// Held open for their subfolders and files, at most: enough for every worker's way down a deep
// tree; past it folders are opened again when needed.
constexpr int kHeldFolders = 64;
constexpr int kHeldPerWorker = 16;
// Descriptors a run may hold open without the held folders: the standard streams, the helpers
// of the cache and its files, and per worker the folder it lists (and two while one is opened
// again), a file, an archive's nesting or a document helper's pipes.
constexpr std::uint64_t kRunHandles = 32;
constexpr std::uint64_t kHandlesPerWorker = 7;
// A folder's files are tested in runs of this many that an idle worker may take: a run costs a
// task, so it holds enough files to make the task's cost small; many workers get smaller ones,
// so that a large folder spreads over all of them, a few runs each, so that one run of slow
// files (archives, large ones) does not keep the rest waiting at the end. Where the cache
// answers most files, a file costs a few microseconds and runs are longer.
constexpr std::size_t kMinRun = 16;
constexpr std::size_t kMinAnsweredRun = 64;
constexpr std::size_t kMaxRun = 256;
constexpr std::size_t kRunsPerWorker = 4;

std::int64_t monotonic_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// How many folders may be held open for `workers` workers: what the descriptor limit leaves
// beside what the run needs without them, so that no open of the walk or a worker fails for
// want of a descriptor; none at all under a tight limit (folders are then opened again).
int held_folder_limit(std::size_t workers) {
    const int wanted = kHeldFolders + kHeldPerWorker * static_cast<int>(workers);
    const std::optional<std::uint64_t> limit = platform::open_handle_limit();
    if (!limit) return wanted;
    const std::uint64_t needed = kRunHandles + kHandlesPerWorker * workers;
    return *limit > needed ? static_cast<int>(std::min<std::uint64_t>(wanted, *limit - needed)) : 0;
}

using Folder = ParallelWalker::Folder;

class PooledWalk {
public:
    PooledWalk(const WalkParts& parts, const TargetDir& target_dir)
        : parts_(parts),
          target_dir_(target_dir),
          // Every worker lists as well as reads: one per processor keeps them all busy, and more
          // only take turns (and each holds buffers of its own).
          workers_(std::min(kMaxWorkers, parts.workers ? parts.workers : platform::usable_processors())),
          min_run_(parts.mostly_answered ? kMinAnsweredRun : kMinRun) {}

    void run() {
        parts_.parallel_walk(workers_, held_folder_limit(workers_),
                             [this](const std::shared_ptr<const Folder>& folder, const platform::FolderHandle& open) {
            visit(folder, open);
        });
    }

private:
    struct Run {
        std::shared_ptr<const Folder> folder;
        std::shared_ptr<const std::vector<std::uint32_t>> files;  // included, by index in the listing
        const cache::FolderRecord* records;
    };

    void visit(const std::shared_ptr<const Folder>& folder, const platform::FolderHandle& open);
    void test_files(const Folder& folder, const platform::FolderHandle* handle, const cache::FolderRecord* records,
                    const std::uint32_t* first, const std::uint32_t* last) const;

    const WalkParts& parts_;
    const TargetDir& target_dir_;
    const std::size_t workers_;
    const std::size_t min_run_;
    std::atomic<std::int64_t> last_status_{monotonic_ns()};
};

void PooledWalk::visit(const std::shared_ptr<const Folder>& folder, const platform::FolderHandle& open) {
    const RunContext& run = parts_.run;
    const std::int64_t now = monotonic_ns();
    std::int64_t last = last_status_.load(std::memory_order_relaxed);
    if (now - last > kStatusInterval && last_status_.compare_exchange_strong(last, now))
        run.queue.put({ResultMessage::Kind::Stats, "Scan: " + folder->path, 0, false, {}, -1});
    const platform::NameList& names = folder->listing.files;
    run.stats.scanned.fetch_add(static_cast<std::int64_t>(names.size()), std::memory_order_relaxed);
    const NameMasks& masks = parts_.pipeline.masks();
    auto files = std::make_shared<std::vector<std::uint32_t>>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (masks.include(names[i])) files->push_back(static_cast<std::uint32_t>(i));
    if (files->empty()) return;
    // The cache's records are looked up once per folder, before any of its summaries is stored.
    const cache::FolderRecord* records = parts_.cache ? parts_.cache->loaded_records(folder->path) : nullptr;
    const std::size_t count = files->size();
    const std::size_t run_size = std::clamp(count / (kRunsPerWorker * workers_), min_run_, kMaxRun);
    if (count > run_size) {
        // The runs after the first wait on this worker's stack, where idle workers take them;
        // they use the folder held open, or its path where it is not.
        const platform::FolderHandle* held = parts_.cache && folder->held.is_open() ? &folder->held : nullptr;
        std::shared_ptr<const std::vector<std::uint32_t>> shared = files;
        for (std::size_t begin = (count - 1) / run_size * run_size; begin >= run_size; begin -= run_size) {
            const std::size_t end = std::min(count, begin + run_size);
            ParallelWalker::spawn([this, folder, shared, records, held, begin, end] {
                test_files(*folder, held, records, shared->data() + begin, shared->data() + end);
            });
        }
    }
    const platform::FolderHandle* handle = parts_.cache && open.is_open() ? &open : nullptr;
    test_files(*folder, handle, records, files->data(), files->data() + std::min(count, run_size));
}

void PooledWalk::test_files(const Folder& folder, const platform::FolderHandle* handle,
                            const cache::FolderRecord* records, const std::uint32_t* first,
                            const std::uint32_t* last) const {
    for (; first != last; ++first) {
        const std::string_view name = folder.listing.files[*first];
        try {
            // A file known to fail the content test is done without a path or an entry made for it;
            // an archive is answered by its members, not by its bytes.
            if (records && !(parts_.archives && archive::archive_kind(name) != archive::ArchiveKind::None) &&
                parts_.pipeline.left_unread(handle, folder.path, name, records))
                continue;
            const SimpleEntry simple(platform::join_path(folder.path, name), std::string(name));
            const OnceEntry entry(simple);
            DiskFile disk(simple.path(), entry, handle, parts_.archives);
            parts_.pipeline.take(disk, target_dir_);
        } catch (const std::exception&) {
            // A failure ends this file's pipeline only.
        }
    }
}

}  // namespace

void pooled_walk(const WalkParts& parts, const TargetDir& target_dir) { PooledWalk(parts, target_dir).run(); }

}  // namespace qm

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive/member_names.h"
#include "engine/cache/tree_cache.h"
#include "engine/name_masks.h"
#include "engine/disk_file.h"
#include "engine/thread_pool.h"
#include "engine/walks.h"
#include "platform/handle_limit.h"
#include "platform/join_path.h"

namespace qm {

namespace {

constexpr double kStatusInterval = 0.2;
// Files handed over and not yet tested. Two batches keep the workers fed (an idle one takes part
// of another's batch); each waiting file holds its path, so a deeper queue only costs memory.
constexpr std::size_t kMaxPendingTasks = 512;
constexpr std::size_t kBatchFiles = 256;
constexpr int kHeldFolders = 64;  // folders held open for the workers when the cache is on, at most
// Descriptors a run may hold open without the held folders: the standard streams, the walk's own
// open folders at the depths trees have, the helpers listing ahead, the cache's files, and
// per worker a file, an archive's nesting or a document helper's pipes.
constexpr std::uint64_t kRunHandles = 32;
constexpr std::uint64_t kHandlesPerWorker = 4;
constexpr double kShareAbove = 0.02;        // seconds of work left in a batch worth a hand-off
constexpr double kCachedBatchWait = 0.001;  // seconds a batch may wait to be filled when the cache is on

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How many folders may be held open for `workers` workers: what the descriptor limit leaves
// beside what the run needs without them, so that no open of the walk or a worker fails for
// want of a descriptor; none at all under a tight limit (the files are then reached by path).
int held_folder_limit(std::size_t workers) {
    const std::optional<std::uint64_t> limit = platform::open_handle_limit();
    if (!limit) return kHeldFolders;
    const std::uint64_t needed = kRunHandles + kHandlesPerWorker * workers;
    return *limit > needed ? static_cast<int>(std::min<std::uint64_t>(kHeldFolders, *limit - needed)) : 0;
}

// Files handed to the workers together, a run of files per folder, in walk order. With the
// cache, each folder stays open for them (one handle shared by the folder's files), so that a
// file's identity is read relative to it rather than by walking its path again.
struct BatchFolder {
    std::string path;
    std::shared_ptr<const platform::NameList> files;       // the folder's listing, shared by its parts
    std::shared_ptr<const platform::FolderHandle> handle;  // null without the cache
    const cache::FolderRecord* records = nullptr;          // as the cache loaded them, when it has some
};

struct Batch {
    struct File {
        std::uint32_t folder;  // in `folders`
        std::uint32_t index;   // in that folder's `files`
    };
    std::vector<BatchFolder> folders;
    std::vector<File> files;
};

class PooledWalk {
public:
    PooledWalk(const WalkParts& parts, const TargetDir& target_dir)
        : parts_(parts),
          target_dir_(target_dir),
          processors_(std::thread::hardware_concurrency()),
          // Where a loaded tree cache answers most files from their summaries, a file costs one look
          // at its identity: the work is the processors', and more workers than processors only take
          // turns with the walk. Otherwise two per processor cover the waits for the disk.
          mostly_answered_(parts.mostly_answered && processors_ > 0),
          workers_(mostly_answered_ ? processors_ : ThreadPool::worker_count(processors_)),
          pool_(workers_, processors_),
          held_limit_(parts.cache ? held_folder_limit(workers_) : 0) {
        batch_.files.reserve(kBatchFiles);
    }

    void run();

private:
    void visit(const std::string& folder, const platform::FolderListing& listing, platform::FolderHandle& handle);
    void hand_over();
    void work_on_batch(const std::shared_ptr<const Batch>& batch, std::size_t begin, std::size_t end);

    const WalkParts& parts_;
    const TargetDir& target_dir_;
    const unsigned processors_;
    const bool mostly_answered_;
    const std::size_t workers_;
    std::atomic<int> held_folders_{0};  // folder handles the batches in flight hold; outlives the pool
    ThreadPool pool_;
    const int held_limit_;
    double last_status_ = monotonic_seconds();
    Batch batch_;
    double batch_since_ = 0;  // when the batch's first file came
};

void PooledWalk::run() {
    // Files go to the workers in batches: a hand-off per file costs more in locking and
    // wake-ups than testing a small cached file does. A batch goes out when it is full, or at
    // the end of a folder when no worker has anything queued, so no worker waits for a batch
    // that is still being filled while the walk is the slower side; a worker left idle takes
    // part of another's batch.
    parts_.walk([this](const std::string& folder, const platform::FolderListing& listing,
                       platform::FolderHandle& handle) { visit(folder, listing, handle); });
    hand_over();  // what the last folders (or a stopped walk) left in the batch
    pool_.close();
}

void PooledWalk::hand_over() {
    if (batch_.files.empty()) return;
    const std::size_t files = batch_.files.size();
    auto shared = std::make_shared<const Batch>(std::move(batch_));
    pool_.submit([this, shared, files] { work_on_batch(shared, 0, files); }, files);
    batch_ = {};
    batch_.files.reserve(kBatchFiles);
    pool_.wait_if_above(kMaxPendingTasks);
}

void PooledWalk::visit(const std::string& folder, const platform::FolderListing& listing,
                       platform::FolderHandle& handle) {
    const RunContext& run = parts_.run;
    const double now = monotonic_seconds();
    if (now - last_status_ > kStatusInterval) {
        run.queue.put({ResultMessage::Kind::Stats, "Scan: " + folder, 0, false, {}, -1});
        last_status_ = now;
    }
    const platform::NameList& files = listing.files;
    run.stats.scanned.fetch_add(static_cast<std::int64_t>(files.size()), std::memory_order_relaxed);
    std::shared_ptr<const platform::FolderHandle> held;
    std::shared_ptr<const platform::NameList> names;  // one copy of the listing for all its parts
    const cache::FolderRecord* records = nullptr;
    bool looked_up = false;
    const NameMasks& masks = parts_.pipeline.masks();
    std::size_t i = 0;
    while (i < files.size()) {
        // The folder's files that pass the include masks go out in runs of at most a batch.
        const std::size_t first = batch_.files.size();
        for (; i < files.size() && batch_.files.size() < kBatchFiles; ++i)
            if (masks.include(files[i]))
                batch_.files.push_back(
                    {static_cast<std::uint32_t>(batch_.folders.size()), static_cast<std::uint32_t>(i)});
        if (batch_.files.size() == first) continue;
        if (first == 0) batch_since_ = now;
        BatchFolder& part = batch_.folders.emplace_back();
        part.path = folder;
        if (!names) names = std::make_shared<const platform::NameList>(files);
        part.files = names;
        if (parts_.cache) {
            // A bounded number of folders stays open for the batches in flight, so that the
            // workers' own reads never run short of descriptors; past it, paths are used.
            // A folder without subfolders is done with once handed over: its own handle goes
            // (the walk would close it now), which saves a second handle and its closing.
            if (!held && handle.is_open() && held_folders_.load() < held_limit_) {
                held_folders_.fetch_add(1);
                held.reset(new platform::FolderHandle(listing.folders.empty() ? std::move(handle) : handle.duplicate()),
                           [this](const platform::FolderHandle* h) {
                    delete h;
                    held_folders_.fetch_sub(1);
                });
            }
            part.handle = held;
            // Looked up once per folder: a later part of it may find records stored meanwhile.
            if (!looked_up) records = parts_.cache->loaded_records(folder);
            looked_up = true;
            part.records = records;
        }
        if (batch_.files.size() >= kBatchFiles) hand_over();
    }
    // Where a loaded cache answers most files from their summaries in a few microseconds, a
    // wake-up per folder would cost more than the folder's files: an unfilled batch then
    // waits for more folders, a short while at most. A first run reads every file.
    if (!batch_.files.empty() && (!mostly_answered_ || now - batch_since_ >= kCachedBatchWait) && pool_.queue_empty())
        hand_over();
}

void PooledWalk::work_on_batch(const std::shared_ptr<const Batch>& batch, std::size_t begin, std::size_t end) {
    const double started = monotonic_seconds();
    for (std::size_t i = begin; i < end; ++i) {
        // When a worker sleeps for want of work and what is left here looks long (judged by the
        // files done so far), the second half of it goes to that worker. Handing over costs a
        // wake-up, worth it only for work that takes far longer than one.
        if (i > begin && end - i > 1 && pool_.has_idle_worker()) {
            const double left =
                (monotonic_seconds() - started) / static_cast<double>(i - begin) * static_cast<double>(end - i);
            if (left > kShareAbove) {
                const std::size_t middle = i + (end - i + 1) / 2;
                pool_.share([this, batch, middle, end] { work_on_batch(batch, middle, end); }, end - middle);
                end = middle;
            }
        }
        const Batch::File& file = batch->files[i];
        const BatchFolder& folder = batch->folders[file.folder];
        const std::string_view name = (*folder.files)[file.index];
        try {
            // A file known to fail the content test is done without a path or an entry made for it;
            // an archive is answered by its members, not by its bytes.
            if (folder.records && !(parts_.archives && archive::archive_kind(name) != archive::ArchiveKind::None) &&
                parts_.pipeline.left_unread(folder.handle.get(), folder.path, name, folder.records))
                continue;
            const SimpleEntry simple(platform::join_path(folder.path, name), std::string(name));
            const OnceEntry entry(simple);
            DiskFile disk(simple.path(), entry, folder.handle.get(), parts_.archives);
            parts_.pipeline.take(disk, target_dir_);
        } catch (const std::exception&) {
            // A failure ends this file's pipeline only.
        }
    }
}

}  // namespace

void pooled_walk(const WalkParts& parts, const TargetDir& target_dir) { PooledWalk(parts, target_dir).run(); }

}  // namespace qm

// The tree caches of one run: for each root, what earlier runs saw below it, loaded from its tree
// file in the cache folder and written back at the end. Per folder: its stamp and listing; per
// file whose content was summarised: its identity, metadata and summary. Every record is a hint,
// used only while a fresh look at the folder or file gives the stamp it was kept with.
//
// Owns its records; one TreeCaches per run. summary() and store_summary() may be called from
// any number of threads at once, with the walk's listings() from one thread beside them; save()
// once, after the walk and every worker are done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/listing_cache.h"
#include "platform/file_info.h"
#include "platform/file_stamp.h"
#include "platform/regular_file.h"

namespace qm::cache {

struct FolderRecord;

// What tells whether a file is still the one a summary was made from.
struct FileIdentity {
    std::uint64_t device = 0, node = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed), in one look; `info`, when given, gets its
// metadata from the same look. nullopt when it cannot be read.
std::optional<FileIdentity> file_identity(const std::string& path, platform::FileInfo* info = nullptr);
// The same for the file `name` of the open folder `folder` (full path `path`), read relative to it.
std::optional<FileIdentity> file_identity_at(const platform::FolderHandle& folder, const std::string& name,
                                             const std::string& path, platform::FileInfo* info = nullptr);
// The same for a file open for reading: the file that was read, whatever its path names now.
std::optional<FileIdentity> file_identity(const platform::InputFile& file);
// Its identity as its open saw it (no further look where the open took one); `name`, its own
// name, decides the hidden bit of `info`.
std::optional<FileIdentity> opened_identity(const platform::InputFile& file, std::string_view name,
                                            platform::FileInfo* info = nullptr);

class TreeCaches final : private ListingCache {
public:
    // Loads the tree file of each root from `folder` (an empty folder caches nothing). A root is
    // made absolute and canonical first, so "." and a link name the same tree; a missing, foreign
    // (another root's), corrupt or truncated file is ignored as if there were none. `roots` are
    // as the walk is given them: the paths asked about below begin with one of them.
    TreeCaches(std::string folder, std::uint64_t limit, const std::vector<std::string>& roots);
    ~TreeCaches();
    TreeCaches(const TreeCaches&) = delete;
    TreeCaches& operator=(const TreeCaches&) = delete;

    // The identity of the file `name` of the open folder `folder` (by `path`, its full path, where
    // no folder is open) for a look-up of its summary, in one look; `info`, when given, gets its
    // metadata. nullopt also when the file's permission bits deny this process a read: a summary
    // never answers for a file the run without the cache would name as skipped.
    std::optional<FileIdentity> answerable_identity(const platform::FolderHandle* folder, const std::string& name,
                                                    const std::string& path, platform::FileInfo* info = nullptr) const;
    // The summary remembered for the file at `path`, when it was stored with exactly this identity.
    std::optional<std::string> summary(const std::string& path, const FileIdentity& id) const;
    // The same into `out`, whose buffer is reused from call to call; false when there is none.
    bool summary(const std::string& path, const FileIdentity& id, std::string& out) const;
    // Whether any summary is remembered for `path`, whatever identity it was stored with: where
    // none is, a run has no use for the file's identity before it reads the file.
    bool remembers(const std::string& path) const;
    // The file records of the folder at `folder_path` (a path the walk handed over) as the
    // loaded tree file holds them, for look-ups without the lock; null when it holds none, or
    // they were changed in this run (the folder was listed afresh). Valid for this object's
    // life, and never changed: a summary stored later in this run is not seen through them, so
    // a file is looked up here only before its summary may be stored.
    const FolderRecord* loaded_records(std::string_view folder_path);
    // For the file `name` of such a folder: when a summary is remembered for it with exactly
    // this identity, what `test` says of it (a view valid during the call only); false otherwise.
    // Takes no lock.
    static bool test_loaded(const FolderRecord* folder, std::string_view name, const FileIdentity& id,
                            const std::function<bool(std::string_view summary)>& test);
    // The metadata stored with that summary (under the same condition).
    std::optional<platform::FileInfo> metadata(const std::string& path, const FileIdentity& id) const;
    // Remembers a summary built from a whole read of `path`. Dropped when the file's modification
    // or change time is less than racy_seconds or writeback_seconds older than `read_started`
    // (wall clock seconds since the epoch, taken just before the read): a change within the same
    // tick of the file system's clock, or a write through a memory map, would leave the identity
    // as it is, and could not be told later. The same record stored again leaves the tree file
    // as it is.
    void store_summary(const std::string& path, const FileIdentity& id, std::string summary, double read_started,
                       const platform::FileInfo& info = {});

    // The walk's hook (WalkRules::listings); valid for this object's life.
    ListingCache* listings() { return this; }

    // Writes each root's tree file that changed (to a file of its own first, then renamed over the
    // old one, so a crash or a second process never leaves a half file), marks an unchanged one as
    // used, then trims the folder to the limit, this file last. A tree larger than the limit alone
    // is not written. The folder, where it is made, and every tree file written or used are
    // private to the user: they hold the names and summaries of whatever the user could read.
    void save();

    // Listings served from the cache so far (for tests and measurements).
    std::uint64_t listings_served() const;
    // True when a tree file was loaded for some root: a run may expect answers from it.
    bool loaded() const;

    // Seconds a folder's or file's times must lie before the listing or the read for it to be kept.
    double racy_seconds = 2.0;
    // Seconds a file's times must lie before the read for its summary to be kept, beside
    // racy_seconds: a write through a memory map may leave them as they were for this long.
    double writeback_seconds = platform::stamp_lag_seconds();

    struct Tree;

private:
    bool find(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
              platform::FolderListing& out) override;
    void store(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
               const platform::FolderListing& listing, double listed_at) override;
    Tree* tree_of_root(std::string_view root) const;
    // The tree `path` lies in, with the path split into its folder below the root and its name.
    Tree* tree_of_path(std::string_view path, std::string_view& folder, std::string_view& name) const;
    // The tree whose root is `folder_path` or lies above it, with the folder's path below the root.
    Tree* tree_of_folder(std::string_view folder_path, std::string_view& relative) const;

    std::string folder_;
    std::uint64_t limit_;
    platform::ReadPermission permission_ = platform::ReadPermission::of_process();
    std::vector<std::unique_ptr<Tree>> trees_;
    mutable std::mutex mutex_;
    std::uint64_t served_ = 0;
};

}  // namespace qm::cache

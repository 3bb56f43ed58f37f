// The folder walk of a run: top-down and depth-first from each root, one listing per folder. A
// folder is handed over before any of its subfolders; subfolders are entered in listing order
// and each subtree is finished before the next one starts. Folders that cannot be listed are
// skipped with everything below them and reported; links to folders are entered only when the
// rules say so. Every subfolder is opened relative to its parent, so no depth or path length
// stops the walk.
//
// The rules narrow what is walked: a folder they leave out is never opened, and no folder below
// the depth limit is listed. When links are followed, every folder's identity is kept for the
// Walker's life, so a link cycle or a second link to one folder is not walked again, in this
// root or a later one.
//
// The visitor handles all files of a folder before the next folder is listed. The stop flag is
// tested at every folder before it is handed over; once set, nothing further is handed over.
//
// When the walk's own listings are seen to read from the disk, helpers list the folders it comes
// to next (ListAhead), so the disk gets several reads at once; the walk still lists each folder
// itself, so none of the above changes.
//
// With a listing cache, each folder is still opened as above, and its listing is taken from the
// cache when the folder's stamp (identity and times, read from the open folder) is the one the
// listing was stored with; otherwise it is read and offered to the cache. What is walked, and in
// which order, is the same either way.
//
// A Walker is used by one thread; its buffers are reused from folder to folder, so memory
// depends on the depth and the largest folder, not on the number of files (plus one identity per
// folder when links are followed).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/listing_cache.h"
#include "engine/stats.h"
#include "platform/dir_listing.h"

namespace qm {

class ListAhead;

struct WalkRules {
    // True for a folder below the root that is left out; `relative` is its path below the root.
    std::function<bool(std::string_view name, std::string_view relative)> leave_out;
    std::optional<int> max_depth;  // the root is depth 0; its subfolders 1; none = no limit
    bool follow_links = false;
    // Lists ahead from the root on, whether or not the disk is seen to be read (for tests).
    bool list_ahead_always = false;
    // Remembered listings to use where the folder is unchanged; not owned, may be null.
    cache::ListingCache* listings = nullptr;
    // Folders that are roots of the run themselves (by identity), which a walk may come to below
    // its own root. On coming to one, enter_inner_root is asked with its index here: true goes
    // on into it as into any folder, false leaves it out with everything below it (its own walk
    // covers it). Empty: no folder's identity is read for this.
    std::vector<platform::FolderId> inner_roots;
    std::function<bool(std::size_t inner)> enter_inner_root;
};

class Walker {
public:
    // folder: the folder's path (the root joined with the subfolder names on the way);
    // listing: its files (and subfolders); handle: the folder, open where the platform keeps
    // folders open, for reading the files' metadata relative to it (platform::listed_file_info).
    // Both are valid during the call only. A folder without subfolders is closed by the walk
    // right after the call, so the visitor may take (move out) its handle instead.
    using Visit = std::function<void(const std::string& folder, const platform::FolderListing& listing,
                                     platform::FolderHandle& handle)>;
    // Called with the path of a folder that was listed, but could not be reached again to go on
    // with its subfolders (it was moved, removed or replaced meanwhile); those are skipped.
    using Lost = std::function<void(const std::string& folder)>;
    // Called with a folder that could not be listed and why; a root that does not exist or is
    // no folder is not reported.
    using Unlisted = std::function<void(const std::string& folder, platform::ListFailure why)>;

    Walker() = default;
    explicit Walker(WalkRules rules) : rules_(std::move(rules)) {}

    void walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Lost& lost = {},
              const Unlisted& unlisted = {});

private:
    struct Frame {
        std::string path;
        std::string name;  // in the parent's listing; kept for folders that may be reopened
        platform::FolderListing listing;
        platform::FolderHandle handle;
        platform::FolderId id;
        bool reopenable = false;
        std::size_t next_folder = 0;
    };
    // Folders less deep than this stay open while their subtrees are walked. Below, only the
    // kDeepHeld deepest folders on the way down stay open, which bounds the open descriptors
    // however deep the tree; a closed one is opened again, relative to the nearest open folder
    // above it and checked to be the same folder, when its next subfolder is due.
    static constexpr std::size_t kHeldDepth = 48;
    static constexpr std::size_t kDeepHeld = 16;

    // Lists the folder `f.path` (`name` in `parent`, or the root) into `f`, keeping it open in
    // f.handle, through the listing cache when there is one. `relative` is its path below `root`.
    bool list(const platform::FolderHandle* parent, std::string_view name, std::string_view root,
              std::string_view relative, Frame& f, platform::ListFailure* why);
    bool reopen(std::size_t depth);
    // Helpers that list the folders below frames_[0..at_depth] not yet entered; null when they
    // cannot be had.
    std::unique_ptr<ListAhead> list_ahead_from(std::size_t at_depth, std::size_t depth_limit,
                                               std::size_t relative_begin) const;
    // False when the folder just listed into `f` was walked before in this Walker's life.
    bool first_visit(const Frame& f);
    // False when the folder just listed into `f` is one of the inner roots, left to its own walk.
    bool enters(const Frame& f);

    WalkRules rules_;
    std::deque<Frame> frames_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

}  // namespace qm

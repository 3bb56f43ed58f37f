// The folder walk of a run: top-down and depth-first from the search path, one listing per
// folder. A folder is handed over before any of its subfolders; subfolders are entered in
// listing order and each subtree is finished before the next one starts. Folders that cannot be
// listed are skipped with everything below them; links to folders are never entered. Every
// subfolder is opened relative to its parent, so no depth or path length stops the walk.
//
// The visitor handles all files of a folder before the next folder is listed. The stop flag is
// tested at every folder before it is handed over; once set, nothing further is handed over.
//
// A Walker is used by one thread; its buffers are reused from folder to folder, so memory
// depends on the depth and the largest folder, not on the number of files.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "engine/stats.h"
#include "platform/dir_listing.h"

namespace qm {

class Walker {
public:
    // folder: the folder's path (the search path joined with the subfolder names on the way);
    // listing: its files (and subfolders); handle: the folder, open where the platform keeps
    // folders open, for reading the files' metadata relative to it (platform::listed_file_info).
    // Both are valid during the call only.
    using Visit = std::function<void(const std::string& folder, const platform::FolderListing& listing,
                                     const platform::FolderHandle& handle)>;
    // Called with the path of a folder that was listed, but could not be reached again to go on
    // with its subfolders (it was moved, removed or replaced meanwhile); those are skipped.
    using Lost = std::function<void(const std::string& folder)>;

    void walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Lost& lost = {});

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

    bool reopen(std::size_t depth);

    std::deque<Frame> frames_;
};

}  // namespace qm

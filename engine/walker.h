// The folder walk of a run: top-down and depth-first from the search path, one listing per
// folder. A folder is handed over before any of its subfolders; subfolders are entered in
// listing order and each subtree is finished before the next one starts. Folders that cannot be
// listed are skipped with everything below them; links to folders are never entered.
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
    // files: the names of its files, valid during the call.
    using Visit = std::function<void(const std::string& folder, const platform::NameList& files)>;

    void walk(const std::string& root, const StopFlag& stop, const Visit& visit);

private:
    struct Frame {
        std::string path;
        platform::FolderListing listing;
        platform::FolderHandle handle;
        std::size_t next_folder = 0;
    };
    // Folders at most this deep stay open while their subtrees are walked, so that subfolders
    // open relative to them; deeper ones are opened by full path to bound open descriptors.
    static constexpr std::size_t kHeldDepth = 48;

    std::deque<Frame> frames_;
};

}  // namespace qm

// The quick walk's helpers for runs where many files match: the size and times of each match
// are read on a few threads while the walk lists on, relative to the match's open folder, and
// the matches are reported in the walk's own order, each folder's in listing order.
//
// The walking thread owns a MatchStats and is the only one to call it. A folder's matches are
// cut into parts; each part carries a duplicate of the folder's handle, so the walk may close
// the folder and refill its listing at once. Helpers read parts in any order; whichever helper
// finishes the part that is due reports it, and every finished part after it, while the others
// go on reading. A part once handed over is reported whatever the stop flag says, as the walk
// reports a folder it has listed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/entry.h"
#include "engine/pipeline/file_pipeline.h"
#include "engine/run_context.h"
#include "engine/thread_pool.h"
#include "platform/dir_listing.h"

namespace qm {

class MatchStats {
public:
    // processors: the machine's logical processors; the helpers number as many, at least two.
    MatchStats(const FilePipeline& pipeline, const TargetDir& target_dir, unsigned processors);
    ~MatchStats() { close(); }
    MatchStats(const MatchStats&) = delete;
    MatchStats& operator=(const MatchStats&) = delete;

    // Takes the files `matched` (indices into listing.files, ascending) of the listed folder
    // `folder`. Blocks while too many matches wait. False, with nothing taken, when it cannot
    // (no duplicate handle, no memory): the caller reports them itself after wait_all().
    bool hand_over(const std::string& folder, const platform::FolderListing& listing,
                   const platform::FolderHandle& handle, const std::vector<std::size_t>& matched);
    // Returns once every match handed over is reported.
    void wait_all() { pool_.wait_all(); }
    void close() { pool_.close(); }

    struct Folder {
        std::string path;
        platform::FolderHandle handle;
    };
    struct Part {
        std::uint64_t seq = 0;
        std::shared_ptr<const Folder> folder;
        platform::FolderListing files;
        std::vector<FilePipeline::Verdict> found;  // one per file
    };

private:
    void read(Part& part) const;
    void finished(std::shared_ptr<Part> part);
    void report(const Part& part);

    const FilePipeline& pipeline_;
    const TargetDir& target_dir_;
    ThreadPool pool_;
    std::uint64_t next_seq_ = 0;  // the walking thread's

    std::mutex mu_;
    std::uint64_t due_ = 0;                                   // the part to report next
    bool reporting_ = false;                                  // a helper is reporting parts in order
    std::map<std::uint64_t, std::shared_ptr<Part>> waiting_;  // read, not yet due
};

}  // namespace qm

// Tells that something below a set of folders changed (a file made, written, renamed, removed or
// its attributes changed; a folder made is watched from then on). It says only that: what
// changed is for a run to find out. inotify on Linux, ReadDirectoryChangesW on Windows; where a
// watch cannot be set up it fails with a reason, and the caller falls back to its schedule. One
// thread uses a watch at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qm::platform {

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Waits at most `timeout` for changes and takes every one that is waiting; how many were
    // taken (0: none came). A lost backlog (the system's queue ran over) counts as one.
    virtual std::size_t wait(std::chrono::milliseconds timeout) = 0;
};

// Watches every folder below `roots` (links to folders are not followed) but those in or below
// `leave_out`: the folders a run writes itself (its settings, result list, cache, copies), whose
// changes would start the next run without end. nullptr, with `why`
// in English, when a root cannot be watched: it is missing, lies on a network share (whose
// changes made elsewhere are never told), holds more than `max_folders` folders, or the system's
// limit of watches is reached.
std::unique_ptr<FolderWatch> watch_folders(const std::vector<std::string>& roots, std::size_t max_folders,
                                           std::string& why, const std::vector<std::string>& leave_out = {});

}  // namespace qm::platform

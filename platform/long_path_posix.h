// Paths longer than the system takes in one call (PATH_MAX), for the POSIX sources of this
// folder only. Such a path is cut at separators into pieces that fit, and each piece is opened
// relative to the folder the previous one reached, with the usual resolution (links followed)
// inside every piece. The callers try the plain call first and come here only when it fails
// with ENAMETOOLONG, so ordinary paths cost nothing extra. Thread-safe: no state is kept.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qm::platform::posix {

// Like ::open(path, flags, mode). -1 with errno set on failure.
int open_long(const std::string& path, int flags, mode_t mode = 0);

// Like ::stat(path, st), links followed. -1 with errno set on failure.
int stat_long(const std::string& path, struct stat* st);

}  // namespace qm::platform::posix

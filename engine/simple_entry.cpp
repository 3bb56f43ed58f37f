/*
 * Answers questions about an entry's size, attributes and times by asking the platform about its
 * path on each call, with no result stored here.
 */
#include "engine/entry.h"
#include "platform/file_info.h"

namespace qm {

std::optional<EntryStat> SimpleEntry::stat(platform::ListFailure* why) const {
    auto info = platform::file_info(path_, why);
    if (!info) return std::nullopt;
    return EntryStat{info->size, info->mtime, info->attributes};
}

// Only created and accessed times are looked up here; kModified leaves the switch for the base
// class.
std::optional<double> SimpleEntry::time(FileTimeKind kind) const {
    switch (kind) {
        case FileTimeKind::kCreated: return platform::file_time(path_, platform::FileTime::kCreated);
        case FileTimeKind::kAccessed: return platform::file_time(path_, platform::FileTime::kAccessed);
        case FileTimeKind::kModified: break;
    }
    return Entry::time(kind);
}

// For kModified the answer is false, without a platform call.
bool SimpleEntry::time_not_kept(FileTimeKind kind) const {
    switch (kind) {
        case FileTimeKind::kCreated: return platform::time_not_kept(path_, platform::FileTime::kCreated);
        case FileTimeKind::kAccessed: return platform::time_not_kept(path_, platform::FileTime::kAccessed);
        case FileTimeKind::kModified: break;
    }
    return false;
}

}  // namespace qm

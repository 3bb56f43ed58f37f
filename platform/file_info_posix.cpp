/*
 * Answers questions about a path from stat, and on Linux from statx for the creation time, afresh
 * at each call. file_info, path_exists and the access and modification times go through stat_path,
 * which has a second way for paths too long for the system call. The attribute word is put
 * together from the name and the owner's write bit.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dir_listing.h"
#include "platform/file_info.h"
#include "platform/long_path_posix.h"

namespace qm::platform {

namespace {

constexpr std::uint32_t kReadOnly = 1;
constexpr std::uint32_t kHidden = 2;

// Looks at the last component without its trailing slashes: in "/home/.cache/" the name starts at
// 6 with a dot, so it is hidden. For "/" no name is left and the answer is false.
bool name_is_hidden(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::size_t slash = path.rfind('/', end - 1);
    std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return begin < end && path[begin] == '.';
}

bool stat_path(const std::string& path, struct stat& st) {
    // errno is not set here, so file_info must handle an empty path itself before it reads errno.
    if (path.empty()) return false;
    if (::stat(path.c_str(), &st) == 0) return true;
    return errno == ENAMETOOLONG && posix::stat_long(path, &st) == 0;
}

}  // namespace

std::optional<FileInfo> file_info(const std::string& path, ListFailure* why) {
    struct stat st {};
    if (!stat_path(path, st)) {
        if (why) *why = path.empty() ? ListFailure::kVanished : detail::failure_of(static_cast<unsigned long>(errno));
        return std::nullopt;
    }
    FileInfo info;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A double holds present times to about a quarter of a microsecond, not to the nanosecond.
    info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    if (name_is_hidden(path)) info.attributes |= kHidden;
    // Tests the owner's bit alone, not whether this process may write. A file ".x" with mode 0444
    // gets 2 | 1 = 3.
    if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kReadOnly;
    return info;
}

std::optional<double> file_time(const std::string& path, FileTime which) {
    if (which == FileTime::kCreated) {
#if defined(__linux__)
        // Only statx tells the birth time, and only where the file system keeps one.
        struct statx sx {};
        // statx can succeed without a birth time and then leaves STATX_BTIME out of stx_mask;
        // without that test the unset field would pass for a real time.
        if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0 ||
            (sx.stx_mask & STATX_BTIME) == 0)
            return std::nullopt;
        return static_cast<double>(sx.stx_btime.tv_sec) + static_cast<double>(sx.stx_btime.tv_nsec) / 1e9;
#else
        return std::nullopt;
#endif
    }
    struct stat st {};
    if (!stat_path(path, st)) return std::nullopt;
    const timespec& t = which == FileTime::kAccessed ? st.st_atim : st.st_mtim;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool time_not_kept(const std::string& path, FileTime which) {
    if (which != FileTime::kCreated || path.empty()) return false;
#if defined(__linux__)
    struct statx sx {};
    // Success with the bit missing is what sets "not kept" apart from a path that cannot be looked
    // at.
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) == 0;
#else
    // file_time has no creation time to give on these systems, so the answer is true for any path
    // that exists.
    return path_exists(path);
#endif
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return stat_path(path, st);
}

}  // namespace qm::platform

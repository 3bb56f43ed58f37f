/*
 * Turns one stat result into a stamp that can be compared with a later one. The lookups by path,
 * folder and open file differ in the stat call they make and in where the name comes from, and all
 * end in stamp_of. opened_stamp instead copies what the InputFile recorded at opening. The
 * remaining functions are thin wrappers over realpath, rename and utimensat.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file_stamp.h"
#include "platform/long_path_posix.h"

namespace qm::platform {

namespace {

// Seconds are widened before multiplying, so the product is 64-bit whatever the width of time_t; 2
// s and 5 ns give 2000000005.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

namespace {

// The stamp of a file from its stat; `name` is its own name, which decides the hidden bit.
FileStamp stamp_of(const struct stat& st, std::string_view name) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.node = static_cast<std::uint64_t>(st.st_ino);
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.mtime_ns = nanoseconds(st.st_mtim);
    s.ctime_ns = nanoseconds(st.st_ctim);
    s.info.size = s.size;
    s.info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // The attribute word made up as file_info() makes it (see file_info.h).
    if (name.starts_with('.')) s.info.attributes |= 2;
    if ((st.st_mode & S_IWUSR) == 0) s.info.attributes |= 1;
    return s;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat st {};
    if (path.empty()) return std::nullopt;
    if (::stat(path.c_str(), &st) != 0 && !(errno == ENAMETOOLONG && posix::stat_long(path, &st) == 0))
        return std::nullopt;
    const std::size_t slash = path.rfind('/');
    // Without a slash the whole path is the name; "dir/.x" gives ".x".
    return stamp_of(st, std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

std::optional<FileStamp> file_stamp_at(const FolderHandle& folder, const std::string& name, const std::string& path) {
    if (!folder.is_open()) return file_stamp(path);
    struct stat st {};
    // Flag 0 makes fstatat follow links, as stat does for the lookup by path.
    if (::fstatat(static_cast<int>(folder.native()), name.c_str(), &st, 0) != 0) return std::nullopt;
    return stamp_of(st, name);
}

std::optional<FileStamp> file_stamp(const InputFile& file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.native_handle()), &st) != 0) return std::nullopt;
    return stamp_of(st, {});
}

std::optional<FileStamp> opened_stamp(const InputFile& file, std::string_view name) {
    const InputFile::Identity& o = file.opened_identity();
    if (!o.known) return std::nullopt;
    FileStamp s;
    s.device = o.device;
    s.node = o.node;
    // From here on the fields must be filled just as stamp_of fills them, or an unchanged file
    // would seem changed when the two stamps are compared.
    s.size = file.size();
    s.mtime_ns = o.mtime_ns;
    s.ctime_ns = o.ctime_ns;
    s.info.size = s.size;
    s.info.mtime = file.mtime();
    if (name.starts_with('.')) s.info.attributes |= 2;
    if ((file.mode() & S_IWUSR) == 0) s.info.attributes |= 1;
    return s;
}

std::optional<std::string> canonical_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// rename does not work across file systems, so `from` must be on the same one as `to`; otherwise
// this returns false.
bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Null times set the access time to now as well; a missing file is not created.
bool touch_file(const std::string& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }

}  // namespace qm::platform

/*
 * Creates, fills, names and removes files and folders through direct POSIX calls. An output file
 * starts with an exclusive or unnamed open, takes its data through write_all or copy_from, then
 * its times and mode, and ends in close or the destructor. One without a name needs link_as while
 * its descriptor is still open. The descriptor lives in handle_, which is -1 once the file is
 * closed or moved from.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/file_copy.h"

namespace qm::platform {

namespace {

timespec to_timespec(double t) {
    double whole = std::floor(t);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>((t - whole) * 1e9);
    if (ts.tv_nsec >= 1000000000L) ts.tv_nsec = 999999999L;
    return ts;
}

// `mode` is narrowed by the process umask: 0777 under umask 022 gives 0755.
std::string make_folders_with(const std::string& path, mode_t mode) {
    if (path.empty()) return std::strerror(ENOENT);
    // Create each missing component from the top; an existing folder anywhere is fine.
    std::size_t pos = 0;
    // The search starts one past the last slash, so a leading "/" is never a component of its own:
    // "/a/b" tries "/a", then "/a/b". A doubled or trailing slash only retries a folder that is
    // there by then.
    while (true) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), mode) != 0) {
            // Kept before stat, which may overwrite errno.
            int err = errno;
            struct stat st {};
            bool is_dir = ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (!is_dir) {
                // Something other than a folder holds the name, so "not a directory" tells more
                // than "file exists".
                if (err == EEXIST) err = ENOTDIR;
                return std::strerror(err) + std::string(": '") + part + "'";
            }
        }
        if (pos == std::string::npos) break;
    }
    return {};
}

}  // namespace

std::string make_folders(const std::string& path) { return make_folders_with(path, 0777); }

std::string make_private_folders(const std::string& path) { return make_folders_with(path, 0700); }

// chmod ignores the umask, so the mode ends up as exactly 0600.
bool make_private_file(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0; }

NewFolder make_new_folder(const std::string& path, std::string* error) {
    // mkdir never follows a link at the last component: a link there, even a dangling one, is EEXIST.
    if (::mkdir(path.c_str(), 0777) == 0) return NewFolder::Created;
    if (errno == EEXIST) return NewFolder::Exists;
    if (error) *error = std::strerror(errno) + std::string(": '") + path + "'";
    return NewFolder::Failed;
}

std::string last_error_text() { return errno == 0 ? std::string() : std::strerror(errno); }

std::optional<OutputFile> OutputFile::create_new(const std::string& path, Status* status) {
    return create_exclusive(path, false, status);
}

std::optional<OutputFile> OutputFile::create_private(const std::string& path, Status* status) {
    return create_exclusive(path, true, status);
}

std::optional<OutputFile> OutputFile::create_exclusive(const std::string& path, bool private_file, Status* status) {
    // O_EXCL with O_CREAT makes the check and the creation one step, so two processes cannot both
    // create the name. Passing 0600 here, not in a later chmod, leaves no moment in which others
    // could open a private file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, private_file ? 0600 : 0666);
    if (fd < 0) {
        if (status) *status = errno == EEXIST ? Status::Exists : Status::Failed;
        return std::nullopt;
    }
    if (status) *status = Status::Created;
    return OutputFile(fd);
}

std::optional<OutputFile> OutputFile::create_unnamed(const std::string& folder, Status* status) {
#ifdef O_TMPFILE
    // O_EXCL is left out on purpose: together with O_TMPFILE it would forbid link_as from naming
    // the file later.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (status) *status = Status::Created;
        return OutputFile(fd);
    }
    // File systems without unnamed files refuse with EOPNOTSUPP; kernels older than the flag
    // read it as O_DIRECTORY and refuse writing a folder with EISDIR.
    if (status)
        *status = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Status::Unsupported : Status::Failed;
#else
    (void)folder;
    if (status) *status = Status::Unsupported;
#endif
    return std::nullopt;
}

RenameResult OutputFile::link_as(const std::string& path) {
    const int fd = static_cast<int>(handle_);
    // An empty path with AT_EMPTY_PATH means the open file itself. linkat does not replace an
    // existing name, so no check is needed beforehand.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return RenameResult::Done;
    if (errno == EEXIST) return RenameResult::Exists;
    // Linking the descriptor itself takes a privilege; its /proc entry does not.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW makes the new name lead to the open
    // file instead of to that entry.
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return RenameResult::Done;
    return errno == EEXIST ? RenameResult::Exists : RenameResult::Failed;
}

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which may belong to another file by then.
OutputFile::OutputFile(OutputFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
    if (this != &o) {
        close();
        handle_ = o.handle_;
        o.handle_ = -1;
    }
    return *this;
}

// The result of close is lost here and in the move assignment; a caller who must know that the
// data was stored calls close() first.
OutputFile::~OutputFile() { close(); }

bool OutputFile::write_all(const char* buf, std::size_t n) {
    int fd = static_cast<int>(handle_);
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t w = ::write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buf += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool OutputFile::set_times_and_mode(double atime, double mtime, unsigned mode) {
    int fd = static_cast<int>(handle_);
    timespec times[2] = {to_timespec(atime), to_timespec(mtime)};
    bool ok = ::futimens(fd, times) == 0;
    // Run this after the last write, which would set the modification time anew. The call stands
    // left of `&& ok` so that the mode is set even when the times failed. The mask turns 04755
    // into 0755.
    ok = ::fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0 && ok;
    return ok;
}

bool OutputFile::copy_times_and_mode_from(const InputFile& src) {
    struct stat st {};
    // A fresh fstat gives whole nanoseconds, which the doubles kept in `src` cannot hold; they
    // serve only when it fails.
    if (::fstat(static_cast<int>(src.native_handle()), &st) != 0)
        return set_times_and_mode(src.atime(), src.mtime(), src.mode());
    int fd = static_cast<int>(handle_);
    timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = ::futimens(fd, times) == 0;
    ok = ::fchmod(fd, st.st_mode & 0777) == 0 && ok;
    return ok;
}

long long OutputFile::copy_from(InputFile& src, std::size_t n) {
    for (;;) {
        // Null offsets make the kernel use and advance both file positions, so repeated calls
        // continue where the last one ended. The count may be below n before the end of `src`.
        ssize_t r =
            ::copy_file_range(static_cast<int>(src.native_handle()), nullptr, static_cast<int>(handle_), nullptr, n, 0);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        // These errors are taken as "not possible for this pair of files", and the caller changes
        // to reading and writing; others, such as a full disk, are real failures.
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
            errno == EPERM)
            return kCopyUnsupported;
        return -1;
    }
}

bool OutputFile::close() {
    if (handle_ < 0) return true;
    int r = ::close(static_cast<int>(handle_));
    handle_ = -1;
    // An interrupted close is not repeated: Linux has released the descriptor already, and its
    // number may be in use again.
    return r == 0 || errno == EINTR;
}

RenameResult rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameResult::Done;
    if (errno == EEXIST) return RenameResult::Exists;
    // Only a missing call or an unsupported flag leads on to the hard link; any other error is
    // final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return RenameResult::Failed;
#endif
    // Without an atomic no-replace rename, a hard link is the atomic "create only if absent".
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return RenameResult::Done;
    }
    return errno == EEXIST ? RenameResult::Exists : RenameResult::Failed;
}

// unlink asks for write permission on the folder, not on the file, so a read-only file needs no
// preparation.
bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool remove_file(const char* path) { return ::unlink(path) == 0; }

}  // namespace qm::platform

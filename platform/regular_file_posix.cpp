#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/long_path_posix.h"
#include "platform/regular_file.h"

namespace qm::platform {

namespace {

// The failure an open that gave `error` stands for. A name that is still there when its
// target is not is a link that leads nowhere: no file, so refused rather than failed, as is a
// socket (ENXIO).
ListFailure open_failure(const std::string& path, int error) {
    if (error == ENXIO) return ListFailure::kNone;
    if (error == ENOENT || error == ELOOP) {
        struct stat st {};
        const bool link_there = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        errno = error;  // the caller's last_error_text() still tells the open's failure
        if (link_there) return ListFailure::kNone;
    }
    return detail::failure_of(static_cast<unsigned long>(error));
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::string& path, ListFailure* why) {
    if (why) *why = ListFailure::kNone;
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENAMETOOLONG) fd = posix::open_long(path, kFlags);
    if (fd < 0) {
        if (why) *why = open_failure(path, errno);
        return std::nullopt;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int err = known ? 0 : errno;  // a file that is no regular one is refused, not failed
        if (why && !known) *why = detail::failure_of(static_cast<unsigned long>(err));
        ::close(fd);
        errno = err;
        return std::nullopt;
    }
    // O_NONBLOCK stays set: it has no effect on reads of a regular file, and clearing it
    // would cost two more system calls per file on the content search's hot path.
    InputFile f(fd);
    f.size_ = static_cast<std::uint64_t>(st.st_size);
    f.mtime_ = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    f.atime_ = static_cast<double>(st.st_atim.tv_sec) + static_cast<double>(st.st_atim.tv_nsec) / 1e9;
    f.mode_ = static_cast<unsigned>(st.st_mode & 07777);
    f.opened_ = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return f;
}

InputFile::InputFile(InputFile&& o) noexcept
    : handle_(o.handle_),
      size_(o.size_),
      mtime_(o.mtime_),
      atime_(o.atime_),
      mode_(o.mode_),
      opened_(o.opened_),
      read_failure_(o.read_failure_) {
    o.handle_ = -1;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
    if (this != &o) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = o.handle_;
        size_ = o.size_;
        mtime_ = o.mtime_;
        atime_ = o.atime_;
        mode_ = o.mode_;
        opened_ = o.opened_;
        read_failure_ = o.read_failure_;
        o.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

long long InputFile::read(char* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(static_cast<int>(handle_), buf, n);
        if (r >= 0) return r;
        if (errno != EINTR) {
            read_failure_ = detail::failure_of(static_cast<unsigned long>(errno));
            return -1;
        }
    }
}

long long read_at(InputFile& file, std::uint64_t offset, char* buf, std::size_t n) {
    int fd = static_cast<int>(file.native_handle());
    for (;;) {
        ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

}  // namespace qm::platform

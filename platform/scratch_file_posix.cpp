/*
 * Keeps temporary data in files made under TMPDIR or /tmp, one kind nameless and one kind with a
 * path. Both append through append_all, which writes at the offset held in size_ and not at the
 * descriptor's position, so positioned reads and appends do not disturb each other. A handle_ of
 * -1 marks an object that owns no descriptor, after a move or a close, and the destructors go by
 * it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/scratch_file.h"

namespace qm::platform {

namespace {

std::string temp_folder() {
    // An empty TMPDIR counts as unset; otherwise the names built on it would start at the root
    // folder.
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Writes all `n` bytes at the file's end, `size` bytes in, through short writes and signals;
// `size` grows by what was written.
bool append_all(int fd, const char* buf, std::size_t n, std::uint64_t& size) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, buf, n, static_cast<off_t>(size));
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, since trying again could loop for ever.
        if (w <= 0) return false;
        buf += w;
        n -= static_cast<std::size_t>(w);
        size += static_cast<std::uint64_t>(w);
    }
    return true;
}

}  // namespace

std::optional<ScratchFile> ScratchFile::create() {
    const std::string dir = temp_folder();
    int fd = -1;
#ifdef O_TMPFILE
    // No name at any moment, where the file system allows.
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return ScratchFile(fd);
#endif
    // Reached also when the open above fails, as on a file system without O_TMPFILE; the file then
    // has a name until the unlink.
    std::string name = dir + "/.qm-scratch-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return std::nullopt;
    ::unlink(name.c_str());
    return ScratchFile(fd);
}

ScratchFile::ScratchFile(ScratchFile&& o) noexcept : handle_(o.handle_), size_(o.size_) { o.handle_ = -1; }

ScratchFile& ScratchFile::operator=(ScratchFile&& o) noexcept {
    if (this != &o) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = o.handle_;
        size_ = o.size_;
        o.handle_ = -1;
    }
    return *this;
}

ScratchFile::~ScratchFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ScratchFile::append(const char* buf, std::size_t n) {
    return append_all(static_cast<int>(handle_), buf, n, size_);
}

long long ScratchFile::read_at(std::uint64_t offset, char* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::pread(static_cast<int>(handle_), buf, n, static_cast<off_t>(offset));
        if (r >= 0) return r;
        if (errno != EINTR) return -1;
    }
}

std::optional<NamedScratchFile> NamedScratchFile::create() {
    std::string name = temp_folder() + "/.qm-held-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return std::nullopt;
    return NamedScratchFile(std::move(name), fd);
}

NamedScratchFile::NamedScratchFile(NamedScratchFile&& o) noexcept
    : path_(std::move(o.path_)), handle_(o.handle_), size_(o.size_) {
    // With its path empty, the moved-from object unlinks nothing.
    o.path_.clear();
    o.handle_ = -1;
}

NamedScratchFile::~NamedScratchFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool NamedScratchFile::append(const char* buf, std::size_t n) {
    return handle_ >= 0 && append_all(static_cast<int>(handle_), buf, n, size_);
}

bool NamedScratchFile::close() {
    if (handle_ < 0) return false;
    const int fd = static_cast<int>(handle_);
    // Cleared before closing, so the destructor cannot close the same number again, which may by
    // then be another file's.
    handle_ = -1;
    return ::close(fd) == 0;
}

}  // namespace qm::platform

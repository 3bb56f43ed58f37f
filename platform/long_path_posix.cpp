#include "platform/long_path_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform::posix {

namespace {

// The longest piece handed to one call, its terminating NUL not counted.
constexpr std::size_t kPiece = PATH_MAX - 1;

#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens the folders of `path` up to the last piece that fits, and sets `rest` to what is left
// (relative to the returned descriptor, or to the current folder when that is AT_FDCWD).
int open_leading_folders(const std::string& path, std::string& rest) {
    int fd = AT_FDCWD;
    std::size_t pos = 0;
    while (path.size() - pos > kPiece) {
        const std::size_t cut = path.rfind('/', pos + kPiece - 1);
        if (cut == std::string::npos || cut < pos) {
            // One name longer than a whole path may be: nothing can open it.
            if (fd != AT_FDCWD) ::close(fd);
            errno = ENAMETOOLONG;
            return -2;
        }
        std::string piece(path, pos, cut - pos);
        if (piece.empty()) piece.push_back('/');
        const int next = ::openat(fd, piece.c_str(), kFolderFlags);
        const int saved = errno;
        if (fd != AT_FDCWD) ::close(fd);
        if (next < 0) {
            errno = saved;
            return -2;
        }
        fd = next;
        pos = cut + 1;
        while (pos < path.size() && path[pos] == '/') ++pos;
    }
    rest.assign(path, pos, std::string::npos);
    if (rest.empty()) rest.push_back('.');
    return fd;
}

}  // namespace

int open_long(const std::string& path, int flags, mode_t mode) {
    std::string rest;
    const int dir = open_leading_folders(path, rest);
    if (dir == -2) return -1;
    const int fd = ::openat(dir, rest.c_str(), flags, mode);
    const int saved = errno;
    if (dir != AT_FDCWD) ::close(dir);
    errno = saved;
    return fd;
}

int stat_long(const std::string& path, struct stat* st) {
    std::string rest;
    const int dir = open_leading_folders(path, rest);
    if (dir == -2) return -1;
    const int rc = ::fstatat(dir, rest.c_str(), st, 0);
    const int saved = errno;
    if (dir != AT_FDCWD) ::close(dir);
    errno = saved;
    return rc;
}

}  // namespace qm::platform::posix

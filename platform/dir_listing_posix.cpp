/*
 * Reads folders through file descriptors, opening subfolders relative to their parent's descriptor
 * where one is open and by full path otherwise. A listing goes from open_folder through
 * list_open_folder and read_entries to detail::add_entry, which sorts a name into the folders or
 * the files; list_folder chains these steps. The open FolderHandle then serves for metadata,
 * stamps and identities without resolving the path again. System errors become a ListFailure
 * through detail::failure_of, so errno has to be read before another call can change it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/dir_entry_posix.h"
#include "platform/dir_listing.h"
#include "platform/long_path_posix.h"

namespace qm::platform {

// Takes over the descriptor and leaves the source closed, so that one handle owns it. Without the
// self-assignment check, close() would drop the very descriptor being moved.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

// Resetting to -1 makes a repeated close harmless; otherwise the destructor could close a
// descriptor number that has since been given to something else.
void FolderHandle::close() {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = -1;
}

// When fcntl fails it returns -1, which reset stores as a closed handle. The copy shares its read
// position with the original, as duplicated descriptors do.
FolderHandle FolderHandle::duplicate() const {
    FolderHandle copy;
    if (is_open()) copy.reset(::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0));
    return copy;
}

namespace {

// True when the entry, links followed, is a folder. A dangling link answers false.
bool leads_to_folder(int dir_fd, const char* name) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Sorts one entry into the listing by its type from the folder itself; only links and entries
// of unknown type cost a look at the entry.
void detail::add_entry(int dir_fd, const char* name, unsigned char type, FolderListing& out, bool follow_links) {
    // Matches exactly "." and ".."; names such as ".git" or "..." go on to be sorted.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
    bool folder = false;
    switch (type) {
        case DT_DIR: folder = true; break;
        case DT_LNK:
            // Set before the early return below, so a link that is left out of both lists still
            // marks the listing as having links.
            out.has_links = true;
            if (leads_to_folder(dir_fd, name)) {
                if (!follow_links) return;
                folder = true;
            }
            break;
        case DT_UNKNOWN: {
            struct stat st {};
            // Looks at the entry itself, not through a link, since a link to a folder would
            // otherwise pass for a real folder. If the look fails, the break leaves folder false
            // and the name is listed as a file.
            if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (S_ISDIR(st.st_mode)) folder = true;
            if (S_ISLNK(st.st_mode)) out.has_links = true;
            if (S_ISLNK(st.st_mode) && leads_to_folder(dir_fd, name)) {
                if (!follow_links) return;
                folder = true;
            }
            break;
        }
        default: break;
    }
    (folder ? out.folders : out.files).add(name, std::strlen(name));
}

namespace {

#if defined(__linux__)
// The raw entry reader: no DIR object per folder (no allocation, no extra fstat and fcntl),
// one reused buffer per thread. The buffer is on the heap, made on first use: a thread-local
// array would be zeroed in every thread the program starts, walker or not.
bool read_entries(int fd, FolderListing& out, bool follow_links) {
    constexpr std::size_t kBufferSize = 64 * 1024;
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    char* const buf = buffer.get();
    for (;;) {
        // One call fills the buffer with several records of varying length; 0 means the end of the
        // folder.
        ssize_t n = ::getdents64(fd, buf, kBufferSize);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t off = 0; off < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
            // Records are stepped over by their own stated length, not by the size of the struct.
            off += d->d_reclen;
            detail::add_entry(fd, d->d_name, d->d_type, out, follow_links);
        }
    }
}
#else
// The portable reader, through a DIR stream. The stream gets its own descriptor so that `fd` stays
// open for the caller and for the lookups in add_entry.
bool read_entries(int fd, FolderListing& out, bool follow_links) {
    int own = ::dup(fd);  // closedir closes the descriptor it was given
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on every round because add_entry's lookups may have set it, for instance
        // on a dangling link.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        detail::add_entry(fd, e->d_name, e->d_type, out, follow_links);
    }
    ::closedir(dir);
    return ok;
}
#endif

}  // namespace

// A running total for the calling thread, so only the difference between two readings says
// something about a stretch of work.
std::optional<std::uint64_t> thread_disk_reads() {
#if defined(RUSAGE_THREAD)
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(usage.ru_inblock);
#else
    return std::nullopt;
#endif
}

// A closed handle or a failed look gives the all-zero id, and two such ids compare equal;
// folder_identity reports failure as nullopt instead.
FolderId folder_id(const FolderHandle& folder) {
    struct stat st {};
    if (!folder.is_open() || ::fstat(static_cast<int>(folder.native()), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Asks the open descriptor first; the fallback by path follows links, so it too gives the id of
// the folder reached.
std::optional<FolderId> folder_identity(const FolderHandle& folder, const std::string& path) {
    struct stat st {};
    if (folder.is_open()) {
        if (::fstat(static_cast<int>(folder.native()), &st) != 0) return std::nullopt;
    } else if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// ENOTDIR and ELOOP share a case because opening a link with O_DIRECTORY and O_NOFOLLOW can be
// refused with either one.
ListFailure detail::failure_of(unsigned long error) {
    switch (error) {
        case EACCES:
        case EPERM: return ListFailure::kDenied;
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return ListFailure::kVanished;  // gone, or turned into a link or a file
        case ENAMETOOLONG: return ListFailure::kTooLong;
        default: return ListFailure::kReadError;
    }
}

// On failure `out` keeps what it held, unlike open_folder, which closes it.
bool reopen_subfolder(const FolderHandle& parent, const std::string& name, FolderHandle& out, bool follow_links) {
    if (!parent.is_open()) return false;
    const int fd = ::openat(static_cast<int>(parent.native()), name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    out.reset(fd);
    return true;
}

std::optional<FileInfo> listed_file_info(const FolderHandle& folder, const FolderListing& listing, std::size_t index,
                                         const std::string& path, ListFailure* why) {
    if (!folder.is_open()) return file_info(path, why);
    // `index` must be below listing.files.size(), as it is not checked. The view's data can go
    // straight to the system calls because NameList stores a NUL after the name.
    const std::string_view name = listing.files[index];
    const int fd = static_cast<int>(folder.native());
    FileInfo info;
    unsigned mode;
#if defined(__linux__) && defined(STATX_SIZE)
    struct statx sx {};
    // Links are followed, so a link to a file reports its target's size and times, and a dangling
    // one fails with ENOENT, giving kVanished.
    if (::statx(fd, name.data(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME | STATX_MODE, &sx) != 0) {
        if (why) *why = detail::failure_of(static_cast<unsigned long>(errno));
        return std::nullopt;
    }
    // statx can succeed without filling in everything asked for; stx_mask says which fields are
    // valid, and a missing one counts as a read error.
    if ((sx.stx_mask & (STATX_SIZE | STATX_MTIME | STATX_MODE)) != (STATX_SIZE | STATX_MTIME | STATX_MODE)) {
        if (why) *why = ListFailure::kReadError;
        return std::nullopt;
    }
    info.size = sx.stx_size;
    // Seconds with the nanoseconds as a fraction: 10 s and 500000000 ns become 10.5.
    info.mtime = static_cast<double>(sx.stx_mtime.tv_sec) + static_cast<double>(sx.stx_mtime.tv_nsec) / 1e9;
    mode = sx.stx_mode;
#else
    struct stat st {};
    if (::fstatat(fd, name.data(), &st, 0) != 0) {
        if (why) *why = detail::failure_of(static_cast<unsigned long>(errno));
        return std::nullopt;
    }
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    mode = st.st_mode;
#endif
    // The attribute word made up as file_info() makes it (see file_info.h).
    if (name.starts_with('.')) info.attributes |= 2;
    // Both bits can be set together: a file ".x" of mode 0444 gets 2 for its leading dot and 1 for
    // lacking the owner's write permission.
    if ((mode & S_IWUSR) == 0) info.attributes |= 1;
    return info;
}

bool open_folder(const FolderHandle* parent, std::string_view name, const std::string& path, FolderHandle& out,
                 ListFailure* why, bool follow_links) {
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // from programs started later.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
    const int no_follow = follow_links ? 0 : O_NOFOLLOW;
    int fd;
    if (parent && parent->is_open()) {
        // Names in a listing are NUL-terminated in their buffer.
        fd = ::openat(static_cast<int>(parent->native()), name.data(), kFlags | no_follow);
    } else {
        // The top folder may be a link to a folder; a subfolder that has become a link is refused.
        const int flags = kFlags | (name.empty() ? 0 : no_follow);
        fd = ::open(path.c_str(), flags);
        // Only a full path is retried this way, with the same flags, so the refusal of links holds
        // for long paths too.
        if (fd < 0 && errno == ENAMETOOLONG) fd = posix::open_long(path, flags);
    }
    if (fd < 0) {
        // errno is read before out.close(), whose own system call could overwrite it.
        if (why) *why = detail::failure_of(static_cast<unsigned long>(errno));
        out.close();
        return false;
    }
    out.reset(fd);
    return true;
}

bool list_open_folder(const FolderHandle& folder, const std::string&, FolderListing& out, ListFailure* why,
                      bool follow_links) {
    // Cleared at the start to drop an earlier listing, and again after a failure so that names
    // read before the error are not taken for a complete folder.
    out.clear();
    if (read_entries(static_cast<int>(folder.native()), out, follow_links)) return true;
    if (why) *why = detail::failure_of(static_cast<unsigned long>(errno));
    out.clear();
    return false;
}

bool list_folder(const FolderHandle* parent, std::string_view name, const std::string& path, FolderListing& out,
                 FolderHandle* keep, ListFailure* why, bool follow_links) {
    out.clear();
    FolderHandle folder;
    if (!open_folder(parent, name, path, folder, why, follow_links)) return false;
    const bool ok = list_open_folder(folder, path, out, why, follow_links);
    // Moving into `keep` closes whatever it held before. After a failed listing `keep` is left
    // alone, and the local handle closes the folder on return.
    if (ok && keep) *keep = std::move(folder);
    return ok;
}

// One stat call supplies all four fields, so they describe the same moment. Times are whole
// nanoseconds in 64 bits, where 2 s and 5 ns make 2000000005; a double, as used for FileInfo's
// mtime, would lose the last digits of present-day times.
std::optional<FolderStamp> folder_stamp(const FolderHandle& folder, const std::string& path) {
    struct stat st {};
    if (folder.is_open() ? ::fstat(static_cast<int>(folder.native()), &st) != 0 : ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FolderStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace qm::platform

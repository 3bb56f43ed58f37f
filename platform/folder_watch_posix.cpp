/*
 * Gives folders their own inotify watches on one shared descriptor and counts the events read from
 * it. An inotify watch covers a single folder, not a tree, so watch_folders checks each root and
 * add_tree walks below it, with folders_ recording which path each watch stands for. wait() drains
 * the descriptor and looks up that map to turn a new folder's bare name into a path, which goes
 * back through add_tree. The leave-out list and the folder limit therefore hold for late folders
 * too.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/folder_watch.h"

namespace qm::platform {

namespace {

// IN_ONLYDIR is no event but a condition: adding the watch fails if the path has stopped being a
// folder by then.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose changes made on another machine are never told to this one.
bool network_share(const std::string& path) {
    struct statfs fs {};
    // A failed look counts as local, which leaves it to add() to report what is wrong with the
    // folder.
    if (::statfs(path.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969ul:      // NFS
        case 0x517Bul:      // SMB
        case 0xFF534D42ul:  // CIFS
        case 0xFE534D42ul:  // SMB2
        case 0x564c:        // NCP
        case 0x73757245ul:  // Coda
        case 0x65735546ul:  // FUSE, which sshfs and other remote mounts use
            return true;
        default: return false;
    }
}

// The path with links and dots resolved as far as it exists, so that two spellings compare equal.
std::string resolved(const std::string& path) {
    std::error_code ec;
    std::string out = std::filesystem::weakly_canonical(path, ec).string();
    // Falls back to the spelling as given, so the comparison still has something to work on.
    if (ec) out = path;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

class InotifyWatch final : public FolderWatch {
public:
    // Takes ownership of `fd`; the destructor closes it, and the watches go with it.
    InotifyWatch(int fd, std::size_t max_folders, const std::vector<std::string>& leave_out)
        : fd_(fd), max_folders_(max_folders) {
        for (const std::string& folder : leave_out)
            if (!folder.empty()) leave_out_.push_back(resolved(folder));
    }
    ~InotifyWatch() override { ::close(fd_); }

    // False with `why` when the folder cannot be watched.
    bool add(const std::string& folder, std::string& why) {
        // The limit counts the folders of all roots together, not of each one.
        if (folders_.size() >= max_folders_) {
            why = "more than " + std::to_string(max_folders_) + " folders to watch";
            return false;
        }
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
        if (wd < 0) {
            why = errno == ENOSPC ? "the system's limit of folder watches is reached (fs.inotify.max_user_watches)"
                                  : folder + ": " + std::strerror(errno);
            return false;
        }
        // inotify returns the same descriptor for a folder it already watches, so overlapping
        // roots share one entry.
        folders_[wd] = folder;
        return true;
    }

    bool left_out(const std::string& folder) const {
        const std::string path = resolved(folder);
        // The separator test keeps siblings apart: with /data/cache left out, /data/cache/x
        // matches but /data/cache2 does not.
        for (const std::string& out : leave_out_)
            if (path == out || (path.size() > out.size() && path.starts_with(out) && path[out.size()] == '/'))
                return true;
        return false;
    }

    // Every folder below `root`, the root included, but those left out.
    bool add_tree(const std::string& root, std::string& why) {
        // A root left out is a success with nothing to watch, not a failure.
        if (left_out(root)) return true;
        // The watch comes before the listing, so a folder made meanwhile is either found by the
        // walk or told as an event.
        if (!add(root, why)) return false;
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            root, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code kind;
            // is_directory follows links, so the link test is needed to keep linked folders out.
            if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
            if (left_out(it->path().string())) {
                // Without this the walk would still descend into the folder skipped here.
                it.disable_recursion_pending();
                continue;
            }
            if (!add(it->path().string(), why)) return false;
        }
        return true;
    }

    std::size_t wait(std::chrono::milliseconds timeout) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return 0;
        std::size_t taken = 0;
        alignas(inotify_event) char buf[64 * 1024];
        // Reads until nothing is left; the descriptor's IN_NONBLOCK makes the last read fail
        // instead of hanging.
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // Records vary in length: `len` counts the name with its padding, and is 0 when
                // the event carries no name.
                at += sizeof(inotify_event) + e->len;
                ++taken;
                // The kernel has dropped this watch, as it does when the folder is deleted;
                // erasing the entry frees its place under max_folders_.
                if (e->mask & IN_IGNORED) folders_.erase(e->wd);
                // A folder made below is watched from now on; what it holds already counts as the change it is.
                if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len) {
                    const auto parent = folders_.find(e->wd);
                    std::string ignored;
                    if (parent != folders_.end()) add_tree(parent->second + "/" + e->name, ignored);
                }
            }
        }
        return taken;
    }

private:
    int fd_;
    std::size_t max_folders_;
    // Watch descriptor to folder path; its size is what the limit is checked against.
    std::map<int, std::string> folders_;
    std::vector<std::string> leave_out_;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folders(const std::vector<std::string>& roots, std::size_t max_folders,
                                           std::string& why, const std::vector<std::string>& leave_out) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot watch folders: ") + std::strerror(errno);
        return nullptr;
    }
    // From here the watch owns `fd`, so the early returns below close it.
    auto watch = std::make_unique<InotifyWatch>(fd, max_folders, leave_out);
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) {
            why = root + ": no such folder";
            return nullptr;
        }
        if (network_share(root)) {
            why = root + " is on a network share, whose changes are not told";
            return nullptr;
        }
        if (!watch->add_tree(root, why)) return nullptr;
    }
    return watch;
}

}  // namespace qm::platform

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dir_listing.h"

namespace qm::platform {

char path_separator() { return '/'; }

void join_path_into(std::string& out, std::string_view folder, std::string_view name) {
    out.assign(folder);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out;
    join_path_into(out, folder, name);
    return out;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        other.native_ = nullptr;
    }
    return *this;
}

void FolderHandle::close() {
    if (native_) ::closedir(static_cast<DIR*>(native_));
    native_ = nullptr;
}

namespace {

// True when the entry, links followed, is a folder. A dangling link answers false.
bool leads_to_folder(int dir_fd, const char* name) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

enum class Kind { Folder, File, LinkToFolder };

Kind classify(int dir_fd, const dirent* e) {
    switch (e->d_type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_LNK:
            return leads_to_folder(dir_fd, e->d_name) ? Kind::LinkToFolder : Kind::File;
        case DT_UNKNOWN: {
            // Some file systems do not fill in the type; only then is the entry looked at.
            struct stat st {};
            if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::File;
            if (S_ISDIR(st.st_mode)) return Kind::Folder;
            if (S_ISLNK(st.st_mode)) return leads_to_folder(dir_fd, e->d_name) ? Kind::LinkToFolder : Kind::File;
            return Kind::File;
        }
        default:
            return Kind::File;
    }
}

}  // namespace

bool list_folder(const FolderHandle* parent, std::string_view name, const std::string& path, FolderListing& out,
                 FolderHandle* keep) {
    out.clear();
    int fd;
    if (parent && parent->is_open()) {
        // Names in a listing are NUL-terminated in their buffer.
        int parent_fd = ::dirfd(static_cast<DIR*>(parent->native()));
        fd = ::openat(parent_fd, name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } else {
        int nofollow = name.empty() ? 0 : O_NOFOLLOW;
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | nofollow);
    }
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        switch (classify(fd, e)) {
            case Kind::Folder:
                out.folders.add(n, std::strlen(n));
                break;
            case Kind::File:
                out.files.add(n, std::strlen(n));
                break;
            case Kind::LinkToFolder:
                break;
        }
    }
    if (!ok) out.clear();
    if (ok && keep)
        keep->reset(dir);
    else
        ::closedir(dir);
    return ok;
}

}  // namespace qm::platform

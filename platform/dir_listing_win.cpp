#include <windows.h>

#include "platform/dir_listing.h"
#include "platform/file_stamp.h"
#include "platform/win_text.h"

namespace qm::platform {

// Folders are always opened by full path here, so a handle never holds anything.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    native_ = other.native_;
    other.native_ = -1;
    return *this;
}

void FolderHandle::close() { native_ = -1; }

FolderHandle FolderHandle::duplicate() const { return {}; }

namespace {

std::wstring search_pattern(const std::string& path) {
    std::wstring w = win::os_path(path);
    bool bare_drive = w.size() == 2 && w[1] == L':';
    if (!w.empty() && w.back() != L'\\' && w.back() != L'/' && !bare_drive) w.push_back(L'\\');
    w.push_back(L'*');
    return w;
}

bool is_dot_or_dotdot(const wchar_t* n) { return n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0')); }

// Symbolic links and junctions to folders are walked into only when links are followed. One whose target is gone is
// listed as a file, as dangling links are everywhere.
bool is_link(const WIN32_FIND_DATAW& fd) {
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK || fd.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool target_is_folder(const std::string& folder, const std::string& name) {
    std::wstring full = win::os_path(join_path(folder, name));
    // Opening follows the link, so this answers for the target, not for the link itself.
    HANDLE h = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool folder_target = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(h);
    return folder_target;
}

}  // namespace

ListFailure detail::failure_of(unsigned long error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return ListFailure::kDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME: return ListFailure::kVanished;
        case ERROR_FILENAME_EXCED_RANGE: return ListFailure::kTooLong;
        default: return ListFailure::kReadError;
    }
}

// Windows counts read operations per process (GetProcessIoCounters), not disk blocks per
// thread, and cached reads count there too, so it cannot tell a listing that waited on the disk:
// the walk never lists ahead here.
std::optional<std::uint64_t> thread_disk_reads() { return std::nullopt; }

FolderId folder_id(const FolderHandle&) { return {}; }

// The volume serial number and the file index: what the file system itself tells folders apart
// by, whichever junction or link led to the folder.
std::optional<FolderId> folder_identity(const FolderHandle&, const std::string& path) {
    HANDLE h = ::CreateFileW(win::os_path(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool reopen_subfolder(const FolderHandle&, const std::string&, FolderHandle&, bool) { return false; }

std::optional<FileInfo> listed_file_info(const FolderHandle&, const FolderListing& listing, std::size_t index,
                                         const std::string& path, ListFailure* why) {
    if (index < listing.file_info.size() && listing.file_info[index]) return listing.file_info[index];
    return file_info(path, why);
}

bool list_folder(const FolderHandle*, std::string_view, const std::string& path, FolderListing& out, FolderHandle*,
                 ListFailure* why, bool follow_links) {
    return list_open_folder(FolderHandle{}, path, out, why, follow_links);
}

bool open_folder(const FolderHandle*, std::string_view, const std::string& path, FolderHandle& out, ListFailure* why,
                 bool) {
    out.close();
    if (!path.empty()) return true;
    if (why) *why = ListFailure::kVanished;
    return false;
}

// A folder's last-write time moves whenever an entry is added, removed or renamed in it.
std::optional<FolderStamp> folder_stamp(const FolderHandle&, const std::string& path) {
    const auto s = file_stamp(path);
    if (!s) return std::nullopt;
    return FolderStamp{s->device, s->node, s->mtime_ns, s->ctime_ns};
}

bool list_open_folder(const FolderHandle&, const std::string& path, FolderListing& out, ListFailure* why,
                      bool follow_links) {
    out.clear();
    if (path.empty()) {  // "" would otherwise list the current folder
        if (why) *why = ListFailure::kVanished;
        return false;
    }
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileExW(search_pattern(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root
        if (why) *why = detail::failure_of(error);
        return false;
    }
    std::string name;
    bool ok = true;
    do {
        if (is_dot_or_dotdot(fd.cFileName)) continue;
        name.clear();
        win::narrow_append(name, fd.cFileName);
        bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_link(fd)) {
            out.has_links = true;
            if (!target_is_folder(path, name)) {
                out.files.add(name.data(), name.size());
                out.file_info.emplace_back();  // the link's own data, not its target's
            } else if (follow_links) {
                out.folders.add(name.data(), name.size());
            }
        } else if (folder) {
            out.folders.add(name.data(), name.size());
        } else {
            out.files.add(name.data(), name.size());
            FileInfo info;
            info.size = (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            info.mtime = win::filetime_seconds(fd.ftLastWriteTime);
            info.attributes = fd.dwFileAttributes;
            out.file_info.emplace_back(info);
        }
    } while (::FindNextFileW(h, &fd));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) ok = false;
    ::FindClose(h);
    if (!ok) {
        if (why) *why = detail::failure_of(error);
        out.clear();
    }
    return ok;
}

}  // namespace qm::platform

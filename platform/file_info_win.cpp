/*
 * Reads size, times and attributes from a handle opened for attributes only, which needs no right
 * to the contents. When file_info is refused such a handle, it falls back to the entry in the
 * parent folder. path_exists builds on file_info and shares that fallback, while file_time relies
 * on the handle alone.
 */
#include <windows.h>

#include "platform/dir_listing.h"
#include "platform/file_info.h"
#include "platform/win_text.h"

namespace qm::platform {

std::optional<FileInfo> file_info(const std::string& path, ListFailure* why) {
    // Takes the code as an argument because later calls may change the last error before it is
    // translated.
    auto fail = [why](DWORD error) -> std::optional<FileInfo> {
        if (why) *why = detail::failure_of(error);
        return std::nullopt;
    };
    if (path.empty()) return fail(ERROR_FILE_NOT_FOUND);
    std::wstring w = win::os_path(path);
    // Opening the file follows links; asking only for attributes works on files open elsewhere.
    HANDLE h = ::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION bi{};
        bool ok = ::GetFileInformationByHandle(h, &bi) != 0;
        const DWORD info_error = ok ? 0 : ::GetLastError();
        ::CloseHandle(h);
        if (!ok) return fail(info_error);
        FileInfo info;
        // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
        info.size = (static_cast<std::uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
        info.mtime = win::filetime_seconds(bi.ftLastWriteTime);
        info.attributes = bi.dwFileAttributes;
        return info;
    }
    // Some system files refuse even an attribute handle; their folder entry still tells.
    DWORD err = ::GetLastError();
    // Only these two errors say that the file is there but closed to us; for others, such as a
    // missing file, the folder entry could add nothing.
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED) return fail(err);
    WIN32_FIND_DATAW fd{};
    HANDLE f = ::FindFirstFileW(w.c_str(), &fd);
    // Reports the first error, which tells why the file itself could not be opened, not that of
    // the search.
    if (f == INVALID_HANDLE_VALUE) return fail(err);
    ::FindClose(f);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(err);  // the link's own data, not its target's
    FileInfo info;
    info.size = (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    info.mtime = win::filetime_seconds(fd.ftLastWriteTime);
    info.attributes = fd.dwFileAttributes;
    return info;
}

// May give nothing for a file that file_info can still describe, since the folder entry is not
// tried here.
std::optional<double> file_time(const std::string& path, FileTime which) {
    if (path.empty()) return std::nullopt;
    HANDLE h = ::CreateFileW(win::os_path(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION bi{};
    const bool ok = ::GetFileInformationByHandle(h, &bi) != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    switch (which) {
        case FileTime::kCreated: return win::filetime_seconds(bi.ftCreationTime);
        case FileTime::kAccessed: return win::filetime_seconds(bi.ftLastAccessTime);
        // Leaves the switch for the return below, which also gives the function a value on every
        // path.
        case FileTime::kModified: break;
    }
    return win::filetime_seconds(bi.ftLastWriteTime);
}

// Windows file systems keep all three times.
bool time_not_kept(const std::string&, FileTime) { return false; }

// A file that refuses a handle still exists here if its folder entry can be read and is no reparse
// point. An empty path gives false through file_info.
bool path_exists(const std::string& path) { return file_info(path).has_value(); }

}  // namespace qm::platform

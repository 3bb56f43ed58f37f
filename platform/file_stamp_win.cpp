#include <windows.h>

#include "platform/file_stamp.h"
#include "platform/win_text.h"

namespace qm::platform {

namespace {

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
std::int64_t nanoseconds(LARGE_INTEGER ticks) {
    constexpr std::int64_t kEpochTicks = 116444736000000000LL;
    return (ticks.QuadPart - kEpochTicks) * 100;
}

LARGE_INTEGER ticks_of(const FILETIME& ft) {
    LARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = static_cast<LONG>(ft.dwHighDateTime);
    return t;
}

// The volume serial and file index say which file it is; the change time comes only from the
// handle's basic information, as the find data carry none.
std::optional<FileStamp> stamp_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandle(h, &info) == 0 ||
        ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) == 0)
        return std::nullopt;
    FileStamp s;
    s.device = info.dwVolumeSerialNumber;
    s.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.mtime_ns = nanoseconds(ticks_of(info.ftLastWriteTime));
    s.ctime_ns = nanoseconds(basic.ChangeTime);
    s.info.size = s.size;
    s.info.mtime = win::filetime_seconds(info.ftLastWriteTime);
    s.info.attributes = info.dwFileAttributes;
    return s;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
    if (path.empty()) return std::nullopt;
    HANDLE h = ::CreateFileW(win::os_path(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileStamp> s = stamp_of(h);
    ::CloseHandle(h);
    return s;
}

std::optional<FileStamp> file_stamp(const InputFile& file) {
    return stamp_of(reinterpret_cast<HANDLE>(file.native_handle()));
}

// The open reads no change time, so this takes a look of its own; the attribute word is the
// file's own, hidden bit included.
std::optional<FileStamp> opened_stamp(const InputFile& file, std::string_view) { return file_stamp(file); }

// Windows keeps no folder handles for the walk (dir_listing.h): always by path.
std::optional<FileStamp> file_stamp_at(const FolderHandle&, const std::string&, const std::string& path) {
    return file_stamp(path);
}

std::optional<std::string> canonical_path(const std::string& path) {
    HANDLE h = ::CreateFileW(win::os_path(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= MAX_PATH) {
        buf.assign(n, L'\0');
        n = ::GetFinalPathNameByHandleW(h, buf.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= buf.size()) return std::nullopt;
    buf.resize(n);
    // The answer carries the long-path prefix, which the walk's own paths do not.
    if (buf.starts_with(L"\\\\?\\UNC\\")) buf.replace(0, 8, L"\\\\");
    else if (buf.starts_with(L"\\\\?\\")) buf.erase(0, 4);
    std::string out;
    win::narrow_append(out, buf.c_str());
    return out;
}

ReadPermission ReadPermission::of_process() { return {}; }

bool ReadPermission::grants(const FileStamp&) const { return any_; }

// Mapped views are written back by the system's own writers, on a schedule it does not expose.
double stamp_lag_seconds(const std::string&) { return 35.0; }

bool replace_file(const std::string& from, const std::string& to) {
    return ::MoveFileExW(win::os_path(from).c_str(), win::os_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool touch_file(const std::string& path) {
    HANDLE h =
        ::CreateFileW(win::os_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &now) != 0;
    ::CloseHandle(h);
    return ok;
}

}  // namespace qm::platform

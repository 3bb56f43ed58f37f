#include <windows.h>

#include "platform/regular_file.h"
#include "platform/win_text.h"

namespace qm::platform {

namespace {

// The failure an open that gave `error` stands for. A name that is still there when its
// target is not is a link that leads nowhere: no file, so refused rather than failed.
ListFailure open_failure(const std::wstring& w, DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME) {
        const DWORD attributes = ::GetFileAttributesW(w.c_str());
        ::SetLastError(error);  // the caller's last_error_text() still tells the open's failure
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return ListFailure::kNone;
    }
    return detail::failure_of(error);
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::string& path, ListFailure* why) {
    if (why) *why = ListFailure::kNone;
    std::wstring w = win::os_path(path);
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (why) *why = open_failure(w, ::GetLastError());
        return std::nullopt;
    }
    // Only disk files: pipes, consoles and devices are refused before any read.
    BY_HANDLE_FILE_INFORMATION bi{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &bi) ||
        (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        ::SetLastError(ERROR_SUCCESS);  // refused, not failed
        return std::nullopt;
    }
    InputFile f(reinterpret_cast<std::intptr_t>(h));
    f.size_ = (static_cast<std::uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    f.mtime_ = win::filetime_seconds(bi.ftLastWriteTime);
    f.atime_ = win::filetime_seconds(bi.ftLastAccessTime);
    f.mode_ = (bi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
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
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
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
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

long long InputFile::read(char* buf, std::size_t n) {
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &got, nullptr)) {
        read_failure_ = detail::failure_of(::GetLastError());
        return -1;
    }
    return static_cast<long long>(got);
}

long long read_at(InputFile& file, std::uint64_t offset, char* buf, std::size_t n) {
    HANDLE h = reinterpret_cast<HANDLE>(file.native_handle());
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFull);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    // On a handle opened for synchronous reads, a read at an offset still leaves the file
    // pointer after the bytes read, so the pointer is put back for the file's plain reads.
    // Positioned reads never use it; only read_at calls that overlap in time can leave it at
    // another caller's saved place.
    LARGE_INTEGER zero{}, saved{};
    bool have_pos = SetFilePointerEx(h, zero, &saved, FILE_CURRENT) != 0;
    DWORD got = 0;
    BOOL ok = ReadFile(h, buf, chunk, &got, &ov);
    DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    if (have_pos) SetFilePointerEx(h, saved, nullptr, FILE_BEGIN);
    if (!ok) return err == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

}  // namespace qm::platform

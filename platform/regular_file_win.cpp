#include <windows.h>

#include "platform/regular_file.h"
#include "platform/win_text.h"

namespace qm::platform {

std::optional<InputFile> InputFile::open(const std::string& path) {
    std::wstring w = win::os_path(path);
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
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
    : handle_(o.handle_), size_(o.size_), mtime_(o.mtime_), atime_(o.atime_), mode_(o.mode_) {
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
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &got, nullptr)) return -1;
    return static_cast<long long>(got);
}

}  // namespace qm::platform

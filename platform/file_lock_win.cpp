/*
 * Holds the lock as a byte-range lock on an open handle, so closing the handle is what releases
 * it. The value -1 in handle_ is INVALID_HANDLE_VALUE and marks a moved-from holder with nothing
 * to close.
 */
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/win_text.h"

namespace qm::platform {

std::optional<FileLock> FileLock::try_lock(const std::string& path) {
    HANDLE h = ::CreateFileW(win::os_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    // The zeroed offset and the length of 1 lock byte 0 alone; the range may lie past the end, so
    // an empty file serves.
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Kept across CloseHandle, which may overwrite it.
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        ::SetLastError(error);
        return std::nullopt;
    }
    return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace qm::platform

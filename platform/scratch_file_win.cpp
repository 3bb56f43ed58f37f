/*
 * Keeps temporary data in files made in the system's temporary folder. In both create() calls
 * GetTempFileNameW first makes an empty file under a fresh name, which CreateFileW then opens with
 * the wanted access. ScratchFile reads and writes at explicit offsets and its file goes when the
 * handle closes; NamedScratchFile only writes, in sequence, and its destructor deletes the file by
 * path. A handle_ of -1 means that nothing is open.
 */
#include <windows.h>

#include <string>

#include "platform/scratch_file.h"
#include "platform/win_text.h"

namespace qm::platform {

std::optional<ScratchFile> ScratchFile::create() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD len = ::GetTempPathW(MAX_PATH + 1, dir);
    // When the buffer is too small the call returns the size needed, not 0, hence the second test.
    if (len == 0 || len > MAX_PATH) return std::nullopt;
    wchar_t name[MAX_PATH + 1];
    if (!::GetTempFileNameW(dir, L"qms", 0, name)) return std::nullopt;
    // Not shared with anyone, and deleted by the system when the handle closes, also when the
    // process ends abruptly.
    HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Deleting may change the last error, which has to tell the open's failure.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(name);
        ::SetLastError(error);
        return std::nullopt;
    }
    return ScratchFile(reinterpret_cast<std::intptr_t>(h));
}

ScratchFile::ScratchFile(ScratchFile&& o) noexcept : handle_(o.handle_), size_(o.size_) { o.handle_ = -1; }

ScratchFile& ScratchFile::operator=(ScratchFile&& o) noexcept {
    if (this != &o) {
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = o.handle_;
        size_ = o.size_;
        o.handle_ = -1;
    }
    return *this;
}

ScratchFile::~ScratchFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ScratchFile::append(const char* buf, std::size_t n) {
    while (n > 0) {
        // Each write names its place, as read_at moves the file pointer. The offset goes in two
        // halves: a size_ of 0x100000005 gives Offset 5 and OffsetHigh 1.
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(size_ & 0xFFFFFFFFull);
        ov.OffsetHigh = static_cast<DWORD>(size_ >> 32);
        // WriteFile counts in 32 bits, so at most 1 GiB goes at a time: 2.5 GiB takes at least
        // three rounds.
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), buf, chunk, &put, &ov) || put == 0) return false;
        buf += put;
        n -= put;
        size_ += put;
    }
    return true;
}

long long ScratchFile::read_at(std::uint64_t offset, char* buf, std::size_t n) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFull);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    // Given an offset at or past the end, ReadFile fails with ERROR_HANDLE_EOF, which is reported
    // as 0 bytes.
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buf, chunk, &got, &ov))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long long>(got);
}

std::optional<NamedScratchFile> NamedScratchFile::create() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD len = ::GetTempPathW(MAX_PATH + 1, dir);
    if (len == 0 || len > MAX_PATH) return std::nullopt;
    wchar_t name[MAX_PATH + 1];
    if (!::GetTempFileNameW(dir, L"qmh", 0, name)) return std::nullopt;
    // The user's own temporary folder keeps it from others. Readers open it by name once it is
    // closed, so it cannot be deleted on close: the object removes it.
    HANDLE h = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(name);
        ::SetLastError(error);
        return std::nullopt;
    }
    std::string path;
    win::narrow_append(path, name);
    return NamedScratchFile(std::move(path), reinterpret_cast<std::intptr_t>(h));
}

NamedScratchFile::NamedScratchFile(NamedScratchFile&& o) noexcept
    : path_(std::move(o.path_)), handle_(o.handle_), size_(o.size_) {
    o.path_.clear();
    o.handle_ = -1;
}

NamedScratchFile::~NamedScratchFile() {
    // The handle was opened without sharing, so the file cannot be deleted by name before it is
    // closed.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    if (!path_.empty()) ::DeleteFileW(win::widen(path_).c_str());
}

bool NamedScratchFile::append(const char* buf, std::size_t n) {
    if (handle_ == -1) return false;
    while (n > 0) {
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD put = 0;
        // No offset is needed: nothing else here moves this handle's pointer, so each write
        // follows the last.
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), buf, chunk, &put, nullptr) || put == 0) return false;
        buf += put;
        n -= put;
        size_ += put;
    }
    return true;
}

bool NamedScratchFile::close() {
    if (handle_ == -1) return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Ends the writing even if closing fails: append() then refuses, and the destructor does not
    // close the handle twice.
    handle_ = -1;
    return ::CloseHandle(h) != 0;
}

}  // namespace qm::platform

/*
 * Maps a whole file read-only and hands the view, its size and the mapping handle to a MappedFile,
 * whose release() gives both resources back. The file handle itself is closed before open returns.
 */
#include <windows.h>

#include <utility>

#include "platform/mapped_file.h"
#include "platform/win_text.h"

namespace qm::platform {

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    // Others may still rename a new file over this one while it is mapped.
    HANDLE file =
        ::CreateFileW(win::os_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    // Windows refuses to create a mapping of an empty file, so this succeeds without one; null and
    // -1 make release() skip both calls.
    if (size.QuadPart == 0) {
        ::CloseHandle(file);
        return MappedFile(nullptr, 0, -1);
    }
    // The two zeros for the maximum size mean the file's current size.
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ::CloseHandle(file);  // the mapping keeps the file
    if (!mapping) return std::nullopt;
    // A length of zero maps from the offset to the end of the mapping.
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        ::CloseHandle(mapping);
        return std::nullopt;
    }
    return MappedFile(static_cast<const char*>(view), static_cast<std::size_t>(size.QuadPart),
                      reinterpret_cast<std::intptr_t>(mapping));
}

// Each resource is tested on its own, and resetting the fields makes a repeated call do nothing.
void MappedFile::release() {
    if (data_) ::UnmapViewOfFile(data_);
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    data_ = nullptr;
    size_ = 0;
    handle_ = -1;
}

}  // namespace qm::platform

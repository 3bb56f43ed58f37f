// ScratchFile: a private file for data that does not fit in memory, gone when the object ends.
// It has no name that another process could open (it is unlinked at once, or deleted on close),
// only its owner may read it, and it lives in the system's temporary folder. Owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform {

class ScratchFile {
public:
    // nullopt when no such file can be made; last_error_text() then says why.
    static std::optional<ScratchFile> create();

    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Appends all n bytes; false on any failure (the disk full).
    bool append(const char* buf, std::size_t n);
    // Reads up to n bytes at `offset`; the count, 0 at the end, -1 on a failure.
    long long read_at(std::uint64_t offset, char* buf, std::size_t n);
    std::uint64_t size() const { return size_; }
    // The OS handle, for platform code and its tests only.
    std::intptr_t native_handle() const { return handle_; }

private:
    explicit ScratchFile(std::intptr_t h) : handle_(h) {}
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// NamedScratchFile: a private file in the system's temporary folder that has a name, for data a
// reader must open by path (a document held aside from an archive for the document reader and
// its helper program). Only its owner may read it; it is removed when the object ends. Written
// first, then closed, then opened by name. Owned by one thread.
class NamedScratchFile {
public:
    // nullopt when no such file can be made; last_error_text() then says why.
    static std::optional<NamedScratchFile> create();

    NamedScratchFile(NamedScratchFile&& other) noexcept;
    NamedScratchFile& operator=(NamedScratchFile&&) = delete;
    NamedScratchFile(const NamedScratchFile&) = delete;
    NamedScratchFile& operator=(const NamedScratchFile&) = delete;
    ~NamedScratchFile();

    // Appends all n bytes; false on any failure (the disk full) and after close().
    bool append(const char* buf, std::size_t n);
    // Ends the writing; false when the data could not be stored. The file stays until the object
    // ends.
    bool close();
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }

private:
    NamedScratchFile(std::string path, std::intptr_t h) : path_(std::move(path)), handle_(h) {}
    std::string path_;
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace qm::platform

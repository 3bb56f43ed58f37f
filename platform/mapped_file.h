// A file mapped into memory for reading: its bytes at hand without copying them, which for a
// large file the program reads whole at every start costs far less than reading it into a
// buffer. Only for files this program writes whole and replaces by renaming, never changes in
// place: where another program shortens a mapped file, reading past its new end fails hard.
// Owned by one object; the bytes may be read from any thread while it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform {

class MappedFile {
public:
    // nullopt when the file cannot be opened or mapped; an empty file maps to no bytes.
    static std::optional<MappedFile> open(const std::string& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    MappedFile(const char* data, std::size_t size, std::intptr_t handle) : data_(data), size_(size), handle_(handle) {}
    void release();
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t handle_ = -1;  // the mapping's own handle where the platform has one
};

}  // namespace qm::platform

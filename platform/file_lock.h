// An advisory lock held on a lock file for as long as its holder lives: two processes (or two
// holders in one process) that lock the same file never hold it at once. The lock goes with the
// holder's handle, so a process that dies lets go of it; the file itself stays and means nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform {

class FileLock {
public:
    // Creates `path` when missing and takes its lock without waiting; nullopt when another holder
    // has it or the file cannot be opened (last_error_text() in file_copy.h says which).
    static std::optional<FileLock> try_lock(const std::string& path);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

}  // namespace qm::platform

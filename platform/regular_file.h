// InputFile: a regular file opened for reading. Opening never blocks: the file is opened
// non-blocking and then checked to be a regular file, so a named pipe, socket or device met in
// a tree is refused instead of stalling or endlessly feeding a reader. Owned by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dir_listing.h"

namespace qm::platform {

class InputFile {
public:
    // nullopt when the path cannot be opened or is not a regular file (after following links).
    // platform::last_error_text() then describes the failure, or is empty for a file refused
    // for not being a regular file. `why` (when given) says which failure, or kNone for a
    // refusal; a dangling link or a loop of links is refused, as it leads to no file at all.
    static std::optional<InputFile> open(const std::string& path, ListFailure* why = nullptr);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads up to n bytes; returns the count, 0 at the end, -1 on a read failure, which
    // read_failure() then names.
    long long read(char* buf, std::size_t n);
    ListFailure read_failure() const { return read_failure_; }
    std::uint64_t size() const { return size_; }
    double mtime() const { return mtime_; }
    double atime() const { return atime_; }
    unsigned mode() const { return mode_; }  // permission bits
    // The OS handle (a file descriptor on POSIX), for platform code only.
    std::intptr_t native_handle() const { return handle_; }

    // What the open's own look at the file gave beyond the above, for file_stamp.h (not filled
    // where the open does not look at these).
    struct Identity {
        bool known = false;
        std::uint64_t device = 0, node = 0;
        std::int64_t mtime_ns = 0, ctime_ns = 0;
    };
    const Identity& opened_identity() const { return opened_; }

private:
    explicit InputFile(std::intptr_t h) : handle_(h) {}
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    double mtime_ = 0;
    double atime_ = 0;
    unsigned mode_ = 0;
    Identity opened_;
    ListFailure read_failure_ = ListFailure::kNone;
};

// Reads up to n bytes at `offset` without moving the file's position; the count, 0 at the end,
// -1 on a read failure. Several readers may share one InputFile.
long long read_at(InputFile& file, std::uint64_t offset, char* buf, std::size_t n);

}  // namespace qm::platform

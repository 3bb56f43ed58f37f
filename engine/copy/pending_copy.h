// PendingCopy: a file being written into the copy folder. It is created exclusively under a
// temporary name and gets its real name only once complete, so the copy folder never holds a
// partial copy under a real name and no two writers ever share a file. Owned by one thread;
// any number of PendingCopy objects may write into one folder at once.
#pragma once

#include <optional>
#include <string>

#include "platform/file_copy.h"

namespace qm::copy {

class PendingCopy {
public:
    // A new empty temporary file directly inside `folder`; nullopt when it cannot be created.
    static std::optional<PendingCopy> create(const std::string& folder);

    PendingCopy(PendingCopy&& other) noexcept;
    PendingCopy& operator=(PendingCopy&&) = delete;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    // Removes the temporary file unless the copy was committed.
    ~PendingCopy();

    bool write(const char* buf, std::size_t n) { return out_.write_all(buf, n); }
    long long copy_from(platform::InputFile& src, std::size_t n) { return out_.copy_from(src, n); }
    bool set_times_and_mode(double atime, double mtime, unsigned mode) {
        return out_.set_times_and_mode(atime, mtime, mode);
    }
    bool copy_times_and_mode_from(const platform::InputFile& src) { return out_.copy_times_and_mode_from(src); }

    // Closes the file and gives it its name inside the folder, never replacing anything there:
    // `filename` when free, else the current milliseconds since the epoch, "_" and `filename`,
    // else further numbered variants of that. Returns the final path, or nullopt (and the
    // temporary file is removed) on failure.
    std::optional<std::string> commit(const std::string& filename);

private:
    PendingCopy(std::string folder, std::string temp_path, platform::OutputFile out)
        : folder_(std::move(folder)), temp_path_(std::move(temp_path)), out_(std::move(out)) {}
    std::string folder_;
    std::string temp_path_;
    platform::OutputFile out_;
    bool done_ = false;
};

}  // namespace qm::copy

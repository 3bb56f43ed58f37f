// PendingCopy: a file being written into the copy folder. Where the platform can, it has no
// name at all until complete (a process ended at any moment leaves nothing); elsewhere it is
// created exclusively under a temporary name, which remove_unfinished_copies() can take away
// on the way out. Either way the copy folder never holds a partial copy under a real name and
// no two writers ever share a file. Owned by one thread; any number of PendingCopy objects may
// write into one folder at once.
#pragma once

#include <optional>
#include <string>

#include "platform/file_copy.h"

namespace qm::copy {

class PendingCopy {
public:
    enum class Naming { Unnamed, TemporaryName };
    // A new empty file directly inside `folder`: unnamed when asked and the platform can, else
    // under a temporary name. nullopt when it cannot be created (platform::last_error_text()
    // says why).
    static std::optional<PendingCopy> create(const std::string& folder, Naming naming = Naming::Unnamed);

    PendingCopy(PendingCopy&& other) noexcept;
    PendingCopy& operator=(PendingCopy&&) = delete;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    // Removes the temporary file unless the copy was committed.
    ~PendingCopy();

    // On failure of these and of commit, error() says why.
    bool write(const char* buf, std::size_t n);
    long long copy_from(platform::InputFile& src, std::size_t n);
    bool set_times_and_mode(double atime, double mtime, unsigned mode) {
        return out_.set_times_and_mode(atime, mtime, mode);
    }
    bool copy_times_and_mode_from(const platform::InputFile& src) { return out_.copy_times_and_mode_from(src); }

    // Closes the file and gives it its name inside the folder, never replacing anything there:
    // `filename` when free, else `now` (seconds since the epoch) in whole milliseconds, "_" and `filename`,
    // else further numbered variants of that; a prefixed name too long for the file system has
    // its stem shortened (copy::fit_name). Returns the final path, or nullopt (and the file is
    // removed) on failure.
    std::optional<std::string> commit(const std::string& filename, double now);

    const std::string& error() const { return error_; }

private:
    PendingCopy(std::string folder, std::string temp_path, platform::OutputFile out);
    platform::RenameResult place(const std::string& dest);
    void fail();
    std::string folder_;
    std::string temp_path_;  // empty for an unnamed file
    platform::OutputFile out_;
    int slot_ = -1;  // the temporary name's entry for remove_unfinished_copies
    bool done_ = false;
    std::string error_;
};

// Removes the temporary file of every PendingCopy of this process not yet committed or
// destroyed, for a process about to end at once. Async-signal-safe on POSIX; afterwards the
// affected copies fail.
void remove_unfinished_copies();

}  // namespace qm::copy

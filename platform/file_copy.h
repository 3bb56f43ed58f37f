// Writing copies: folders with their parents, new folders and files created only when new (or
// without any name until complete), renames that never replace, carrying times and permission
// bits over.
// Every call is independent and safe from any thread; an OutputFile is owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/regular_file.h"

namespace qm::platform {

// Creates `path` and every missing parent. An existing folder is fine. Returns an empty text on
// success, otherwise the platform's description of the failure.
std::string make_folders(const std::string& path);
// The same, each folder it creates private to the user: POSIX mode 0700; on Windows an access
// list of the user alone (and the system), which the files made inside inherit. Folders that
// exist are left as they are.
std::string make_private_folders(const std::string& path);
// Limits the existing file at `path` to the user: mode 0600, or on Windows an access list of the
// user alone (and the system). False when that could not be done.
bool make_private_file(const std::string& path);

enum class NewFolder { Created, Exists, Failed };
// Creates the folder `path` itself (its parent must exist). Exists when anything is already at
// that name, a folder, a file or a link (which is never followed); on Failed `error` gets the
// platform's description.
NewFolder make_new_folder(const std::string& path, std::string* error);

// The description of the calling thread's last failed platform call, for the calls here and in
// InputFile that report a failure only by their result. Empty when no failure is recorded.
std::string last_error_text();

enum class RenameResult { Done, Exists, Failed };

// A file that did not exist before this program created it.
class OutputFile {
public:
    enum class Status { Created, Exists, Failed, Unsupported };
    // Creates `path` exclusively: an existing file, folder or link there is never opened.
    static std::optional<OutputFile> create_new(const std::string& path, Status* status = nullptr);
    // The same, the file private to the user from its creation on (as make_private_file).
    static std::optional<OutputFile> create_private(const std::string& path, Status* status = nullptr);
    // A file in `folder` that has no name until link_as gives it one: if the process ends first,
    // nothing of it remains. Unsupported where the platform or the file system has no such files.
    static std::optional<OutputFile> create_unnamed(const std::string& folder, Status* status = nullptr);
    // Gives a file made by create_unnamed the name `path` in its folder, only when nothing is
    // there. The file stays open.
    RenameResult link_as(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all n bytes; false on any failure (disk full, I/O error).
    bool write_all(const char* buf, std::size_t n);
    // Last-access and last-modification times and the permission bits, without setuid, setgid
    // and sticky: a copy never runs with its source owner's rights (on Windows only the owner
    // write bit counts: clear means read-only).
    bool set_times_and_mode(double atime, double mtime, unsigned mode);
    // The same, taken from an open source file at the file system's full precision.
    bool copy_times_and_mode_from(const InputFile& src);
    // Flushes and closes; false when the data could not be stored.
    bool close();
    // Copies up to n bytes from `src`'s position to the end of this file without passing them
    // through the caller, where the platform can. The count, 0 at the end of `src`, -1 on a
    // failure, or kCopyUnsupported when the platform cannot (then read and write instead).
    long long copy_from(InputFile& src, std::size_t n);
    static constexpr long long kCopyUnsupported = -2;

private:
    explicit OutputFile(std::intptr_t h) : handle_(h) {}
    static std::optional<OutputFile> create_exclusive(const std::string& path, bool private_file, Status* status);
    std::intptr_t handle_ = -1;
};

// Moves `from` to `to` within one folder, atomically, and only when nothing is at `to`.
RenameResult rename_no_replace(const std::string& from, const std::string& to);

// Removes a file (also a read-only one). False when it could not be removed.
bool remove_file(const std::string& path);
// The same for a path that is already text; on POSIX safe to call from a signal handler.
bool remove_file(const char* path);

}  // namespace qm::platform

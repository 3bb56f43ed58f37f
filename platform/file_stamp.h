// What tells whether a file or folder is still the one seen before: its identity (device and
// inode or file ID), size and times to the nanosecond, read in one look. A cache keeps it beside
// what it remembers and trusts that only while a fresh look gives the same stamp. Also the few
// file operations a cache file needs: naming a root the same whichever spelling led to it, and
// putting a finished file in place of the old one. Free functions; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_info.h"
#include "platform/regular_file.h"

namespace qm::platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // last modification, nanoseconds since the epoch
    std::int64_t ctime_ns = 0;  // last change of the data or the entry (its attributes, links)
    FileInfo info;              // what file_info() gives, from the same look
    // Who may read it by its permission bits (POSIX; zero on Windows, where access lists
    // decide): the owner's and group's ids, and the bits. opened_stamp sets the bits only: a
    // file that was opened could be read.
    std::uint32_t owner = 0, group = 0, mode = 0;
};

// Whether this process may read a file by the permission bits its stamp holds: the process's
// user, groups and privileges are taken when it is made (a process that changes them makes
// another), so that each file costs no further system call. Bits that deny are final; bits
// that grant may still be overruled by an access list or a security module, which only an open
// tells. On Windows it always grants: access lists decide there. Read from any thread.
class ReadPermission {
public:
    static ReadPermission of_process();
    bool grants(const FileStamp& stamp) const;

private:
    bool any_ = true;  // the process reads whatever the bits say
    std::uint32_t user_ = 0, group_ = 0;
    std::vector<std::uint32_t> groups_;  // the supplementary groups, sorted
};

// Seconds a file's times may lag a write through a shared memory map: the first write into a
// page that has been written back moves them, later writes into the page do not until it has
// been written back again, which the kernel does once the page has waited its expiry time and
// its writeback thread next wakes. POSIX: those two settings of the kernel, read from
// `vm_settings` (default /proc/sys/vm), or 30 s and 5 s where they cannot be read or periodic
// writeback is off. Windows: 35 s.
double stamp_lag_seconds(const std::string& vm_settings = {});

// The stamp of the file at `path`, links followed; nullopt when it cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);

// The same for the file `name` of the open folder `folder`, read relative to it (the path is not
// walked again); by `path`, its full path, where the folder is not open.
std::optional<FileStamp> file_stamp_at(const FolderHandle& folder, const std::string& name, const std::string& path);

// The stamp of a file open for reading (its hidden bit aside: no name is known).
std::optional<FileStamp> file_stamp(const InputFile& file);
// The stamp the file had when it was opened, from the open's own look where it took one (no
// further system call then); `name`, its own name, decides the hidden bit.
std::optional<FileStamp> opened_stamp(const InputFile& file, std::string_view name);

// `path` made absolute with every link and "." or ".." resolved; nullopt when it does not exist.
std::optional<std::string> canonical_path(const std::string& path);

// Moves the file `from` over `to` in one step, replacing what is there: a reader sees either the
// old file or the new one, never a part.
bool replace_file(const std::string& from, const std::string& to);

// Sets the modification time of the file at `path` to now.
bool touch_file(const std::string& path);

}  // namespace qm::platform

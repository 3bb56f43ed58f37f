// File metadata with the attribute word of the engine's filters, read anew at every call.
//
// The attribute word uses the Windows bit values: read-only 1, hidden 2, system 4, archive 32.
// On Windows it is the file's real attribute word. Elsewhere, where files carry no such word,
// it is made up: hidden when the file's name begins with ".", read-only when the owner's write
// permission bit is clear; system and archive are never set.
//
// Thread-safe: no state is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform {

// Why a folder could not be listed, or a file opened, read (regular_file.h) or looked at.
enum class ListFailure { kNone, kDenied, kVanished, kTooLong, kReadError };

struct FileInfo {
    std::uint64_t size = 0;
    double mtime = 0;  // seconds since the epoch, with fractions
    std::uint32_t attributes = 0;
    bool operator==(const FileInfo&) const = default;
};

// Metadata of the file or folder at `path`, symbolic links followed. nullopt when the path does
// not exist, cannot be accessed, or is a link that leads nowhere; `why`, when given, then says
// which (kVanished for the first and the last).
std::optional<FileInfo> file_info(const std::string& path, ListFailure* why = nullptr);

enum class FileTime { kModified, kCreated, kAccessed };
// One of the times of the file at `path` (links followed), in seconds since the epoch; nullopt
// when it cannot be read or the file system keeps no such time (many keep no creation time).
std::optional<double> file_time(const std::string& path, FileTime which);
// True when the file at `path` can be looked at but its file system keeps no `which` time for
// it, which is why file_time has none; false otherwise, also when it cannot be looked at.
bool time_not_kept(const std::string& path, FileTime which);

// True when a file or folder exists at `path` (links followed). An empty path does not exist.
bool path_exists(const std::string& path);

}  // namespace qm::platform

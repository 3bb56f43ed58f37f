// Folder listing for the walk: one folder read in one go into the names of its subfolders and
// of its files, in the order the file system gives them; nothing is sorted.
//
// What counts as what: an entry of folder type is a subfolder; a symbolic link that leads to a
// folder is neither a subfolder nor a file (it is never entered) unless links are followed, when
// it is a subfolder; everything else is a file, including links to files, dangling links and
// entries whose type cannot be told.
//
// A FolderListing and a FolderHandle belong to one thread. Names stay valid until the listing
// is filled again; each one is followed by a NUL in its buffer, so it can be handed to the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"
#include "platform/join_path.h"

namespace qm::platform {

// Names packed into one reusable buffer: no allocation per name once the buffer has grown.
class NameList {
public:
    void clear() {
        buf_.clear();
        ends_.clear();
    }
    void add(const char* name, std::size_t len) {
        buf_.append(name, len);
        buf_.push_back('\0');
        ends_.push_back(buf_.size());
    }
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {buf_.data() + begin, ends_[i] - begin - 1};
    }
    // The names as they lie in the buffer, each followed by a NUL; assign_packed takes such a
    // block back (empty, or ending in a NUL), so a remembered listing is one copy, not a name at a time.
    std::string_view packed() const { return buf_; }
    void assign_packed(std::string_view block) {
        buf_.assign(block);
        ends_.clear();
        for (std::size_t at = 0; at < block.size();) {
            const void* nul = std::memchr(block.data() + at, '\0', block.size() - at);
            if (!nul) break;
            at = static_cast<std::size_t>(static_cast<const char*>(nul) - block.data()) + 1;
            ends_.push_back(at);
        }
    }

private:
    std::string buf_;
    std::vector<std::size_t> ends_;
};

struct FolderListing {
    NameList folders;
    NameList files;
    // Where the listing itself carries each file's metadata (Windows), one element per file in
    // the order of `files`; nullopt for a link, whose entry describes the link and not its
    // target. Empty where listings carry names only.
    std::vector<std::optional<FileInfo>> file_info;
    // True when an entry is a symbolic link (or a junction): what it counts as follows its
    // target, which can change while the folder itself does not.
    bool has_links = false;
    void clear() {
        folders.clear();
        files.clear();
        file_info.clear();
        has_links = false;
    }
};

// A listed folder kept open so that its subfolders can be opened relative to it, which is
// cheaper than resolving a full path and keeps working past the length limit of a full path.
// Empty on platforms that always open by full path.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept : native_(other.native_) { other.native_ = -1; }
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    bool is_open() const { return native_ >= 0; }
    void close();
    // A second handle on the same folder, for another thread to use after this one is closed;
    // closed when this one is, or when it cannot be made.
    FolderHandle duplicate() const;
    // The OS handle (a file descriptor on POSIX), for platform code only; -1 when closed.
    std::intptr_t native() const { return native_; }
    void reset(std::intptr_t native) {
        close();
        native_ = native;
    }

private:
    std::intptr_t native_ = -1;
};

namespace detail {
// The failure an OS error code stands for: errno on POSIX, GetLastError() on Windows.
ListFailure failure_of(unsigned long error);
}  // namespace detail

// Lists one folder into `out`. The folder is `path`; when `parent` is open it is opened as
// `name` (a name from the parent's listing) relative to the parent instead. The top folder
// (no parent) may itself be a link to a folder; a subfolder that has turned into a link since
// its parent was listed is refused.
// When `keep` is given, the folder stays open in it for its own subfolders. With `follow_links`
// a subfolder that is a link to a folder is opened through the link, and links to folders are
// listed as subfolders.
// Returns false, with `out` empty, when the folder cannot be opened or read completely:
// access denied, vanished, not a folder; `why` (when given) then says which.
bool list_folder(const FolderHandle* parent, std::string_view name, const std::string& path, FolderListing& out,
                 FolderHandle* keep, ListFailure* why = nullptr, bool follow_links = false);

// list_folder in two steps, for a walk that may take the listing from elsewhere: open_folder
// opens the folder as list_folder would (into `out`; where the platform keeps no handles it only
// checks the path is not empty), list_open_folder reads it. Together they do what list_folder
// does with `keep`; list_open_folder leaves `folder` open whether or not it succeeds.
bool open_folder(const FolderHandle* parent, std::string_view name, const std::string& path, FolderHandle& out,
                 ListFailure* why = nullptr, bool follow_links = false);
bool list_open_folder(const FolderHandle& folder, const std::string& path, FolderListing& out,
                      ListFailure* why = nullptr, bool follow_links = false);

// What changes whenever a folder's entries change: its identity and its modification and change
// times to the nanosecond.
struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const FolderStamp&) const = default;
};
// The stamp of the opened folder (`folder` where the platform keeps handles, else `path`), in
// one look; nullopt when it cannot be read.
std::optional<FolderStamp> folder_stamp(const FolderHandle& folder, const std::string& path);

// The metadata of file `index` of `listing`, as file_info() gives it for the file's full path
// `path`: taken from the listing where it carries it, else read relative to `folder`, the
// listed folder still open (asking for nothing but size, times and mode), so the path is not
// walked again; by `path` only when neither is at hand. Thread-safe for distinct listings.
// `why`, when given, says why the answer is nullopt.
std::optional<FileInfo> listed_file_info(const FolderHandle& folder, const FolderListing& listing, std::size_t index,
                                         const std::string& path, ListFailure* why = nullptr);

// Blocks the calling thread has read from the disk so far (in units of 512 bytes), or nullopt
// where the platform does not count them. The walk compares two readings to tell whether its
// listings wait on the disk.
std::optional<std::uint64_t> thread_disk_reads();

// What tells one folder from another on its device (device and inode number); equal ids are one
// folder. All zero where the platform keeps no folder handles.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const FolderId&) const = default;
};
FolderId folder_id(const FolderHandle& folder);
// The id of the listed folder `path` (kept open in `folder` where the platform keeps handles),
// the same whichever link or spelling led to it; nullopt when it cannot be read. Costs a look at
// the folder on every platform, so the walk asks only when it follows links or has several roots.
std::optional<FolderId> folder_identity(const FolderHandle& folder, const std::string& path);

// Opens the subfolder `name` of the open folder `parent` into `out` again, without listing it;
// a link there is refused unless links are followed. False when it cannot be opened, and always
// on platforms without folder handles.
bool reopen_subfolder(const FolderHandle& parent, const std::string& name, FolderHandle& out,
                      bool follow_links = false);

}  // namespace qm::platform

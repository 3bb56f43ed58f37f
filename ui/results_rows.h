// The rows of the results list, stored compactly. A found path is split where its name begins:
// the part before (the folder with its separator, or the archive with the level mark) is
// interned once in a prefix table, the name is copied into a character arena, and a row keeps a
// pointer to its name, the prefix's number, the size and the time: 32 bytes plus the name's
// characters. A member's prefix also keeps the chain of archives the member lies in, so a row
// gives back its place as parts, never by splitting its text.
//
// Ownership and threads: RowStore belongs to the results model and grows on the UI thread only.
// Rows, names and prefixes live in fixed blocks that never move once written, so a RowsView
// (block pointers copied on the UI thread) lets a worker read the first rows() rows while the UI
// thread appends more; the worker keeps the store alive through a shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/archive/member_path.h"
#include "engine/content/file_hits.h"

namespace qm {

struct FoundRow {
    std::string path;        // display path, native bytes as posted by the engine
    std::int64_t size = -1;  // bytes; negative when it could not be read (shown as "??")
    double mtime = 0;        // seconds since the epoch
    // For an archive member: where it is, of which `path` is the display text. Shared with the
    // run's message it came in, so a row costs only a pointer more.
    std::shared_ptr<const MemberPath> member{};
    // When the run counted hits: the file's count and matching lines, shared with its message.
    std::shared_ptr<const FileHits> hits{};
    bool archive_member() const { return member != nullptr; }
};
// The row of an archive member at `place`.
FoundRow member_row(MemberPath place, std::int64_t size, double mtime);

// The parts of a row's path the columns show: for a file its last path element and the folder
// before it; for an archive member the path inside the archive on disk (with the archives it
// lies in) and that archive itself.
std::string_view row_name(const FoundRow& row);
std::string_view row_folder(const FoundRow& row);
// The name "Copy name" gives: row_name for a file; for a member its path in its own archive.
std::string_view row_own_name(const FoundRow& row);
// The extension of a name as row_name gives it, without the dot; empty when it has none.
std::string_view name_type(std::string_view name);
inline std::string_view row_type(const FoundRow& row) { return name_type(row_name(row)); }

// The path up to where the name begins, shared by every row found in one folder or archive.
struct RowPrefix {
    const char* text;
    std::uint32_t size;
    std::uint32_t folder_size;  // the folder column is text[0, folder_size)
    bool member;                // the rows are archive members
    std::uint32_t chain;        // members: their chain of archives, in the store's chain table
    std::string_view view() const { return {text, size}; }
    std::string_view folder() const { return {text, folder_size}; }
};

struct StoredRow {
    const char* name;
    std::uint32_t name_size;
    std::uint32_t prefix;
    std::int64_t size;
    double mtime;
    std::string_view name_view() const { return {name, name_size}; }
};

constexpr std::size_t kRowBlockBits = 12;  // 4096 rows (128 KiB) per block

// Read access to the first rows() rows of a store; see the header comment for threads.
class RowsView {
public:
    std::size_t rows() const { return rows_; }
    std::size_t prefixes() const { return prefixes_; }
    const StoredRow& row(std::size_t i) const {
        return row_blocks_[i >> kRowBlockBits][i & ((std::size_t{1} << kRowBlockBits) - 1)];
    }
    const RowPrefix& prefix(std::size_t p) const {
        return prefix_blocks_[p >> kRowBlockBits][p & ((std::size_t{1} << kRowBlockBits) - 1)];
    }
    const RowPrefix& prefix_of(std::size_t i) const { return prefix(row(i).prefix); }
    // The row's hits; null when its run did not count them.
    const FileHits* hits(std::size_t i) const {
        const std::size_t b = i >> kRowBlockBits;
        return b < hit_blocks_.size() ? hit_blocks_[b][i & ((std::size_t{1} << kRowBlockBits) - 1)].get() : nullptr;
    }
    // The whole path, written into `out` (replacing its contents).
    void path(std::size_t i, std::string& out) const;

private:
    friend class RowStore;
    std::vector<const StoredRow*> row_blocks_;
    std::vector<const RowPrefix*> prefix_blocks_;
    std::vector<const std::shared_ptr<const FileHits>*> hit_blocks_;
    std::size_t rows_ = 0;
    std::size_t prefixes_ = 0;
};

class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    void append(const FoundRow& row);
    std::size_t size() const { return rows_; }
    const StoredRow& row(std::size_t i) const {
        return row_blocks_[i >> kRowBlockBits][i & ((std::size_t{1} << kRowBlockBits) - 1)];
    }
    const RowPrefix& prefix_of(std::size_t i) const {
        const std::uint32_t p = row(i).prefix;
        return prefix_blocks_[p >> kRowBlockBits][p & ((std::size_t{1} << kRowBlockBits) - 1)];
    }
    // The row's hits (see RowsView::hits).
    const FileHits* hits(std::size_t i) const {
        const std::size_t b = i >> kRowBlockBits;
        return b < hit_blocks_.size() ? hit_blocks_[b][i & ((std::size_t{1} << kRowBlockBits) - 1)].get() : nullptr;
    }
    bool counts_hits() const { return !hit_blocks_.empty(); }
    FoundRow found_row(std::size_t i) const;
    // Every row stored so far, for a worker.
    RowsView view() const;
    // Heap bytes held (blocks, arena, intern table), for the benchmark's figure per row.
    std::size_t heap_bytes() const;

private:
    const char* keep(std::string_view text);
    // Member prefixes are not looked up by their text (intern_member does that by their place).
    std::uint32_t intern(std::string_view prefix, std::uint32_t folder_size, bool member, std::uint32_t chain = 0);
    std::uint32_t intern_member(const MemberPath& place);

    std::vector<std::unique_ptr<StoredRow[]>> row_blocks_;
    std::vector<std::unique_ptr<RowPrefix[]>> prefix_blocks_;
    std::vector<std::unique_ptr<char[]>> text_blocks_;
    // A row's hits, in blocks beside the rows' own; made only once a row with hits comes, so a
    // run that does not count them pays nothing.
    std::vector<std::unique_ptr<std::shared_ptr<const FileHits>[]>> hit_blocks_;
    std::size_t rows_ = 0;
    std::size_t prefixes_ = 0;
    char* text_free_ = nullptr;  // where the shared text block has room
    std::size_t text_left_ = 0;
    std::size_t text_bytes_ = 0;
    // File prefixes by their text.
    std::unordered_map<std::string_view, std::uint32_t> interned_;
    // Member prefixes by archive and chain (which one text cannot tell apart), and the chains.
    std::unordered_map<std::string, std::uint32_t> member_prefixes_;
    std::vector<std::vector<std::string>> chains_;
};

}  // namespace qm

// The records of one tree as a TreeCaches keeps them, and their form in a tree file. A loaded
// file is mapped (reading a large one into a buffer costs more than everything else a start
// does) and the records point into it: names stay packed as a listing holds them, and a
// folder's file records are taken apart only when one of them is asked for. So loading costs
// one checksum pass and a few steps per folder, whatever the number of files. Used under the
// owning TreeCaches' lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cache/tree_cache.h"
#include "platform/dir_listing.h"
#include "platform/mapped_file.h"

namespace qm::cache {

struct FileRecord {
    FileIdentity id;
    platform::FileInfo info;
    // In the loaded file, or in `own` for a record made in this run; set after the record has
    // its place in the map, so that the view does not point into a moved string.
    std::string_view summary;
    std::string own;
};

// Looks names up without making a string of each.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct FolderRecord {
    bool listed = false;  // `stamp`, `folders` and `files` hold a listing
    platform::FolderStamp stamp;
    std::string_view folders, files;  // packed names (NameList::packed), in the loaded file or `own`
    std::string own;
    // File records as they lie in the loaded file; once `parsed`, the records are in `records`.
    std::string_view stored_records;
    std::uint32_t stored_count = 0;
    bool parsed = true;
    std::unordered_map<std::string, FileRecord, NameHash, std::equal_to<>> records;
    // Where each stored record begins (plus one; 0 is a free slot), hashed by name with open
    // addressing. Built on the first look-up, so that a run that only looks records up costs
    // one allocation per folder, not several per file. Once built, neither it nor
    // `stored_records` changes, so it may be read without the lock.
    std::vector<std::uint32_t> stored_index;
    bool indexed = false;

    // Takes the stored file records apart into `records` once (for a change to them).
    void parse_records();
    // The record of `name` into `out` (its summary a view into the loaded file or into the
    // record kept here, its `own` left empty); false when there is none.
    bool find(std::string_view name, FileRecord& out);
    // The same among the stored records only, through the index (which must be built).
    bool find_stored(std::string_view name, FileRecord& out) const;
    // Builds the index of the stored records (or parses them, when they are too large for it).
    void index_records();
};

struct TreeCaches::Tree {
    std::string given;      // the root as the walk was given it
    std::string prefix;     // where a path below the root begins in a full path
    std::string canonical;  // the root absolute and canonical: what the tree file names
    std::string file;       // empty: nothing is loaded or saved
    std::optional<platform::MappedFile> loaded;
    // Keyed by the folder's path below the root ("" for the root), ordered so that a subtree is
    // one range.
    std::map<std::string, FolderRecord, std::less<>> folders;
    // Folders below the root gone from their parents' listings in this run; they and their
    // subtrees are dropped by save(), so that no record a worker may hold is freed before then.
    std::vector<std::string> gone;
    bool changed = false;
    bool on_disk = false;  // a valid tree file was loaded
};

// Loads `tree.file` into `tree`; false, with nothing kept, when it is missing, of another root
// or version, corrupt or truncated.
bool load_tree(TreeCaches::Tree& tree);

// Hands the tree file's bytes for `tree` to `write`, a block at a time; false when a write
// failed or the file would be larger than `limit`, which then stops it.
bool write_tree(const TreeCaches::Tree& tree, std::uint64_t limit, const std::function<bool(std::string_view)>& write);

}  // namespace qm::cache

// The folder that holds the tree caches: one file per searched root, named after the root, so
// that a run finds its tree's file without reading the others. Nothing here is ever written
// inside a searched tree. Free functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

namespace qm {
struct SearchConfig;
}

namespace qm::cache {

// The request's cache folder, or the per-user one when it names none; empty when neither can
// be named (no home), and then nothing is cached.
std::string cache_folder(const SearchConfig& config);

// Readies `folder` for a run with the cache, making it (private to the user, as make_private_folders
// does) where it is missing. Empty when the cache can be kept there; otherwise why not: something
// that is no folder is in the way, or the folder cannot be made or written.
std::string prepare_cache_folder(const std::string& folder);

// The file that holds the cache of the tree below `root` (an absolute path, as the run walks it).
std::string tree_file(const std::string& folder, const std::string& root);

// The name a tree file is written under before it is renamed to `file`: a name of the cache's
// own (so that clear_cache removes one left behind), `token` telling writers apart.
std::string unfinished_tree_file(const std::string& file, std::uint64_t token);

// Bytes the tree files in `folder` take together; 0 when there is none or no folder.
std::uint64_t cache_usage(const std::string& folder);

// Removes every tree file (and any unfinished one) from `folder`, and nothing else: only files
// named exactly as the cache names them. False when one of them could not be removed; a missing
// folder is an empty cache.
bool clear_cache(const std::string& folder);

// Removes the least recently written tree files until the rest take at most `limit` bytes;
// `keep` (a tree file just written) goes last.
void trim_cache(const std::string& folder, std::uint64_t limit, const std::string& keep);

}  // namespace qm::cache

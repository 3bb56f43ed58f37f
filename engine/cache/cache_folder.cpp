#include "engine/cache/cache_folder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/search_config.h"
#include "platform/dir_listing.h"
#include "platform/file_copy.h"
#include "platform/file_info.h"
#include "platform/join_path.h"
#include "platform/paths.h"

namespace qm::cache {

namespace {

constexpr std::string_view kSuffix = ".qmtc";
// Written under the tree file's name with this and digits appended first, and renamed into
// place whole.
constexpr std::string_view kUnfinished = ".part-";
constexpr std::size_t kHashDigits = 16;

// The cache's own files by the exact names it gives them: the root's hash in lower-case hex and
// the suffix, and for an unfinished one digits after it. Nothing else in the folder is touched.
bool is_tree_file(std::string_view name, bool unfinished_too) {
    if (name.size() < kHashDigits + kSuffix.size()) return false;
    for (const char c : name.substr(0, kHashDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    name.remove_prefix(kHashDigits);
    if (!name.starts_with(kSuffix)) return false;
    name.remove_prefix(kSuffix.size());
    if (name.empty()) return true;
    if (!unfinished_too || !name.starts_with(kUnfinished) || name.size() == kUnfinished.size()) return false;
    name.remove_prefix(kUnfinished.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 64-bit FNV-1a: the name only spreads roots over files; the file itself names its root.
std::uint64_t name_hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

struct TreeFile {
    std::string path;
    double written = 0;
    std::uint64_t size = 0;
};

std::vector<TreeFile> tree_files(const std::string& folder, bool unfinished_too) {
    std::vector<TreeFile> out;
    platform::FolderListing listing;
    if (folder.empty() || !platform::list_folder(nullptr, {}, folder, listing, nullptr)) return out;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const std::string_view name = listing.files[i];
        if (!is_tree_file(name, unfinished_too)) continue;
        TreeFile f{platform::join_path(folder, name), 0, 0};
        if (const auto info = platform::file_info(f.path)) {
            f.written = info->mtime;
            f.size = info->size;
        }
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace

std::string cache_folder(const SearchConfig& config) {
    return config.cache_dir.empty() ? platform::user_cache_dir() : config.cache_dir;
}

std::string prepare_cache_folder(const std::string& folder) {
    if (std::string failure = platform::make_private_folders(folder); !failure.empty()) return failure;
    if (!platform::folder_writable(folder)) return "the folder cannot be written";
    return {};
}

std::string tree_file(const std::string& folder, const std::string& root) {
    char name[32];
    // The hash is padded to 16 hex digits, so every name has the same length.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(name_hash(root)));
    return platform::join_path(folder, std::string(name) + std::string(kSuffix));
}

std::string unfinished_tree_file(const std::string& file, std::uint64_t token) {
    return file + std::string(kUnfinished) + std::to_string(token);
}

std::uint64_t cache_usage(const std::string& folder) {
    std::uint64_t total = 0;
    for (const TreeFile& f : tree_files(folder, false)) total += f.size;
    return total;
}

bool clear_cache(const std::string& folder) {
    bool all = true;
    // remove_file stands before && so that the remaining files are still tried after one failure.
    for (const TreeFile& f : tree_files(folder, true)) all = platform::remove_file(f.path) && all;
    return all;
}

void trim_cache(const std::string& folder, std::uint64_t limit, const std::string& keep) {
    std::vector<TreeFile> files = tree_files(folder, false);
    std::uint64_t total = 0;
    for (const TreeFile& f : files) total += f.size;
    // Oldest first, the file just written last whatever its time says.
    std::sort(files.begin(), files.end(), [&keep](const TreeFile& a, const TreeFile& b) {
        // false sorts before true, which puts `keep` last. It is removed only if the total is
        // still over the limit after all the others. The path breaks ties between equal times.
        return std::make_tuple(a.path == keep, a.written, a.path) < std::make_tuple(b.path == keep, b.written, b.path);
    });
    for (const TreeFile& f : files) {
        if (total <= limit) break;
        // A file that could not be removed still counts towards the total, so the loop moves on to
        // newer files instead.
        if (platform::remove_file(f.path)) total -= f.size;
    }
}

}  // namespace qm::cache

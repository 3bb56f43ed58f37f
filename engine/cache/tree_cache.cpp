#include "engine/cache/tree_cache.h"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "engine/cache/cache_folder.h"
#include "engine/cache/tree_records.h"
#include "platform/file_copy.h"
#include "platform/file_stamp.h"
#include "platform/join_path.h"

namespace qm::cache {

namespace {

// True when `ns` (a time in nanoseconds since the epoch) lies less than `racy` seconds before
// `started`, or after it.
bool too_recent(std::int64_t ns, double started, double racy) { return static_cast<double>(ns) / 1e9 > started - racy; }

// Writes the tree file to a file of its own beside it and renames that over it: two processes
// saving at once each rename a whole file, and the last one wins.
bool write_whole(const TreeCaches::Tree& tree, std::uint64_t limit) {
    std::random_device random;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string part =
            unfinished_tree_file(tree.file, (std::uint64_t{random()} << 32) | std::uint64_t{random()});
        auto out = platform::OutputFile::create_private(part);
        if (!out) continue;
        const bool written = write_tree(
            tree, limit, [&out](std::string_view block) { return out->write_all(block.data(), block.size()); });
        if (out->close() && written && platform::replace_file(part, tree.file)) return true;
        platform::remove_file(part);
        return false;
    }
    return false;
}

}  // namespace

namespace {

// Without a stamp there is no identity and `info` is left as it was; `info` may be null when the
// caller needs the identity alone.
std::optional<FileIdentity> identity_of(const std::optional<platform::FileStamp>& s, platform::FileInfo* info) {
    if (!s) return std::nullopt;
    if (info) *info = s->info;
    return FileIdentity{s->device, s->node, s->size, s->mtime_ns, s->ctime_ns};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path, platform::FileInfo* info) {
    return identity_of(platform::file_stamp(path), info);
}

std::optional<FileIdentity> file_identity_at(const platform::FolderHandle& folder, const std::string& name,
                                             const std::string& path, platform::FileInfo* info) {
    return identity_of(platform::file_stamp_at(folder, name, path), info);
}

std::optional<FileIdentity> file_identity(const platform::InputFile& file) {
    return identity_of(platform::file_stamp(file), nullptr);
}

std::optional<FileIdentity> opened_identity(const platform::InputFile& file, std::string_view name,
                                            platform::FileInfo* info) {
    return identity_of(platform::opened_stamp(file, name), info);
}

TreeCaches::TreeCaches(std::string folder, std::uint64_t limit, const std::vector<std::string>& roots)
    : folder_(std::move(folder)), limit_(limit) {
    for (const std::string& root : roots) {
        auto tree = std::make_unique<Tree>();
        tree->given = root;
        // Joining a dummy name and dropping it again leaves the root with whatever join_path puts
        // before a name, so prefix tests agree with paths built by join_path.
        tree->prefix = platform::join_path(root, "x");
        tree->prefix.pop_back();
        // With no cache folder, or a root that has no canonical path, the tree's file stays empty.
        // Such a tree is still listed, but lookups and save() pass over it.
        if (!folder_.empty()) {
            if (auto canonical = platform::canonical_path(root)) {
                tree->canonical = std::move(*canonical);
                tree->file = tree_file(folder_, tree->canonical);
                load_tree(*tree);
            }
        }
        trees_.push_back(std::move(tree));
    }
}

TreeCaches::~TreeCaches() = default;

TreeCaches::Tree* TreeCaches::tree_of_root(std::string_view root) const {
    // The root must be spelled as it was given to the constructor; another spelling of the same
    // folder finds nothing.
    for (const auto& t : trees_)
        if (t->given == root && !t->file.empty()) return t.get();
    return nullptr;
}

TreeCaches::Tree* TreeCaches::tree_of_path(std::string_view path, std::string_view& folder,
                                           std::string_view& name) const {
    // Roots may be nested, and the longest prefix wins. With roots /a and /a/b, the path
    // /a/b/c.txt belongs to /a/b, with an empty folder and the name c.txt, while /a/d/e.txt
    // belongs to /a, with folder d and name e.txt.
    Tree* best = nullptr;
    for (const auto& t : trees_)
        if (!t->file.empty() && path.size() > t->prefix.size() && path.starts_with(t->prefix) &&
            (!best || t->prefix.size() > best->prefix.size()))
            best = t.get();
    if (!best) return nullptr;
    const std::string_view relative = path.substr(best->prefix.size());
    const std::size_t sep = relative.rfind(platform::path_separator());
    folder = sep == std::string_view::npos ? std::string_view{} : relative.substr(0, sep);
    name = sep == std::string_view::npos ? relative : relative.substr(sep + 1);
    return best;
}

bool TreeCaches::find(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
                      platform::FolderListing& out) {
    std::lock_guard lock(mutex_);
    const Tree* tree = tree_of_root(root);
    if (!tree) return false;
    const auto it = tree->folders.find(relative);
    // A record can exist without a usable listing: store_summary() creates one for its file alone,
    // and store() clears `listed` when the folder changed too recently.
    if (it == tree->folders.end() || !it->second.listed || it->second.stamp != stamp) return false;
    out.clear();
    out.folders.assign_packed(it->second.folders);
    out.files.assign_packed(it->second.files);
    ++served_;
    return true;
}

void TreeCaches::store(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
                       const platform::FolderListing& listing, double listed_at) {
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_root(root);
    if (!tree) return;
    FolderRecord& f = tree->folders.try_emplace(std::string(relative)).first->second;
    tree->changed = true;

    // Subfolders gone since the last listing take their records along.
    if (f.listed) {
        // Names gone from the new listing are just noted here; save() erases their records and
        // those of everything below them.
        std::unordered_set<std::string_view> now;
        for (std::size_t i = 0; i < listing.folders.size(); ++i) now.insert(listing.folders[i]);
        platform::NameList before;
        before.assign_packed(f.folders);
        for (std::size_t i = 0; i < before.size(); ++i)
            if (!now.contains(before[i])) tree->gone.push_back(platform::join_path(relative, before[i]));
    }
    // Files no longer here lose their records.
    f.parse_records();
    if (!f.records.empty()) {
        std::unordered_set<std::string_view> now;
        for (std::size_t i = 0; i < listing.files.size(); ++i) now.insert(listing.files[i]);
        std::erase_if(f.records, [&now](const auto& r) { return !now.contains(r.first); });
    }
    // A change within the tick of the folder's times would leave its stamp as it is.
    if (too_recent(stamp.mtime_ns, listed_at, racy_seconds) || too_recent(stamp.ctime_ns, listed_at, racy_seconds)) {
        // The next find() misses, so the folder is listed again. Its file records stay usable, as
        // they are checked by their own identities.
        f.listed = false;
        return;
    }
    f.listed = true;
    f.stamp = stamp;
    // Both lists share one buffer, and the views are cut after the append because growing the
    // string may move it. With 10 packed bytes of folders and 20 of files, `folders` is the first
    // 10 bytes and `files` the other 20.
    f.own.assign(listing.folders.packed());
    f.own.append(listing.files.packed());
    f.folders = std::string_view(f.own).substr(0, listing.folders.packed().size());
    f.files = std::string_view(f.own).substr(f.folders.size());
}

std::optional<FileIdentity> TreeCaches::answerable_identity(const platform::FolderHandle* folder,
                                                            const std::string& name, const std::string& path,
                                                            platform::FileInfo* info) const {
    const auto stamp = folder ? platform::file_stamp_at(*folder, name, path) : platform::file_stamp(path);
    if (!stamp || !permission_.grants(*stamp)) return std::nullopt;
    return identity_of(stamp, info);
}

std::optional<std::string> TreeCaches::summary(const std::string& path, const FileIdentity& id) const {
    std::string out;
    if (!summary(path, id, out)) return std::nullopt;
    return out;
}

bool TreeCaches::summary(const std::string& path, const FileIdentity& id, std::string& out) const {
    std::string_view folder, name;
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_path(path, folder, name);
    if (!tree) return false;
    const auto f = tree->folders.find(folder);
    if (f == tree->folders.end()) return false;
    FileRecord r;
    if (!f->second.find(name, r) || r.id != id) return false;
    // Copied while the mutex is held, since a later store_summary() may replace the record's text.
    out.assign(r.summary);
    return true;
}

// Unlike summary(), this accepts a record of any identity, so true doesn't mean that the record is
// still valid for the file.
bool TreeCaches::remembers(const std::string& path) const {
    std::string_view folder, name;
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_path(path, folder, name);
    if (!tree) return false;
    const auto f = tree->folders.find(folder);
    FileRecord r;
    return f != tree->folders.end() && f->second.find(name, r);
}

// Like tree_of_path(), the longest prefix wins, but the root itself matches too: its `relative` is
// empty, the key its own record has.
TreeCaches::Tree* TreeCaches::tree_of_folder(std::string_view folder_path, std::string_view& relative) const {
    Tree* best = nullptr;
    for (const auto& t : trees_) {
        if (t->file.empty() || (best && t->prefix.size() <= best->prefix.size())) continue;
        if (folder_path == t->given) {
            best = t.get();
            relative = {};
        } else if (folder_path.size() > t->prefix.size() && folder_path.starts_with(t->prefix)) {
            best = t.get();
            relative = folder_path.substr(t->prefix.size());
        }
    }
    return best;
}

const FolderRecord* TreeCaches::loaded_records(std::string_view folder_path) {
    std::string_view relative;
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_folder(folder_path, relative);
    if (!tree) return nullptr;
    const auto f = tree->folders.find(relative);
    // Records already parsed may be changed by stores, so they are not handed out; callers use the
    // locked lookups for them. Indexing may itself end with the records parsed, hence the second
    // test below.
    if (f == tree->folders.end() || f->second.parsed) return nullptr;
    if (!f->second.indexed) f->second.index_records();
    return f->second.parsed ? nullptr : &f->second;
}

// Takes no lock, so nothing may be stored in that folder while the pointer is in use. `test` runs
// on the summary only when the name is found and the identity matches; a null `folder` gives
// false.
bool TreeCaches::test_loaded(const FolderRecord* folder, std::string_view name, const FileIdentity& id,
                             const std::function<bool(std::string_view summary)>& test) {
    FileRecord r;
    return folder && folder->find_stored(name, r) && r.id == id && test(r.summary);
}

std::optional<platform::FileInfo> TreeCaches::metadata(const std::string& path, const FileIdentity& id) const {
    std::string_view folder, name;
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_path(path, folder, name);
    if (!tree) return std::nullopt;
    const auto f = tree->folders.find(folder);
    if (f == tree->folders.end()) return std::nullopt;
    FileRecord r;
    if (!f->second.find(name, r) || r.id != id) return std::nullopt;
    return r.info;
}

void TreeCaches::store_summary(const std::string& path, const FileIdentity& id, std::string summary,
                               double read_started, const platform::FileInfo& info) {
    // A write through a memory map moves the times only at the first write into a clean page:
    // until the page is written back, later writes leave the identity as it is. Whatever set
    // the modification time back since moved the change time, so the pair covers that too.
    const double racy = std::max(racy_seconds, writeback_seconds);
    if (too_recent(id.mtime_ns, read_started, racy) || too_recent(id.ctime_ns, read_started, racy)) return;
    std::string_view folder, name;
    std::lock_guard lock(mutex_);
    Tree* tree = tree_of_path(path, folder, name);
    if (!tree || name.empty()) return;
    FolderRecord& f = tree->folders.try_emplace(std::string(folder)).first->second;
    f.parse_records();
    const auto r = f.records.find(name);
    if (r != f.records.end() && r->second.id == id && r->second.info == info && r->second.summary == summary) return;
    FileRecord& record = r != f.records.end() ? r->second : f.records.try_emplace(std::string(name)).first->second;
    record.id = id;
    record.info = info;
    record.own = std::move(summary);
    record.summary = record.own;
    tree->changed = true;
}

void TreeCaches::save() {
    std::lock_guard lock(mutex_);
    for (const auto& tree : trees_) {
        if (tree->file.empty()) continue;
        for (std::string& gone : tree->gone) {
            tree->folders.erase(gone);
            gone.push_back(platform::path_separator());
            auto it = tree->folders.lower_bound(gone);
            while (it != tree->folders.end() && it->first.starts_with(gone)) it = tree->folders.erase(it);
        }
        tree->gone.clear();
        if (!tree->changed) {
            // Kept as it was, but used: the least recently used trees go first. An earlier
            // version left its files readable by everyone.
            if (tree->on_disk && platform::touch_file(tree->file)) platform::make_private_file(tree->file);
        } else {
            platform::make_private_folders(folder_);
            if (!write_whole(*tree, limit_)) continue;
            tree->changed = false;
            tree->on_disk = true;
        }
        trim_cache(folder_, limit_, tree->file);
    }
}

// One loaded tree is enough for true, even when other roots had no cache file to load.
bool TreeCaches::loaded() const {
    std::lock_guard lock(mutex_);
    for (const auto& tree : trees_)
        if (tree->loaded) return true;
    return false;
}

std::uint64_t TreeCaches::listings_served() const {
    std::lock_guard lock(mutex_);
    return served_;
}

}  // namespace qm::cache

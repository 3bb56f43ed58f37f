/*
 * Opens one archive member as a stream that carries everything it reads from, so the caller holds
 * a single object. A member of an archive on disk is found through the ZIP directory or by reading
 * the tar forward; links in a tar are first resolved by an index built in a separate pass. A
 * member deeper down is reached by opening one archive after another, each reading from the data
 * of the one before, with all levels kept in one stream and charged to one budget. Since inner
 * objects point into outer ones, the order in which parts are stored and destroyed matters
 * throughout.
 */
#include "engine/archive/member_source.h"

#include "engine/archive/member_names.h"
#include "engine/archive/member_spool.h"
#include "engine/archive/zip_reader.h"

namespace qm::archive {

namespace {

// Bounds the walk along links, so a cycle such as a -> b -> a ends without a result instead of
// looping forever.
constexpr int kMaxLinkHops = 40;

// A member stream that keeps its archive open for as long as it lives.
class OwningZipStream final : public ByteStream {
public:
    explicit OwningZipStream(platform::InputFile f) : file_(std::move(f)) {}
    // Must succeed before read() is called, because `inner_` is null until then. It runs after the
    // constructor has moved the file into its lasting place, as the inner stream reads from
    // `file_` itself.
    bool open(const ZipMemberInfo& m) {
        inner_ = open_zip_member(file_, m);
        return inner_ != nullptr;
    }
    long long read(char* buf, std::size_t n) override { return inner_->read(buf, n); }

private:
    // Declared before `inner_`, so it is destroyed after it: the file is still open when the inner
    // stream goes.
    platform::InputFile file_;
    std::unique_ptr<ByteStream> inner_;
};

// Takes a reader already standing on the wanted member and passes on that member's data; it does
// not advance the reader.
class OwningTarStream final : public ByteStream {
public:
    explicit OwningTarStream(std::unique_ptr<TarReader> r) : reader_(std::move(r)) {}
    long long read(char* buf, std::size_t n) override { return reader_->data().read(buf, n); }

private:
    std::unique_ptr<TarReader> reader_;
};

std::string parent_of(const std::string& path) {
    auto pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

}  // namespace

// Pure text work that brings different spellings of a place to one key: "./a//b/../c" and "a/c"
// both give "a/c", and "dir/" gives "dir". A ".." with nothing left to cancel is kept in a
// relative path ("../x") and dropped in an absolute one ("/../x" gives "/x"). An empty result
// becomes ".".
std::string normalise_member_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (path.empty() || path[0] != '/') parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out.empty() ? "." : out;
}

// Counts an estimate of the index's memory against its budget; using the budget up exactly is
// still allowed. Passing it is final: the items and the path map are released, and later calls
// fail at once.
bool TarLinkIndex::charge(std::uint64_t bytes) {
    if (overflowed_) return false;
    used_ += bytes;
    if (used_ <= budget_) return true;
    overflowed_ = true;
    items_ = {};
    by_path_ = {};
    return false;
}

// The cost is charged before the item is stored. A 20-byte path without a link target costs
// sizeof(Item) + 40 + 64.
bool TarLinkIndex::add(const TarMemberInfo& member, bool is_dir) {
    // The path counts twice: once as stored, once as the normalised key of the map.
    if (!charge(sizeof(Item) + 2 * member.path.size() + member.link_target.size() + 64)) return false;
    items_.push_back({member.index, member.kind, is_dir, member.path, member.link_target});
    return true;
}

// Reads the archive from start to end. After false, from a failed open or a spent budget, the
// index is not to be used, as it would lack members.
bool TarLinkIndex::build(const std::string& archive_path, const ArchiveLimits& limits, const StopFlag* stop) {
    auto reader = TarReader::open(archive_path, limits, stop);
    if (!reader) return false;
    TarMemberInfo info;
    bool is_dir = false;
    while (reader->next(info, is_dir))
        if (!add(info, is_dir)) return false;
    return true;
}

// The newest member of that path stored before index `before`. With the path at indexes 2, 5 and
// 9, `before` 9 gives the one at 5. The positions lie in the order of adding, so walking them
// backwards meets the latest first.
const TarLinkIndex::Item* TarLinkIndex::last_with_path(const std::string& path, std::uint64_t before) const {
    auto it = by_path_.find(normalise_member_path(path));
    if (it == by_path_.end()) return nullptr;
    for (auto pos = it->second.rbegin(); pos != it->second.rend(); ++pos)
        if (items_[*pos].index < before) return &items_[*pos];
    return nullptr;
}

// The mirror of last_with_path: the earliest data member naming `first_name` as its link target
// and stored after `after`. With such members at 3 and 7, `after` 3 gives the one at 7.
const TarLinkIndex::Item* TarLinkIndex::first_data_of(const std::string& first_name, std::uint64_t after) const {
    auto it = by_first_name_.find(normalise_member_path(first_name));
    if (it == by_first_name_.end()) return nullptr;
    for (std::size_t pos : it->second)
        if (items_[pos].index > after) return &items_[pos];
    return nullptr;
}

// Follows links from `member` to the index of the member that holds its data. For instance,
// symbolic link "a/l" with target "../b" joins to "a/../b", which is "b"; if "b" is a hard link at
// index 7 to "c", the last "c" before 7 is taken, and its index is the result if it has data.
std::optional<std::uint64_t> TarLinkIndex::resolve(const TarMemberInfo& member) {
    if (overflowed_) return std::nullopt;
    if (!mapped_) {
        // The maps are built once, on the first call, so members must all be added before it; one
        // added later would not be found. Filling them in item order gives the sorted position
        // lists that both lookups rely on.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            by_path_[normalise_member_path(items_[i].path)].push_back(i);
            if (items_[i].kind == TarMemberInfo::Kind::Data && !items_[i].link_target.empty())
                by_first_name_[normalise_member_path(items_[i].link_target)].push_back(i);
        }
        mapped_ = true;
    }
    TarMemberInfo::Kind kind = member.kind;
    std::uint64_t index = member.index;
    std::string path = member.path, target = member.link_target;
    // Each round either ends the search or moves kind, index, path and target on to the next
    // member together, since the next link is judged from that member's own place.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const Item* next = nullptr;
        switch (kind) {
            case TarMemberInfo::Kind::Data: return index;
            case TarMemberInfo::Kind::NoData: return std::nullopt;
            // A hard link names a member stored before it; a symbolic link is relative to its
            // own folder and may point anywhere in the archive.
            case TarMemberInfo::Kind::HardLink: next = last_with_path(target, index); break;
            // The data comes with a later name of the same file; a file with no data has none.
            case TarMemberInfo::Kind::LaterLink: {
                // Without a later data member the link's own index is returned, so opening it
                // reads that member itself rather than failing.
                const Item* data = first_data_of(target, index);
                return data ? data->index : index;
            }
            case TarMemberInfo::Kind::SymLink: {
                std::string dir = parent_of(path);
                std::string joined = dir.empty() ? target : target.empty() ? dir : dir + "/" + target;
                // UINT64_MAX lifts the limit on the position: unlike a hard link, a symbolic link
                // may name a member stored after it.
                next = last_with_path(joined, UINT64_MAX);
                break;
            }
        }
        // A link to a path not in the index, or to a folder, has no data to give.
        if (!next || next->is_dir) return std::nullopt;
        kind = next->kind;
        index = next->index;
        path = next->path;
        target = next->link_target;
    }
    return std::nullopt;
}

namespace {

// A member inside archives inside an archive on disk: every level stays open, from the file
// down, for as long as the stream lives, and all decompression is charged to one budget, as in
// a scan of that file.
class NestedStream final : public ByteStream {
public:
    NestedStream(const ArchiveLimits& limits, std::uint64_t disk_size) : budget_(limits, disk_size) {}
    // Each part may read from those stored before it, so they are taken off from the back; a
    // vector's own destructor promises no such order.
    ~NestedStream() override {
        while (!parts_.empty()) parts_.pop_back();  // inner levels first
    }
    // Takes ownership of one level and gives back a reference to it. A shared_ptr<void> made from
    // a unique_ptr<T> still remembers how to delete a T, which lets files, streams and readers
    // share one vector. The objects live on the heap, so the references stay good when the vector
    // grows or the NestedStream pointer is moved.
    template <typename T>
    T& keep(std::unique_ptr<T> part) {
        T& ref = *part;
        parts_.push_back(std::shared_ptr<void>(std::move(part)));
        return ref;
    }
    DecompressionBudget& budget() { return budget_; }
    // The stream is borrowed and must belong to a kept part; until it is set, read() returns -1.
    void set_data(ByteStream& data) { data_ = &data; }
    long long read(char* buf, std::size_t n) override { return data_ ? data_->read(buf, n) : -1; }

private:
    // Declared before `parts_`, so it outlives the readers and streams that were given its
    // address.
    DecompressionBudget budget_;
    std::vector<std::shared_ptr<void>> parts_;
    ByteStream* data_ = nullptr;
};

const std::string& path_of(const MemberInfo& m) {
    if (const auto* zip = std::get_if<ZipMemberInfo>(&m)) return zip->path;
    return std::get<TarMemberInfo>(m).path;
}

// A member that may be the next level down: an archive by its name, with data to read.
bool leads_into(const TarMemberInfo& m, const std::string& level) {
    // The path must match byte for byte, without normalising. Links do not lead on, as only
    // members with data of their own are accepted.
    return m.kind == TarMemberInfo::Kind::Data && !m.encrypted && !m.refusal && m.path == level &&
        archive_kind(base_name(m.path)) != ArchiveKind::None;
}

// ZIP names, formats of their own and unknown names get Any; only tar and single-file compression
// narrow what the reader may try.
Formats formats_for(const std::string& name) {
    switch (archive_kind(base_name(name))) {
        case ArchiveKind::Compressed: return Formats::Compressed;
        case ArchiveKind::Tar: return Formats::Tar;
        default: return Formats::Any;
    }
}

// The member `target` inside the archive whose data `data` reads and which is named `container`,
// reached through the levels of `chain` from `next` on. The last level's member is the one with
// that path at or after `min_index` (the index a scan gave it; 0 for the first).
std::unique_ptr<ByteStream> open_inside(std::unique_ptr<NestedStream> chain, ByteStream& data, std::string container,
                                        const std::vector<std::string>& levels, std::size_t next,
                                        const std::string& target, std::uint64_t min_index, const ArchiveLimits& limits,
                                        const StopFlag* stop) {
    // Each turn of the loop opens one archive over `in`, then either finds the target or steps
    // into the next archive by pointing `in` at that member's data.
    ByteStream* in = &data;
    for (;;) {
        TarReader* reader = nullptr;
        if (reads_from_end(base_name(container))) {
            // Copies the whole archive first, because its list of members is at the end and `in`
            // only reads forward. The copying is charged to the shared budget.
            auto spool = MemberSpool::fill(*in, limits, stop, &chain->budget());
            if (!spool) return nullptr;
            auto& held = chain->keep(std::move(spool));
            // The spool was kept before the reader that uses it, so the reader is destroyed first.
            auto r = TarReader::open_positioned(held, formats_for(container), limits, stop, &chain->budget());
            if (!r) return nullptr;
            reader = &chain->keep(std::move(r));
        } else {
            auto r = TarReader::open_stream(*in, formats_for(container), limits, stop, &chain->budget());
            if (!r) return nullptr;
            reader = &chain->keep(std::move(r));
        }
        TarMemberInfo m;
        bool is_dir = false;
        bool descended = false;
        while (!descended && reader->next(m, is_dir)) {
            // A lone compressed file is known by its container's name less the suffix: inside
            // "notes.txt.gz" it is "notes.txt". This has to happen before the paths are compared
            // below.
            if (reader->is_single_file()) m.path = decompressed_name(base_name(container));
            if (is_dir) continue;
            // All levels are passed, so this archive is the member's own and the target itself is
            // looked for; otherwise the next archive of the chain is.
            if (next == levels.size()) {
                if (m.kind == TarMemberInfo::Kind::Data && !m.encrypted && !m.refusal && m.path == target &&
                    m.index >= min_index) {
                    chain->set_data(reader->data());
                    return chain;
                }
            } else if (leads_into(m, levels[next])) {
                // Copies the path, as `m` ends with this turn of the loop. The first match settles
                // the way: if the target is not in that archive, a later one of the same path is
                // not tried.
                container = m.path;
                in = &reader->data();
                ++next;
                descended = true;
            }
        }
        if (!descended) return nullptr;
    }
}

// Opens a member of an archive on disk, with the kind of record choosing the way: ZIP by its
// directory entry, tar data by a forward read, tar links by the index.
std::unique_ptr<ByteStream> open_on_disk(const std::string& archive_path, std::optional<platform::InputFile> file,
                                         const MemberInfo& member, const ArchiveLimits& limits, const StopFlag* stop) {
    if (const auto* zip = std::get_if<ZipMemberInfo>(&member)) {
        if (!file && !(file = platform::InputFile::open(archive_path))) return nullptr;
        ZipMemberInfo found = *zip;
        // A record with only a path (from a display path) is looked up in the directory.
        if (zip->data_limit == 0) {
            // The directory is walked to its end, and `have` holds on to the first entry of that
            // path.
            auto dir = ZipDirectory::locate(*file);
            bool have = false;
            if (dir)
                dir->for_each(*file, [&](ZipMemberInfo&& m) {
                    if (!have && m.path == zip->path) {
                        found = std::move(m);
                        have = true;
                    }
                });
            if (!have) return nullptr;
        }
        // The file moves into the stream only now, since the directory lookup above still needed
        // it.
        auto stream = std::make_unique<OwningZipStream>(std::move(*file));
        if (!stream->open(found)) return nullptr;
        return stream;
    }
    const auto& tar = std::get<TarMemberInfo>(member);
    std::optional<std::uint64_t> index;
    if (tar.kind == TarMemberInfo::Kind::Data) {
        // The member with this path at or after the index: the very one a scan saw, or the
        // first of that path for a record made from a display path.
        file.reset();
        auto reader = TarReader::open(archive_path, limits, stop);
        if (!reader) return nullptr;
        TarMemberInfo m;
        bool is_dir = false;
        while (reader->next(m, is_dir)) {
            if (reader->is_single_file()) m.path = decompressed_name(base_name(archive_path));
            // Passes over members before the recorded index or of another path; an empty recorded
            // path leaves the index alone to decide. With path "a" and index 5, an "a" at 2 is
            // skipped and one at 8 is taken.
            if (is_dir || m.index < tar.index || (!tar.path.empty() && m.path != tar.path)) continue;
            if (m.kind == TarMemberInfo::Kind::Data)
                return !m.refusal ? std::make_unique<OwningTarStream>(std::move(reader)) : nullptr;
            if (m.kind == TarMemberInfo::Kind::NoData) return nullptr;
            // The record says data but the archive holds a link there, so a copy of the record
            // takes the link's kind, target and index. As its kind is no longer Data, the call
            // below goes straight to the link index and does not come back here.
            TarMemberInfo link = tar;
            link.kind = m.kind;
            link.link_target = m.link_target;
            link.index = m.index;
            return open_on_disk(archive_path, std::nullopt, link, limits, stop);
        }
        return nullptr;
    }
    {
        // The block releases the index before the archive is opened again to read the member. A
        // link thus costs one full pass to build the index and another read up to its target.
        TarLinkIndex links(limits.link_index_bytes);
        if (!links.build(archive_path, limits, stop)) return nullptr;
        index = links.resolve(tar);
    }
    if (!index) return nullptr;
    return open_tar_member_at(archive_path, *index, limits, stop);
}

}  // namespace

std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const MemberInfo& member,
                                              const ArchiveLimits& limits, const StopFlag* stop) {
    auto file = platform::InputFile::open(archive_path);
    return file ? open_on_disk(archive_path, std::move(file), member, limits, stop) : nullptr;
}

// Finds the first level of the chain in the archive on disk and leaves the rest to open_inside. An
// empty chain means the member lies directly in that archive.
std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const std::vector<std::string>& chain,
                                              const MemberInfo& member, const ArchiveLimits& limits,
                                              const StopFlag* stop) {
    if (chain.empty()) return open_member_fresh(archive_path, member, limits, stop);
    std::optional<platform::InputFile> disk = platform::InputFile::open(archive_path);
    if (!disk) return nullptr;
    const std::string& first = chain.front();
    const std::string& target = path_of(member);
    const auto* tar = std::get_if<TarMemberInfo>(&member);
    // A ZIP record has no tar index to offer, so 0 accepts the first member of the path.
    const std::uint64_t min_index = tar ? tar->index : 0;
    auto levels = std::make_unique<NestedStream>(limits, disk->size());
    if (auto dir = ZipDirectory::locate(*disk)) {
        std::optional<ZipMemberInfo> outer;
        dir->for_each(*disk, [&](ZipMemberInfo&& m) {
            // The first entry that qualifies wins; encrypted entries are passed over, since their
            // data could not be read as an archive.
            if (!outer && !m.encrypted() && m.path == first && archive_kind(base_name(m.path)) != ArchiveKind::None)
                outer = std::move(m);
        });
        if (!outer) return nullptr;
        // The file is kept before the stream that reads from it, and so closes after it.
        auto& file = levels->keep(std::make_unique<platform::InputFile>(std::move(*disk)));
        auto stream = open_zip_member(file, *outer);
        if (!stream) return nullptr;
        // Method 0 is stored data, where nothing is decompressed and so nothing is charged.
        if (outer->method != 0) stream = std::make_unique<ChargedStream>(std::move(stream), levels->budget());
        auto& data = levels->keep(std::move(stream));
        // Counting goes on at level 1, because chain.front() is the archive just opened.
        return open_inside(std::move(levels), data, outer->path, chain, 1, target, min_index, limits, stop);
    }
    disk.reset();
    auto reader = TarReader::open(archive_path, limits, stop);
    if (!reader) return nullptr;
    // Set before the first next(), so that reading this outer archive is charged to the same
    // budget as the levels inside it.
    reader->set_budget(&levels->budget());
    auto& outer = levels->keep(std::move(reader));
    TarMemberInfo m;
    bool is_dir = false;
    while (outer.next(m, is_dir)) {
        if (outer.is_single_file()) m.path = decompressed_name(base_name(archive_path));
        if (is_dir || !leads_into(m, first)) continue;
        return open_inside(std::move(levels), outer.data(), m.path, chain, 1, target, min_index, limits, stop);
    }
    return nullptr;
}

// Reads forward to the member with this index; a failed open, an index not reached and a refused
// member all give nullptr. Links are not followed here, so the index should already be that of the
// data.
std::unique_ptr<ByteStream> open_tar_member_at(const std::string& archive_path, std::uint64_t index,
                                               const ArchiveLimits& limits, const StopFlag* stop) {
    auto reader = TarReader::open(archive_path, limits, stop);
    TarMemberInfo found;
    if (!reader || !reader->seek_to(index, found) || found.refusal) return nullptr;
    return std::make_unique<OwningTarStream>(std::move(reader));
}

}  // namespace qm::archive

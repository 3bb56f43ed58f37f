/*
 * Packs found rows into block storage and rebuilds them on demand. RowStore::append cuts a path at
 * its name, gets a number for the part before it from intern or intern_member, and writes a row
 * holding that number and the name's address from keep. found_row and RowsView::path go the other
 * way, joining prefix and name. The free functions cut a whole FoundRow's path by the same start
 * offset, so the columns and the store agree on where a name begins.
 */
#include "ui/results_rows.h"

#include <algorithm>
#include <cstring>

#include "text/path_parts.h"

namespace qm {

namespace {

constexpr std::size_t kBlockRows = std::size_t{1} << kRowBlockBits;
constexpr std::size_t kTextBlock = 64 * 1024;

std::size_t name_start(const FoundRow& row) {
    return row.member ? inside_start(*row.member) : text::path_name_start(row.path);
}

// How much of the prefix before the name the folder column shows.
std::size_t folder_size(const FoundRow& row, std::size_t start) {
    // For a member this length counts from the start of the display text, so it relies on that
    // text beginning with the archive's path.
    return row.member ? row.member->archive.size()
                      : text::path_folder_size(std::string_view(row.path).substr(0, start));
}

// A key that tells every archive and chain apart, whatever their names hold.
std::string member_key(const MemberPath& place) {
    // Each part is preceded by its length, so the boundaries stay clear: the chain "ab", "c" adds
    // "2:ab1:c" while "a", "bc" adds "1:a2:bc".
    std::string key = std::to_string(place.archive.size()) + ':' + place.archive;
    for (const std::string& level : place.chain) key += std::to_string(level.size()) + ':' + level;
    return key;
}

}  // namespace

FoundRow member_row(MemberPath place, std::int64_t size, double mtime) {
    // The text must be built before the return statement moves `place` away.
    std::string path = display_path(place);
    return {std::move(path), size, mtime, std::make_shared<const MemberPath>(std::move(place))};
}

std::string_view row_name(const FoundRow& row) { return std::string_view(row.path).substr(name_start(row)); }

std::string_view row_folder(const FoundRow& row) {
    return std::string_view(row.path).substr(0, folder_size(row, name_start(row)));
}

std::string_view row_own_name(const FoundRow& row) { return row.member ? row.member->member : row_name(row); }

std::string_view name_type(std::string_view name) {
    // A member's name can hold folders, so it is cut to its last element first; a dot in a
    // folder's name then gives no type.
    name = text::path_name(name);
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".profile" has none, while "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

void RowsView::path(std::size_t i, std::string& out) const {
    const StoredRow& r = row(i);
    out.assign(prefix(r.prefix).view());
    out.append(r.name, r.name_size);
}

const char* RowStore::keep(std::string_view text) {
    // The literal outlives every store, so an empty name still has a valid pointer and uses no
    // arena space.
    if (text.empty()) return "";
    if (text.size() > kTextBlock / 4) {
        // A long text gets a block of its own, so the shared block is not left mostly empty.
        text_blocks_.push_back(std::make_unique<char[]>(text.size()));
        text_bytes_ += text.size();
        std::memcpy(text_blocks_.back().get(), text.data(), text.size());
        return text_blocks_.back().get();
    }
    // What is left of the old shared block is given up, less than 16 KiB since longer texts never
    // get here.
    if (!text_free_ || text_left_ < text.size()) {
        text_blocks_.push_back(std::make_unique<char[]>(kTextBlock));
        text_bytes_ += kTextBlock;
        text_free_ = text_blocks_.back().get();
        text_left_ = kTextBlock;
    }
    char* at = text_free_;
    std::memcpy(at, text.data(), text.size());
    text_free_ += text.size();
    text_left_ -= text.size();
    return at;
}

std::uint32_t RowStore::intern(std::string_view prefix, std::uint32_t folder_size, bool member, std::uint32_t chain) {
    if (!member)
        if (auto it = interned_.find(prefix); it != interned_.end()) return it->second;
    if (prefixes_ % kBlockRows == 0) prefix_blocks_.push_back(std::make_unique<RowPrefix[]>(kBlockRows));
    const char* text = keep(prefix);
    // Numbers run without gaps, so a new prefix belongs in the last block, at its number modulo
    // the block size.
    const auto id = static_cast<std::uint32_t>(prefixes_++);
    prefix_blocks_.back()[id % kBlockRows] = {text, static_cast<std::uint32_t>(prefix.size()), folder_size, member,
                                              chain};
    // The key must view the arena's copy, because the caller's `prefix` may be gone after the
    // call.
    if (!member) interned_.emplace(std::string_view(text, prefix.size()), id);
    return id;
}

std::uint32_t RowStore::intern_member(const MemberPath& place) {
    std::string key = member_key(place);
    if (auto it = member_prefixes_.find(key); it != member_prefixes_.end()) return it->second;
    const std::string prefix = display_path(place).substr(0, inside_start(place));
    // The chain's number is the table's size before the push below, so these two steps must stay
    // in this order.
    const std::uint32_t id = intern(prefix, static_cast<std::uint32_t>(place.archive.size()), true,
                                    static_cast<std::uint32_t>(chains_.size()));
    chains_.push_back(place.chain);
    member_prefixes_.emplace(std::move(key), id);
    return id;
}

void RowStore::append(const FoundRow& row) {
    const std::string_view path = row.path;
    const std::size_t start = name_start(row);
    const std::uint32_t prefix = row.member
        ? intern_member(*row.member)
        : intern(path.substr(0, start), static_cast<std::uint32_t>(folder_size(row, start)), false);
    const std::string_view name = path.substr(start);
    if (rows_ % kBlockRows == 0) row_blocks_.push_back(std::make_unique<StoredRow[]>(kBlockRows));
    row_blocks_.back()[rows_ % kBlockRows] = {keep(name), static_cast<std::uint32_t>(name.size()), prefix, row.size,
                                              row.mtime};
    if (row.hits || !hit_blocks_.empty()) {
        // Catches up with the row blocks, leaving null for earlier rows: if row 5000 is the first
        // with hits, two blocks are made and its entry is 904 in the second.
        while (hit_blocks_.size() < row_blocks_.size())
            hit_blocks_.push_back(std::make_unique<std::shared_ptr<const FileHits>[]>(kBlockRows));
        hit_blocks_.back()[rows_ % kBlockRows] = row.hits;
    }
    ++rows_;
}

FoundRow RowStore::found_row(std::size_t i) const {
    const StoredRow& r = row(i);
    const RowPrefix& p = prefix_of(i);
    FoundRow out;
    out.path.reserve(p.size + r.name_size);
    out.path.assign(p.view());
    out.path.append(r.name, r.name_size);
    out.size = r.size;
    out.mtime = r.mtime;
    if (i >> kRowBlockBits < hit_blocks_.size()) out.hits = hit_blocks_[i >> kRowBlockBits][i % kBlockRows];
    if (p.member) {
        MemberPath place{std::string(p.folder()), chains_[p.chain], {}};
        // `place.member` is still empty here, so the offset comes from the archive and chain
        // alone.
        place.member = out.path.substr(member_start(place));
        out.member = std::make_shared<const MemberPath>(std::move(place));
    }
    return out;
}

RowsView RowStore::view() const {
    RowsView v;
    v.row_blocks_.reserve(row_blocks_.size());
    // The pointers are copied out because the store's own vectors may reallocate when append adds
    // a block.
    for (const auto& b : row_blocks_) v.row_blocks_.push_back(b.get());
    v.prefix_blocks_.reserve(prefix_blocks_.size());
    for (const auto& b : prefix_blocks_) v.prefix_blocks_.push_back(b.get());
    v.hit_blocks_.reserve(hit_blocks_.size());
    for (const auto& b : hit_blocks_) v.hit_blocks_.push_back(b.get());
    v.rows_ = rows_;
    v.prefixes_ = prefixes_;
    return v;
}

std::size_t RowStore::heap_bytes() const {
    // The table entries are counted at a flat size each, and blocks below at full size even when
    // partly filled, so the result is an estimate.
    std::size_t table = interned_.bucket_count() * sizeof(void*) + interned_.size() * 32;
    table += member_prefixes_.bucket_count() * sizeof(void*) + member_prefixes_.size() * 64;
    for (const auto& chain : chains_)
        for (const std::string& level : chain) table += sizeof(std::string) + level.capacity();
    table += hit_blocks_.size() * kBlockRows * sizeof(std::shared_ptr<const FileHits>);
    return row_blocks_.size() * kBlockRows * sizeof(StoredRow) +
        prefix_blocks_.size() * kBlockRows * sizeof(RowPrefix) + text_bytes_ + table;
}

}  // namespace qm

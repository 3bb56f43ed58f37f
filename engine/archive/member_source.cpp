#include "engine/archive/member_source.h"

#include "engine/archive/zip_reader.h"

namespace qm::archive {

namespace {

constexpr int kMaxLinkHops = 40;

// A member stream that keeps its archive open for as long as it lives.
class OwningZipStream final : public ByteStream {
public:
    explicit OwningZipStream(platform::InputFile f) : file_(std::move(f)) {}
    bool open(const ZipMemberInfo& m) {
        inner_ = open_zip_member(file_, m);
        return inner_ != nullptr;
    }
    long long read(char* buf, std::size_t n) override { return inner_->read(buf, n); }

private:
    platform::InputFile file_;
    std::unique_ptr<ByteStream> inner_;
};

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

bool TarLinkIndex::charge(std::uint64_t bytes) {
    if (overflowed_) return false;
    used_ += bytes;
    if (used_ <= budget_) return true;
    overflowed_ = true;
    items_ = {};
    by_path_ = {};
    return false;
}

bool TarLinkIndex::add(const TarMemberInfo& member, bool is_dir) {
    // The path counts twice: once as stored, once as the normalised key of the map.
    if (!charge(sizeof(Item) + 2 * member.path.size() + member.link_target.size() + 64)) return false;
    items_.push_back({member.index, member.kind, is_dir, member.path, member.link_target});
    return true;
}

bool TarLinkIndex::build(const std::string& archive_path, const ArchiveLimits& limits, const StopFlag* stop) {
    auto reader = TarReader::open(archive_path, limits, stop);
    if (!reader) return false;
    TarMemberInfo info;
    bool is_dir = false;
    while (reader->next(info, is_dir))
        if (!add(info, is_dir)) return false;
    return true;
}

const TarLinkIndex::Item* TarLinkIndex::last_with_path(const std::string& path, std::uint64_t before) const {
    auto it = by_path_.find(normalise_member_path(path));
    if (it == by_path_.end()) return nullptr;
    for (auto pos = it->second.rbegin(); pos != it->second.rend(); ++pos)
        if (items_[*pos].index < before) return &items_[*pos];
    return nullptr;
}

std::optional<std::uint64_t> TarLinkIndex::resolve(const TarMemberInfo& member) {
    if (overflowed_) return std::nullopt;
    if (!mapped_) {
        for (std::size_t i = 0; i < items_.size(); ++i) by_path_[normalise_member_path(items_[i].path)].push_back(i);
        mapped_ = true;
    }
    TarMemberInfo::Kind kind = member.kind;
    std::uint64_t index = member.index;
    std::string path = member.path, target = member.link_target;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const Item* next = nullptr;
        switch (kind) {
            case TarMemberInfo::Kind::Data: return index;
            case TarMemberInfo::Kind::NoData: return std::nullopt;
            // A hard link names a member stored before it; a symbolic link is relative to its
            // own folder and may point anywhere in the archive.
            case TarMemberInfo::Kind::HardLink: next = last_with_path(target, index); break;
            case TarMemberInfo::Kind::SymLink: {
                std::string dir = parent_of(path);
                std::string joined = dir.empty() ? target : target.empty() ? dir : dir + "/" + target;
                next = last_with_path(joined, UINT64_MAX);
                break;
            }
        }
        if (!next || next->is_dir) return std::nullopt;
        kind = next->kind;
        index = next->index;
        path = next->path;
        target = next->link_target;
    }
    return std::nullopt;
}

std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const MemberInfo& member,
                                              const ArchiveLimits& limits, const StopFlag* stop) {
    if (const auto* zip = std::get_if<ZipMemberInfo>(&member)) {
        auto file = platform::InputFile::open(archive_path);
        if (!file) return nullptr;
        auto stream = std::make_unique<OwningZipStream>(std::move(*file));
        if (!stream->open(*zip)) return nullptr;
        return stream;
    }
    const auto& tar = std::get<TarMemberInfo>(member);
    std::optional<std::uint64_t> index;
    if (tar.kind == TarMemberInfo::Kind::Data) {
        index = tar.index;
    } else {
        TarLinkIndex links(limits.link_index_bytes);
        if (!links.build(archive_path, limits, stop)) return nullptr;
        index = links.resolve(tar);
    }
    if (!index) return nullptr;
    return open_tar_member_at(archive_path, *index, limits, stop);
}

std::unique_ptr<ByteStream> open_tar_member_at(const std::string& archive_path, std::uint64_t index,
                                               const ArchiveLimits& limits, const StopFlag* stop) {
    auto reader = TarReader::open(archive_path, limits, stop);
    TarMemberInfo found;
    if (!reader || !reader->seek_to(index, found)) return nullptr;
    return std::make_unique<OwningTarStream>(std::move(reader));
}

}  // namespace qm::archive

#include "engine/cache/tree_records.h"

#include <zlib.h>

#include <cstring>

namespace qm::cache {

namespace {

// A tree file: kMagic, the version, the payload's length and its CRC-32, then the payload: the
// root, and each folder with its stamp, listing and file records. Numbers in the machine's own
// byte order: the file never leaves the machine that wrote it.
constexpr char kMagic[4] = {'Q', 'M', 'T', 'C'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4 + 4 + 8 + 4;

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    template <class T>
    void put(T v) {
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void text(std::string_view s) {
        put(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }

private:
    std::string& out_;
};

// Reads what a Writer wrote; once anything runs past the end, every later read gives zeros and
// ok() stays false.
class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
    template <class T>
    T get() {
        T v{};
        if (size_ - at_ < sizeof v) {
            ok_ = false;
            at_ = size_;
            return v;
        }
        std::memcpy(&v, data_ + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    std::string_view bytes(std::uint64_t n) {
        if (size_ - at_ < n) {
            ok_ = false;
            at_ = size_;
            return {};
        }
        std::string_view s(data_ + at_, n);
        at_ += n;
        return s;
    }
    std::string_view text() { return bytes(get<std::uint32_t>()); }
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == size_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void put_identity(Writer& w, const FileIdentity& id) {
    w.put(id.device);
    w.put(id.node);
    w.put(id.size);
    w.put(id.mtime_ns);
    w.put(id.ctime_ns);
}

// A packed listing block must end in the NUL that closes its last name.
bool packed_ok(std::string_view block) { return block.empty() || block.back() == '\0'; }

}  // namespace

void FolderRecord::parse_records() {
    if (parsed) return;
    parsed = true;
    Reader r(stored_records.data(), stored_records.size());
    for (std::uint32_t i = 0; i < stored_count && r.ok(); ++i) {
        const std::string_view name = r.text();
        FileRecord f;
        f.id.device = r.get<std::uint64_t>();
        f.id.node = r.get<std::uint64_t>();
        f.id.size = r.get<std::uint64_t>();
        f.id.mtime_ns = r.get<std::int64_t>();
        f.id.ctime_ns = r.get<std::int64_t>();
        f.info.size = r.get<std::uint64_t>();
        f.info.mtime = r.get<double>();
        f.info.attributes = r.get<std::uint32_t>();
        f.summary.assign(r.text());
        if (r.ok()) records.insert_or_assign(std::string(name), std::move(f));
    }
    // The file was checked whole when loaded; records that still do not add up are left out.
    if (!r.ok() || !r.at_end()) records.clear();
    stored_records = {};
    stored_count = 0;
}

bool load_tree(TreeCaches::Tree& tree) {
    auto file = platform::MappedFile::open(tree.file);
    if (!file || file->size() < kHeaderSize) return false;
    const std::size_t size = file->size();
    Reader header(file->data(), kHeaderSize);
    const std::string_view magic = header.bytes(4);
    const auto version = header.get<std::uint32_t>();
    const auto payload_size = header.get<std::uint64_t>();
    const auto crc = header.get<std::uint32_t>();
    if (magic != std::string_view(kMagic, 4) || version != kVersion || payload_size != size - kHeaderSize) return false;
    const char* payload = file->data() + kHeaderSize;
    if (::crc32_z(0, reinterpret_cast<const Bytef*>(payload), payload_size) != crc) return false;

    Reader r(payload, payload_size);
    if (r.text() != tree.canonical) return false;
    std::map<std::string, FolderRecord, std::less<>> folders;
    const auto count = r.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::string_view relative = r.text();
        FolderRecord f;
        f.listed = r.get<std::uint8_t>() != 0;
        f.stamp.device = r.get<std::uint64_t>();
        f.stamp.node = r.get<std::uint64_t>();
        f.stamp.mtime_ns = r.get<std::int64_t>();
        f.stamp.ctime_ns = r.get<std::int64_t>();
        f.folders = r.text();
        f.files = r.text();
        f.stored_count = r.get<std::uint32_t>();
        f.stored_records = r.bytes(r.get<std::uint64_t>());
        f.parsed = f.stored_count == 0;
        if (!packed_ok(f.folders) || !packed_ok(f.files)) return false;
        folders.emplace(relative, std::move(f));
    }
    if (!r.ok() || !r.at_end()) return false;
    tree.folders = std::move(folders);
    tree.loaded = std::move(file);
    tree.on_disk = true;
    return true;
}

std::string encode_tree(const TreeCaches::Tree& tree) {
    std::string out(kHeaderSize, '\0');
    std::size_t estimate = kHeaderSize + tree.canonical.size() + 8;
    for (const auto& [relative, f] : tree.folders)
        estimate += relative.size() + f.folders.size() + f.files.size() + f.stored_records.size() + 64;
    out.reserve(estimate);
    Writer w(out);
    w.text(tree.canonical);
    w.put(static_cast<std::uint32_t>(tree.folders.size()));
    std::string records;
    for (const auto& [relative, f] : tree.folders) {
        w.text(relative);
        w.put(static_cast<std::uint8_t>(f.listed));
        w.put(f.stamp.device);
        w.put(f.stamp.node);
        w.put(f.stamp.mtime_ns);
        w.put(f.stamp.ctime_ns);
        w.text(f.listed ? f.folders : std::string_view{});
        w.text(f.listed ? f.files : std::string_view{});
        if (!f.parsed) {
            w.put(f.stored_count);
            w.put(static_cast<std::uint64_t>(f.stored_records.size()));
            out.append(f.stored_records);
            continue;
        }
        records.clear();
        Writer rw(records);
        for (const auto& [name, r] : f.records) {
            rw.text(name);
            put_identity(rw, r.id);
            rw.put(r.info.size);
            rw.put(r.info.mtime);
            rw.put(r.info.attributes);
            rw.text(r.summary);
        }
        w.put(static_cast<std::uint32_t>(f.records.size()));
        w.put(static_cast<std::uint64_t>(records.size()));
        out.append(records);
    }
    const std::uint64_t payload_size = out.size() - kHeaderSize;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(out.data() + kHeaderSize), payload_size));
    std::memcpy(out.data(), kMagic, 4);
    std::memcpy(out.data() + 4, &kVersion, 4);
    std::memcpy(out.data() + 8, &payload_size, 8);
    std::memcpy(out.data() + 16, &crc, 4);
    return out;
}

}  // namespace qm::cache

#include "engine/cache/tree_records.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <functional>

namespace qm::cache {

namespace {

// A tree file: kMagic and the version, the payload (the root, and each folder with its stamp,
// listing and file records), then the payload's length and CRC-32, which a writer knows only at
// the end: the file is written as it is made, never held whole in memory. Numbers in the
// machine's own byte order: the file never leaves the machine that wrote it.
constexpr char kMagic[4] = {'Q', 'M', 'T', 'C'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 4 + 4;
constexpr std::size_t kTrailerSize = 8 + 4;

// Appends to `out`, which the caller empties into the file now and then.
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
    void bytes(std::string_view s) { out_.append(s); }

private:
    std::string& out_;
};

// Hands the payload on in blocks of about kBlock bytes, with its length and checksum so far.
class PayloadSink {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    PayloadSink(const std::function<bool(std::string_view)>& write, std::uint64_t limit)
        : write_(write), limit_(limit) {
        buf_.reserve(kBlock + 4096);
    }
    std::string& buffer() { return buf_; }
    // Empties the buffer into the file once it is full (or always, with `all`); false once a
    // write failed or the file would pass the limit.
    bool flush(bool all = false) {
        if (!ok_ || (!all && buf_.size() < kBlock)) return ok_;
        crc_ = ::crc32_z(crc_, reinterpret_cast<const Bytef*>(buf_.data()), buf_.size());
        size_ += buf_.size();
        ok_ = kHeaderSize + size_ + kTrailerSize <= limit_ && write_(buf_);
        buf_.clear();
        return ok_;
    }
    bool finish() {
        if (!flush(true)) return false;
        Writer w(buf_);
        w.put(size_);
        w.put(static_cast<std::uint32_t>(crc_));
        return write_(buf_);
    }

private:
    const std::function<bool(std::string_view)>& write_;
    std::uint64_t limit_;
    std::string buf_;
    std::uint64_t size_ = 0;
    uLong crc_ = 0;
    bool ok_ = true;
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
    std::size_t at() const { return at_; }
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

// The CRC-32 of a loaded payload. The first look at a mapped file costs far more than the sum
// itself (every page is touched for the first time), so a large one is summed in two halves at
// once, where there is a second processor, and the halves' sums combined.
std::uint32_t payload_crc(const char* data, std::size_t size) {
    const auto sum = [](const char* p, std::size_t n) { return ::crc32_z(0, reinterpret_cast<const Bytef*>(p), n); };
    constexpr std::size_t kSplitFrom = std::size_t{1} << 20;
    const std::size_t half = size / 2;
    if (size < kSplitFrom || size - half > std::numeric_limits<std::int32_t>::max() ||
        std::thread::hardware_concurrency() < 2)
        return static_cast<std::uint32_t>(sum(data, size));
    uLong second = 0;
    try {
        std::thread helper([&] { second = sum(data + half, size - half); });
        const uLong first = sum(data, half);
        helper.join();
        return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(size - half)));
    } catch (const std::system_error&) {
        return static_cast<std::uint32_t>(sum(data, size));  // no thread to be had
    }
}

// The fewest bytes a stored file record takes: its name's length and an empty name, the
// identity, the metadata and its summary's length.
constexpr std::size_t kLeastRecord = 4 + 5 * 8 + 8 + 8 + 4 + 4;

// A packed listing block must end in the NUL that closes its last name.
bool packed_ok(std::string_view block) { return block.empty() || block.back() == '\0'; }

// The rest of a stored file record, after its name; false once it runs past the end.
bool read_record_body(Reader& r, FileRecord& f) {
    f.id.device = r.get<std::uint64_t>();
    f.id.node = r.get<std::uint64_t>();
    f.id.size = r.get<std::uint64_t>();
    f.id.mtime_ns = r.get<std::int64_t>();
    f.id.ctime_ns = r.get<std::int64_t>();
    f.info.size = r.get<std::uint64_t>();
    f.info.mtime = r.get<double>();
    f.info.attributes = r.get<std::uint32_t>();
    f.summary = r.text();
    return r.ok();
}

// One stored file record; false once it runs past the end.
bool read_record(Reader& r, std::string_view& name, FileRecord& f) {
    name = r.text();
    return read_record_body(r, f);
}

}  // namespace

void FolderRecord::parse_records() {
    if (parsed) return;
    parsed = true;
    Reader r(stored_records.data(), stored_records.size());
    std::string_view name;
    FileRecord f;
    for (std::uint32_t i = 0; i < stored_count && read_record(r, name, f); ++i)
        records.insert_or_assign(std::string(name), f);
    // The file was checked whole when loaded; records that still do not add up are left out.
    if (!r.ok() || !r.at_end()) records.clear();
    // The stored records and their index stay as they are: workers may be looking them up
    // without the lock (TreeCaches::loaded_records).
}

void FolderRecord::index_records() {
    indexed = true;
    // Offsets must fit the index; a folder with more records than that is taken apart instead.
    if (stored_records.size() >= std::numeric_limits<std::uint32_t>::max()) return parse_records();
    stored_index.assign(std::bit_ceil(std::max<std::size_t>(4, 2 * std::size_t{stored_count})), 0);
    const std::size_t mask = stored_index.size() - 1;
    Reader r(stored_records.data(), stored_records.size());
    std::string_view name;
    FileRecord f;
    for (std::uint32_t i = 0; i < stored_count; ++i) {
        const auto at = static_cast<std::uint32_t>(r.at());
        if (!read_record(r, name, f)) break;
        // A name stored twice keeps its last record, as parse_records() does.
        for (std::size_t slot = NameHash{}(name)&mask;; slot = (slot + 1) & mask) {
            std::uint32_t& entry = stored_index[slot];
            if (entry != 0) {
                Reader other(stored_records.data() + entry - 1, stored_records.size() - (entry - 1));
                if (other.text() != name) continue;
            }
            entry = at + 1;
            break;
        }
    }
    if (!r.ok() || !r.at_end()) stored_index.assign(1, 0);  // as parse_records(): none of them
}

bool FolderRecord::find(std::string_view name, FileRecord& out) {
    if (parsed) {
        const auto r = records.find(name);
        if (r == records.end()) return false;
        out.id = r->second.id;
        out.info = r->second.info;
        out.summary = r->second.summary;
        return true;
    }
    if (!indexed) index_records();
    if (parsed) return find(name, out);
    return find_stored(name, out);
}

bool FolderRecord::find_stored(std::string_view name, FileRecord& out) const {
    const std::size_t mask = stored_index.size() - 1;
    for (std::size_t slot = NameHash{}(name)&mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = stored_index[slot];
        if (entry == 0) return false;
        // Only the record whose name matches is read whole.
        Reader r(stored_records.data() + entry - 1, stored_records.size() - (entry - 1));
        if (r.text() == name) return read_record_body(r, out);
    }
}

bool load_tree(TreeCaches::Tree& tree) {
    auto file = platform::MappedFile::open(tree.file);
    if (!file || file->size() < kHeaderSize + kTrailerSize) return false;
    const std::size_t size = file->size();
    Reader header(file->data(), kHeaderSize);
    Reader trailer(file->data() + size - kTrailerSize, kTrailerSize);
    const std::string_view magic = header.bytes(4);
    const auto version = header.get<std::uint32_t>();
    const auto payload_size = trailer.get<std::uint64_t>();
    const auto crc = trailer.get<std::uint32_t>();
    if (magic != std::string_view(kMagic, 4) || version != kVersion ||
        payload_size != size - kHeaderSize - kTrailerSize)
        return false;
    const char* payload = file->data() + kHeaderSize;
    if (payload_crc(payload, payload_size) != crc) return false;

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
        // The count sizes the records' index: one the bytes cannot hold is damage, however
        // the checksum came to fit.
        if (!packed_ok(f.folders) || !packed_ok(f.files) || f.stored_count > f.stored_records.size() / kLeastRecord)
            return false;
        folders.emplace(relative, std::move(f));
    }
    if (!r.ok() || !r.at_end()) return false;
    tree.folders = std::move(folders);
    tree.loaded = std::move(file);
    tree.on_disk = true;
    return true;
}

bool write_tree(const TreeCaches::Tree& tree, std::uint64_t limit, const std::function<bool(std::string_view)>& write) {
    std::string header;
    Writer(header).bytes(std::string_view(kMagic, 4));
    Writer(header).put(kVersion);
    if (!write(header)) return false;
    PayloadSink sink(write, limit);
    Writer w(sink.buffer());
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
            w.bytes(f.stored_records);
        } else {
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
            w.bytes(records);
        }
        if (!sink.flush()) return false;
    }
    return sink.finish();
}

}  // namespace qm::cache

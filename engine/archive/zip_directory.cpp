/*
 * Finds a ZIP archive's central directory from the end of the file and turns its records into
 * ZipMemberInfo values. ZipDirectory::locate picks the end record out of the file's tail, lets a
 * ZIP64 end record replace its numbers, and works out how many bytes stand before the archive.
 * for_each relies on the start, size and shift that locate stored, and walks the directory twice
 * through a DirectoryReader: first to check the records and gather header offsets, then to name
 * the members, bound their data and pass them to the callback.
 */
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/archive/little_endian.h"
#include "engine/archive/member_names.h"
#include "engine/archive/zip_reader.h"
#include "platform/file_copy.h"

namespace qm::archive {

namespace {

constexpr std::uint32_t kSigEnd = 0x06054b50;
constexpr std::uint32_t kSigEnd64 = 0x06064b50;
constexpr std::uint32_t kSigLocator64 = 0x07064b50;
constexpr std::uint32_t kSigCentral = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
// The end record stores its comment's length in 16 bits, so the record begins within the last 22 +
// 65535 = 65557 bytes of the file.
constexpr std::size_t kMaxComment = 65535;

// Loops because read_at may return fewer bytes than asked. The end of the file counts as a
// failure, so true means buf is completely filled.
bool read_exact(platform::InputFile& f, std::uint64_t off, void* buf, std::size_t n) {
    auto* out = static_cast<char*>(buf);
    while (n > 0) {
        long long r = platform::read_at(f, off, out, n);
        if (r <= 0) return false;
        out += r;
        off += static_cast<std::uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Sequential reads over the central directory through a fixed window.
class DirectoryReader {
public:
    DirectoryReader(platform::InputFile& f, std::uint64_t start, std::uint64_t size)
        : f_(f), pos_(start), end_(start + size) {}
    std::uint64_t consumed() const { return consumed_; }
    // Copies out n bytes, refilling the window as often as needed, so a record may straddle two
    // windows. With n of 0 it succeeds without touching the file, which is what empty names,
    // extras and comments rely on.
    bool read(void* out, std::size_t n) {
        auto* dst = static_cast<char*>(out);
        while (n > 0) {
            if (have_ == used_) {
                std::uint64_t left = end_ - pos_;
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf_, left));
                // A record may run past the declared end of the directory; the file decides.
                if (want == 0) want = std::min<std::size_t>(sizeof buf_, n);
                long long r = platform::read_at(f_, pos_, buf_, want);
                if (r <= 0) return false;
                pos_ += static_cast<std::uint64_t>(r);
                have_ = static_cast<std::size_t>(r);
                used_ = 0;
            }
            std::size_t k = std::min(n, have_ - used_);
            std::memcpy(dst, buf_ + used_, k);
            used_ += k;
            dst += k;
            n -= k;
            // Counts bytes handed out, not bytes fetched into the window; for_each compares this
            // with the directory's size to see whether another record follows.
            consumed_ += k;
        }
        return true;
    }

private:
    platform::InputFile& f_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::uint64_t consumed_ = 0;
    char buf_[65536];
    std::size_t have_ = 0;
    std::size_t used_ = 0;
};

struct Record {
    std::uint16_t flags, method, time, date;
    std::uint32_t crc;
    // These are 64 bits wide because a ZIP64 extra field may replace the 32-bit values first read
    // into them.
    std::uint64_t csize, usize, offset;
    std::string raw_name;
    std::string unicode_name;  // from a matching 0x7075 field, else empty
    bool has_unicode_name = false;
};

// Reads one central directory record; false when it is damaged.
bool read_record(DirectoryReader& r, Record& rec) {
    unsigned char h[kCentralSize];
    if (!r.read(h, sizeof h) || le32(h) != kSigCentral) return false;
    rec.flags = le16(h + 8);
    rec.method = le16(h + 10);
    rec.time = le16(h + 12);
    rec.date = le16(h + 14);
    rec.crc = le32(h + 16);
    rec.csize = le32(h + 20);
    rec.usize = le32(h + 24);
    std::uint16_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    rec.offset = le32(h + 42);
    rec.raw_name.assign(name_len, '\0');
    std::string extra(extra_len, '\0');
    std::string comment(comment_len, '\0');
    // The comment is not used, but it has to be read so that the reader stands at the next
    // record's signature.
    if (!r.read(rec.raw_name.data(), name_len) || !r.read(extra.data(), extra_len) ||
        !r.read(comment.data(), comment_len))
        return false;
    rec.has_unicode_name = false;
    const auto* e = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t left = extra.size();
    // The extra data is a chain of blocks, each with a 2-byte id, a 2-byte length and that many
    // bytes. One to three bytes left over at the end are ignored.
    while (left >= 4) {
        std::uint16_t tp = le16(e), ln = le16(e + 2);
        // A block may not run past the extra data: with 10 bytes left and a length of 7, 7 + 4 =
        // 11 is too many and the record counts as damaged.
        if (ln + 4u > left) return false;
        const unsigned char* d = e + 4;
        if (tp == 0x0001) {
            std::size_t avail = ln;
            // The ZIP64 block holds only the values whose 32-bit field is all ones, in this fixed
            // order. If just the offset is 0xFFFFFFFF, the block's first 8 bytes are the offset,
            // so d must advance only for fields that are replaced.
            for (std::uint64_t* field : {&rec.usize, &rec.csize, &rec.offset}) {
                if (*field != 0xFFFFFFFFu) continue;
                if (avail < 8) return false;
                *field = le64(d);
                d += 8;
                avail -= 8;
            }
        } else if (tp == 0x7075 && ln >= 5 && d[0] == 1) {
            std::uint32_t want = le32(d + 1);
            // The field carries the CRC of the raw name it was written for. If the raw name has
            // changed since, the CRCs differ and the Unicode name no longer belongs to this
            // record, so it is ignored.
            uLong crc =
                crc32(0L, reinterpret_cast<const Bytef*>(rec.raw_name.data()), static_cast<uInt>(rec.raw_name.size()));
            if (crc == want) {
                rec.unicode_name = utf8_or_replacement(std::string_view(reinterpret_cast<const char*>(d + 5), ln - 5u));
                rec.has_unicode_name = true;
            }
        }
        e += 4 + ln;
        left -= 4 + ln;
    }
    return true;
}

}  // namespace

std::optional<ZipDirectory> ZipDirectory::locate(platform::InputFile& file) {
    const std::uint64_t size = file.size();
    if (size < kEndSize) return std::nullopt;
    std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    std::vector<unsigned char> tail(tail_len);
    const std::uint64_t tail_start = size - tail_len;
    if (!read_exact(file, tail_start, tail.data(), tail_len)) return std::nullopt;

    // The record with no comment sits at the very end; otherwise the last signature whose
    // record fits in the file is taken.
    std::optional<std::size_t> at;
    const unsigned char* last = tail.data() + tail_len - kEndSize;
    if (le32(last) == kSigEnd && le16(last + 20) == 0) {
        at = tail_len - kEndSize;
    } else {
        // Searches backwards from the last position where a whole record fits: in a tail of 100
        // bytes, i runs from 78 down to 0. The post-decrement in the condition lets index 0 be
        // tested without the unsigned counter wrapping inside the body.
        for (std::size_t i = tail_len - kEndSize + 1; i-- > 0;)
            if (le32(tail.data() + i) == kSigEnd) {
                at = i;
                break;
            }
    }
    if (!at) return std::nullopt;
    const unsigned char* end = tail.data() + *at;
    const std::uint64_t end_pos = tail_start + *at;
    std::uint32_t disk = le16(end + 4), disk_cd = le16(end + 6);
    std::uint64_t entries = le16(end + 10), cd_size = le32(end + 12), cd_offset = le32(end + 16);
    std::uint64_t records_before = 0;

    // A ZIP64 archive has a 20-byte locator right before the end record. The 56-byte ZIP64 record
    // is looked for directly before the locator, not at the offset the locator names, so data in
    // front of the archive does not matter here. If it is not there, the numbers of the ordinary
    // end record stand.
    if (end_pos >= kLocatorSize) {
        unsigned char loc[kLocatorSize];
        if (read_exact(file, end_pos - kLocatorSize, loc, sizeof loc) && le32(loc) == kSigLocator64) {
            if (le32(loc + 4) != 0 || le32(loc + 16) > 1) return std::nullopt;  // spans disks
            unsigned char rec[kEnd64Size];
            if (end_pos >= kLocatorSize + kEnd64Size &&
                read_exact(file, end_pos - kLocatorSize - kEnd64Size, rec, sizeof rec) && le32(rec) == kSigEnd64) {
                disk = le32(rec + 16);
                disk_cd = le32(rec + 20);
                entries = le64(rec + 32);
                cd_size = le64(rec + 40);
                cd_offset = le64(rec + 48);
                // These 76 bytes lie between the end of the directory and the end record, and must
                // be left out when the directory's position is computed backwards.
                records_before = kLocatorSize + kEnd64Size;
            }
        }
    }
    if (entries == 0 && cd_size == 0 && cd_offset == 0) {
        ZipDirectory empty;
        return empty;  // an empty archive is still an archive
    }
    if (disk != disk_cd || cd_size < kCentralSize) return std::nullopt;
    // Data in front of the archive shifts every offset it records by the same amount.
    if (end_pos < records_before || end_pos - records_before < cd_size ||
        end_pos - records_before - cd_size < cd_offset)
        return std::nullopt;
    ZipDirectory dir;
    // With the end record at 5000, no ZIP64 records, a directory of 300 bytes and a recorded
    // offset of 3700, concat_ is 1000 and the directory starts at 4700. The checks above keep
    // these subtractions from going below zero.
    dir.concat_ = end_pos - records_before - cd_size - cd_offset;
    dir.start_ = cd_offset + dir.concat_;
    dir.size_ = cd_size;
    unsigned char first[4];
    // The position was only calculated, so a central record's signature must really be there
    // before the directory is accepted.
    if (!read_exact(file, dir.start_, first, sizeof first) || le32(first) != kSigCentral) return std::nullopt;
    return dir;
}

bool ZipDirectory::for_each(platform::InputFile& file, const std::function<void(ZipMemberInfo&&)>& fn) const {
    if (size_ == 0) return true;
    // First pass: check the whole directory and note where every member's local header lies,
    // so that each member's data can be kept from running into the next one.
    std::vector<std::uint64_t> offsets;
    {
        DirectoryReader r(file, start_, size_);
        Record rec;
        // The walk is bounded by bytes consumed; the entry count in the end record plays no part
        // in it.
        while (r.consumed() < size_) {
            if (!read_record(r, rec)) return false;
            // Directory entries are noted too, though they are not passed on later, because their
            // local headers also limit the member before them.
            offsets.push_back(rec.offset + concat_);
        }
    }
    std::sort(offsets.begin(), offsets.end());
    std::unordered_set<std::uint64_t> seen;
    DirectoryReader r(file, start_, size_);
    Record rec;
    while (r.consumed() < size_) {
        if (!read_record(r, rec)) return false;
        ZipMemberInfo m;
        // The Unicode extra field wins over the raw name; otherwise flag bit 11 says the raw name
        // is UTF-8, and without it the name is taken as code page 437.
        if (rec.has_unicode_name) m.path = normalise_zip_name(rec.unicode_name);
        else if (rec.flags & 0x800) m.path = normalise_zip_name(utf8_or_replacement(rec.raw_name));
        else m.path = normalise_zip_name(cp437_to_utf8(rec.raw_name));
        if (!m.path.empty() && m.path.back() == '/') continue;
        m.header_offset = rec.offset + concat_;
        // upper_bound skips equal offsets. With offsets 0, 500, 500, 900, a member at 500 is
        // limited by 900, and the one at 900 by the start of the central directory.
        auto next = std::upper_bound(offsets.begin(), offsets.end(), m.header_offset);
        m.data_limit = next == offsets.end() ? start_ : *next;
        // A second record naming the same local header may not read its data again.
        if (!seen.insert(m.header_offset).second) m.data_limit = m.header_offset;
        m.compressed_size = rec.csize;
        m.file_size = rec.usize;
        m.crc = rec.crc;
        m.method = rec.method;
        m.flags = rec.flags;
        m.mtime = dos_time_to_epoch(rec.date, rec.time);
        fn(std::move(m));
    }
    return true;
}

}  // namespace qm::archive

#include "engine/archive/stated_size.h"
#include "engine/archive/little_endian.h"

#include <zlib.h>

#include <string>

namespace qm::archive {

namespace {

std::uint32_t crc_of(const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// An xz variable-length integer at `at`; false past `end` or at more than nine bytes.
bool read_vli(const unsigned char*& at, const unsigned char* end, std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < 9 && at < end; ++i) {
        const unsigned char b = *at++;
        out |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// The largest index read: each block takes a few bytes of it, so this covers hundreds of
// thousands of blocks.
constexpr std::uint64_t kMaxXzIndex = 4u << 20;

}  // namespace

std::optional<std::uint64_t> xz_stated_size(PositionedBytes& bytes) {
    // Streams may follow one another, with padding of zero bytes between them: each is known
    // from its end, by its footer and index.
    std::uint64_t end = bytes.size(), total = 0;
    for (int streams = 0; end > 0; ++streams) {
        if (streams == 10000) return std::nullopt;
        unsigned char footer[12];
        while (end >= 4 && read_exact(bytes, end - 4, footer, 4) && le32(footer) == 0) end -= 4;
        if (end < 24 || !read_exact(bytes, end - 12, footer, 12) || footer[10] != 'Y' || footer[11] != 'Z' ||
            crc_of(footer + 4, 6) != le32(footer))
            return std::nullopt;
        const std::uint64_t index_size = (static_cast<std::uint64_t>(le32(footer + 4)) + 1) * 4;
        if (index_size > kMaxXzIndex || index_size + 24 > end) return std::nullopt;
        std::string index(static_cast<std::size_t>(index_size), '\0');
        if (!read_exact(bytes, end - 12 - index_size, index.data(), index.size())) return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(index.data());
        const unsigned char* const records_end = p + index.size() - 4;
        if (crc_of(p, index.size() - 4) != le32(records_end) || *p++ != 0) return std::nullopt;
        std::uint64_t count = 0, blocks = 0, data = 0;
        if (!read_vli(p, records_end, count)) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t unpadded = 0, size = 0;
            if (!read_vli(p, records_end, unpadded) || !read_vli(p, records_end, size)) return std::nullopt;
            blocks += (unpadded + 3) & ~std::uint64_t{3};
            data += size;
            if (blocks > end || data < size) return std::nullopt;
        }
        const std::uint64_t stream_size = 12 + blocks + index_size + 12;
        if (stream_size > end) return std::nullopt;
        unsigned char header[6];
        if (!read_exact(bytes, end - stream_size, header, sizeof header) ||
            std::string_view(reinterpret_cast<const char*>(header), 6) !=
                std::string_view("\xFD"
                                 "7zXZ\0",
                                 6))
            return std::nullopt;
        total += data;
        if (total < data) return std::nullopt;
        end -= stream_size;
    }
    return total;
}

std::optional<std::uint64_t> zstd_stated_size(PositionedBytes& bytes) {
    // Every frame's header must give its content size; the blocks are walked to find where the
    // next frame begins, a read each, so only so many (1 GiB of the largest blocks).
    constexpr std::uint64_t kMaxBlocks = 8192;
    const std::uint64_t size = bytes.size();
    std::uint64_t at = 0, total = 0, blocks = 0;
    while (at < size) {
        unsigned char h[14];
        if (size - at < 8 || !read_exact(bytes, at, h, 8)) return std::nullopt;
        const std::uint32_t magic = le32(h);
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {  // a skippable frame
            at += 8 + static_cast<std::uint64_t>(le32(h + 4));
            continue;
        }
        if (magic != 0xFD2FB528u) return std::nullopt;
        const unsigned fhd = h[4];
        const bool single = (fhd >> 5) & 1;
        static constexpr unsigned kDictBytes[] = {0, 1, 2, 4};
        static constexpr unsigned kSizeBytes[] = {0, 2, 4, 8};
        const unsigned size_bytes = (fhd >> 6) == 0 ? (single ? 1 : 0) : kSizeBytes[fhd >> 6];
        if (size_bytes == 0 || (fhd & 0x08)) return std::nullopt;  // no size stated; a reserved bit
        const std::uint64_t field = at + 5 + (single ? 0 : 1) + kDictBytes[fhd & 3];
        if (field + size_bytes > size || !read_exact(bytes, field, h, size_bytes)) return std::nullopt;
        std::uint64_t content = 0;
        for (unsigned i = 0; i < size_bytes; ++i) content |= static_cast<std::uint64_t>(h[i]) << (8 * i);
        if (size_bytes == 2) content += 256;
        total += content;
        if (total < content) return std::nullopt;
        at = field + size_bytes;
        for (bool last = false; !last;) {
            if (++blocks > kMaxBlocks || size - at < 3 || !read_exact(bytes, at, h, 3)) return std::nullopt;
            const std::uint32_t b = h[0] | (h[1] << 8) | (h[2] << 16);
            last = b & 1;
            const unsigned type = (b >> 1) & 3;
            if (type == 3) return std::nullopt;
            at += 3 + (type == 1 ? 1 : (b >> 3));
        }
        if (fhd & 0x04) at += 4;  // content checksum
    }
    return at == size ? std::optional<std::uint64_t>(total) : std::nullopt;
}

std::optional<std::uint64_t> gzip_stated_size(PositionedBytes& bytes) {
    const std::uint64_t size = bytes.size();
    unsigned char h[10];
    if (size < 18 || !read_exact(bytes, 0, h, sizeof h) || h[0] != 0x1F || h[1] != 0x8B) return std::nullopt;
    const unsigned flags = h[3];
    // An extra field marks blocked gzip (many streams, each naming its own size) and the like.
    if (flags & 0x04) return std::nullopt;
    std::uint64_t at = 10;
    for (unsigned field : {0x08u, 0x10u}) {  // the name and the comment, each ending with NUL
        if (!(flags & field)) continue;
        for (unsigned char c = 1; c != 0; ++at)
            if (at >= size || !read_exact(bytes, at, &c, 1)) return std::nullopt;
    }
    if (flags & 0x02) at += 2;
    if (at + 8 > size) return std::nullopt;
    unsigned char trailer[4];
    if (!read_exact(bytes, size - 4, trailer, sizeof trailer)) return std::nullopt;
    const std::uint64_t stated = le32(trailer), deflated = size - at - 8;
    // Deflate takes at most 9 bits a byte (fixed codes for every literal), and a block header or
    // two beside: a stated size below that is the last of several streams, or wrapped past 4 GiB.
    if (stated * 9 + 16 * 8 < deflated * 8) return std::nullopt;
    return stated;
}

}  // namespace qm::archive

/*
 * Builds archives and compressed streams in memory and returns them as byte strings for tests to
 * read. One group of functions lets libarchive write the container. Another lays out ZIP and 7z
 * field by field, so a test can choose checksums, flags, payloads and method ids that an ordinary
 * writer would work out itself. The last group takes a stream, or writes a minimal one, and
 * declares a time, dictionary or window size of the caller's choice. All of them rest on small
 * helpers that append little-endian numbers and wrap the compression libraries, and a library call
 * that is seen to fail ends in a std::runtime_error.
 */
#include "tests/support/archive_builders.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace qm::test {

namespace {

// Appends the low 16 bits, lowest byte first, whatever the byte order of the machine. Higher bits
// are dropped: 0x12345 is stored as 45 23.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    // The low half goes first, so 0x04034B50 becomes 50 4B 03 04.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

std::string deflate_raw(const std::string& in) {
    z_stream z{};
    // Negative window bits make zlib leave out its own header and checksum, as ZIP method 8 holds
    // bare deflate data.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound gives the largest possible result, so a single call with Z_FINISH can take all
    // the input. Any answer but Z_STREAM_END is an error.
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string bzip2(const std::string& in) {
    // len goes in as the room available and comes back as the size used. bzip2 asks for the input
    // plus 1% and 600 bytes; 1000 bytes get 1000 + 10 + 1024 = 2034 here.
    unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 1024);
    std::string out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9, 0,
                                 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}

// The ZIP form of LZMA: version 2 bytes, properties length 2 bytes, properties, raw LZMA1.
std::string lzma_zip(const std::string& in) {
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 6);
    // liblzma reads filters until it meets LZMA_VLI_UNKNOWN, so the closing entry must stay.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t props[5];
    // The raw encoder writes no header, so a reader depends on these five bytes: one for the
    // coding parameters and four for the dictionary size.
    if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma props");
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma");
    std::string out(in.size() + in.size() / 2 + 4096, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    s.avail_in = in.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
    out.resize(s.total_out);
    lzma_end(&s);
    std::string head;
    // The prefix comes to nine bytes: two of version, two holding the length 5, and the five
    // properties. zip_lzma_declaring_dictionary relies on this layout.
    head += static_cast<char>(16);
    head += static_cast<char>(2);
    put16(head, 5);
    head.append(reinterpret_cast<const char*>(props), 5);
    return head + out;
}

std::string zstd(const std::string& in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    // The return value is either a size or an error code, so it has to be tested before it is used
    // as a length.
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

std::string xz(const std::string& in) {
    std::string out(lzma_stream_buffer_bound(in.size()), '\0');
    std::size_t pos = 0;
    // pos starts at 0 and ends as the number of bytes written. The output is a complete .xz file
    // with header, index and footer.
    if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
                                in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(pos);
    return out;
}

// The numbers are the method ids of the ZIP format. This overload serves make_zip; the one further
// down takes a TarFilter and gives complete streams.
std::string compress(std::uint16_t method, const std::string& in) {
    switch (method) {
        case 0: return in;
        case 8: return deflate_raw(in);
        case 12: return bzip2(in);
        case 14: return lzma_zip(in);
        case 93: return zstd(in);
        case 95: return xz(in);
        // An unknown method gets the plain bytes, so a test can declare a method that has no
        // encoder here.
        default: return in;
    }
}

// Raw LZMA2 with a 64 KiB dictionary, as a 7z folder holds it.
std::string lzma2_raw(const std::string& in) {
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 1);
    // 64 << 10 is 65536 bytes. Raw LZMA2 does not record this size, so the folder's properties
    // must declare a dictionary at least as large.
    opts.dict_size = 64u << 10;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(in.size() + in.size() / 2 + 4096, '\0');
    std::size_t pos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                               reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma2");
    out.resize(pos);
    return out;
}

// 7z's variable-length number: as many leading one bits in the first byte as bytes follow
// (little-endian); the first byte's other bits are the highest part.
void put_7z_number(std::string& s, std::uint64_t v) {
    for (int n = 0; n < 8; ++n) {
        // With n extra bytes there is room for 7 * (n + 1) bits. For 300, n = 0 allows values
        // below 128 and n = 1 below 16384, so the first byte is 0x80 | 1 = 0x81 and 0x2C follows.
        if (v < (1ull << (7 * (n + 1)))) {
            s += static_cast<char>(((0xFF00u >> n) & 0xFF) | (v >> (8 * n)));
            for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
            return;
        }
    }
    // From 2^56 upwards the first byte is all ones and the full eight bytes follow.
    s += static_cast<char>(0xFF);
    put64(s, v);
}

std::string bit_vector(const std::vector<bool>& bits) {
    // The size is rounded up to whole bytes and spare bits stay 0. The first item takes the
    // highest bit: item 9 of 10 lands in the second of two bytes as 0x40.
    std::string out((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

}  // namespace

// ZIP members, 7z headers and xz block headers use this same CRC-32, so one function serves all of
// them.
std::uint32_t crc32_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string unicode_path_extra(const std::string& stored_name, const std::string& utf8_name, bool good_crc) {
    std::string body;
    body += static_cast<char>(1);
    // The checksum ties the UTF-8 name to the name in the header, and a reader ignores the field
    // when they disagree. Flipping one bit is sure to give a wrong checksum.
    put32(body, crc32_of(stored_name) ^ (good_crc ? 0u : 1u));
    body += utf8_name;
    std::string extra;
    put16(extra, 0x7075);
    // The length counts the body without the four bytes of id and length. A UTF-8 name of 5 bytes
    // gives 1 + 4 + 5 = 10.
    put16(extra, static_cast<std::uint32_t>(body.size()));
    return extra + body;
}

std::string make_zip(const std::vector<ZipMember>& members, const ZipOptions& opt) {
    std::string out = opt.prefix;
    // The central directory grows alongside the members and is appended after the last one, since
    // its records need offsets known only once each member is placed.
    std::string central;
    for (const auto& m : members) {
        // A raw payload replaces the compressed bytes, but the uncompressed size and the computed
        // checksum still come from data. This allows payloads that do not match their headers.
        std::string payload = m.raw_payload ? *m.raw_payload : compress(m.method, m.data);
        std::uint32_t crc = m.crc ? *m.crc : crc32_of(m.data);
        // For LZMA, bit 1 says that the stream closes with an end marker, which the raw encoder
        // writes.
        std::uint16_t flags = m.flags | (m.method == 14 ? 2 : 0);
        std::uint64_t offset = out.size() - opt.prefix.size();  // offsets count from the archive's start
        out += "PK\x03\x04";
        put16(out, opt.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, m.method);
        put16(out, m.dos_time);
        put16(out, m.dos_date);
        // With a data descriptor (flag 8) the local header's CRC and sizes are 0; they follow the data.
        const bool descriptor = (flags & 8) != 0;
        put32(out, descriptor ? 0 : crc);
        // The descriptor is tested first, so a member that has one gets zeros here even in a ZIP64
        // archive.
        put32(out, descriptor ? 0 : opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(payload.size()));
        put32(out, descriptor ? 0 : opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.data.size()));
        put16(out, static_cast<std::uint32_t>(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += payload;
        if (descriptor) {
            out += "PK\x07\x08";
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(payload.size()));
            put32(out, static_cast<std::uint32_t>(m.data.size()));
        }

        std::string extra = m.extra;
        if (opt.zip64) {
            std::string z;
            // The ZIP64 field has id 1 and three 8-byte numbers, 24 bytes in all. Their order is
            // fixed: uncompressed size, compressed size, offset. Each stands for a 32-bit field
            // filled with ones in the record below.
            put16(z, 1);
            put16(z, 24);
            put64(z, m.data.size());
            put64(z, payload.size());
            put64(z, offset);
            extra = z + extra;
        }
        central += "PK\x01\x02";
        put16(central, 0x031E);
        put16(central, opt.zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, m.method);
        put16(central, m.dos_time);
        put16(central, m.dos_date);
        put32(central, crc);
        put32(central, opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(payload.size()));
        put32(central, opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.data.size()));
        put16(central, static_cast<std::uint32_t>(m.name.size()));
        put16(central, static_cast<std::uint32_t>(extra.size()));
        // Comment length, disk number and internal attributes are 16 bits each, followed by 32
        // bits of external attributes; all are zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
        central += m.name;
        central += extra;
    }
    // Taken before the directory is appended, as it must point at the directory's first byte. Like
    // the member offsets, it leaves out the prefix.
    std::uint64_t cd_offset = out.size() - opt.prefix.size();
    out += central;
    if (opt.zip64) {
        std::uint64_t rec_offset = out.size() - opt.prefix.size();
        out += "PK\x06\x06";
        // The record's size leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8
        // = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, members.size());
        put64(out, members.size());
        put64(out, central.size());
        put64(out, cd_offset);
        out += "PK\x06\x07";
        // The locator holds the disk of the ZIP64 record, the record's offset and the number of
        // disks. A reader finds it directly before the classic end record.
        put32(out, 0);
        put64(out, rec_offset);
        put32(out, 1);
    }
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    // Counts, size and offset filled with ones send the reader to the ZIP64 record for the real
    // values.
    put16(out, opt.zip64 ? 0xFFFF : static_cast<std::uint32_t>(members.size()));
    put16(out, opt.zip64 ? 0xFFFF : static_cast<std::uint32_t>(members.size()));
    put32(out, opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(central.size()));
    put32(out, opt.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
    put16(out, static_cast<std::uint32_t>(opt.comment.size()));
    out += opt.comment;
    return out;
}

std::string make_tar(const std::vector<TarMember>& members, TarFilter filter) {
    return make_archive(members, ArchiveFormat::Tar, filter);
}

std::string make_archive(const std::vector<TarMember>& members, ArchiveFormat format, TarFilter filter,
                         const char* options, const char* passphrase) {
    // The format and filters are chosen first, then options and passphrase, then the output is
    // opened. After that each member is a header followed by its data.
    struct archive* a = archive_write_new();
    switch (format) {
        case ArchiveFormat::Tar: archive_write_set_format_pax_restricted(a); break;
        case ArchiveFormat::SevenZip: archive_write_set_format_7zip(a); break;
        case ArchiveFormat::Cpio: archive_write_set_format_cpio_newc(a); break;
        case ArchiveFormat::Iso: archive_write_set_format_iso9660(a); break;
        case ArchiveFormat::Xar: archive_write_set_format_xar(a); break;
        case ArchiveFormat::Zip: archive_write_set_format_zip(a); break;
        case ArchiveFormat::Raw: archive_write_set_format_raw(a); break;
    }
    switch (filter) {
        case TarFilter::None: break;
        case TarFilter::Gzip: archive_write_add_filter_gzip(a); break;
        case TarFilter::Bzip2: archive_write_add_filter_bzip2(a); break;
        case TarFilter::Xz: archive_write_add_filter_xz(a); break;
        case TarFilter::Zstd: archive_write_add_filter_zstd(a); break;
        case TarFilter::Lz4: archive_write_add_filter_lz4(a); break;
    }
    // libarchive hands options to the format and filters already registered, so this has to come
    // after both switches.
    if (options && archive_write_set_options(a, options) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    if (passphrase) archive_write_set_passphrase(a, passphrase);
    std::string out;
    // Without a capture the lambda can serve as a C callback, so the target string arrives through
    // data. Returning n tells libarchive that all bytes were taken.
    auto write_cb = [](struct archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
    };
    // A last block size of 1 switches off the padding to a full block, so the result ends where
    // the archive does.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, write_cb, nullptr) != ARCHIVE_OK) throw std::runtime_error("tar open");
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.path.c_str());
        archive_entry_set_mtime(e, m.mtime, 0);
        archive_entry_set_perm(e, 0644);
        // A zero inode or link count means that the test did not set one, and the entry goes
        // without it.
        if (m.ino) archive_entry_set_ino64(e, m.ino);
        if (m.nlink) archive_entry_set_nlink(e, m.nlink);
        switch (m.type) {
            case TarMember::Type::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
                break;
            case TarMember::Type::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
            // A hard link is a regular file entry that names its target. No size is set, and no
            // data is written for it below.
            case TarMember::Type::HardLink:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, m.link.c_str());
                break;
            case TarMember::Type::SymLink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, m.link.c_str());
                break;
            case TarMember::Type::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (m.type == TarMember::Type::File && !m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and flushes what is still buffered through the
    // callback, so out must still exist here and is complete only afterwards.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string compress(const std::string& raw, TarFilter filter) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(raw.data());
    std::string out;
    switch (filter) {
        case TarFilter::None: return raw;
        // libarchive's raw format adds no container around its single member, so the result is
        // just the LZ4 stream of the input.
        case TarFilter::Lz4: {
            TarMember data;
            data.path = "data";
            data.data = raw;
            return make_archive({data}, ArchiveFormat::Raw, filter);
        }
        case TarFilter::Gzip: {
            z_stream z{};
            // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of
            // its own.
            if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("gzip");
            out.resize(deflateBound(&z, raw.size()) + 64);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(raw.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("gzip");
            out.resize(z.total_out);
            deflateEnd(&z);
            return out;
        }
        case TarFilter::Bzip2: {
            // This is the room that bzip2 documents as enough for any input: 1000 bytes get 1000 +
            // 10 + 600 = 1610.
            unsigned len = static_cast<unsigned>(raw.size() + raw.size() / 100 + 600);
            out.resize(len);
            if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(raw.data()),
                                         static_cast<unsigned>(raw.size()), 9, 0, 0) != BZ_OK)
                throw std::runtime_error("bzip2");
            out.resize(len);
            return out;
        }
        case TarFilter::Xz: {
            out.resize(lzma_stream_buffer_bound(raw.size()));
            std::size_t pos = 0;
            if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, in, raw.size(),
                                        reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
                throw std::runtime_error("xz");
            out.resize(pos);
            return out;
        }
        case TarFilter::Zstd: {
            out.resize(ZSTD_compressBound(raw.size()));
            std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
            if (ZSTD_isError(n)) throw std::runtime_error("zstd");
            out.resize(n);
            return out;
        }
    }
    return out;
}

std::string gzip_with_time(const std::string& raw, std::uint32_t mtime) {
    std::string out = compress(raw, TarFilter::Gzip);
    std::string time;
    put32(time, mtime);
    // Magic, method and flags take bytes 0 to 3, so the time is at 4 to 7. The checksum in the
    // trailer covers the data alone and stays right.
    out.replace(4, 4, time);  // the header zlib writes has no optional fields
    return out;
}

std::string zip_lzma_declaring_dictionary(const std::string& raw, std::uint32_t dictionary) {
    std::string out = lzma_zip(raw);
    std::string dict;
    put32(dict, dictionary);
    // Bytes 0 to 3 are version and length and byte 4 holds the coding parameters, so the size is
    // at 5 to 8. The compressed data is unchanged; only the declared dictionary differs.
    out.replace(4 + 1, 4, dict);  // after version and length: the properties byte, then the size
    return out;
}

std::string xz_declaring_dictionary(const std::string& raw, std::uint8_t dict_property) {
    std::string out(lzma_stream_buffer_bound(raw.size()), '\0');
    std::size_t out_pos = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(raw.data()),
                                raw.size(), reinterpret_cast<std::uint8_t*>(out.data()), &out_pos,
                                out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(out_pos);
    // The block header follows the 12-byte stream header: its size, flags, the sizes the flags
    // announce, then the one filter (LZMA2: id 0x21, one property byte), padding and a CRC-32.
    const std::size_t start = 12;
    // The size byte counts units of four bytes less one: a stored 2 means (2 + 1) * 4 = 12 bytes,
    // with the checksum included.
    const std::size_t size = (static_cast<unsigned char>(out[start]) + 1u) * 4u;
    const auto flags = static_cast<unsigned char>(out[start + 1]);
    std::size_t p = start + 2;
    auto skip_vli = [&] {
        // A set high bit means that another byte follows. The byte that ends the loop has been
        // passed too, so p stands on the next field.
        while (static_cast<unsigned char>(out[p++]) & 0x80) {
        }
    };
    // Bit 0x40 announces a compressed size and 0x80 an uncompressed one, in this order. Each has a
    // variable length and must be skipped to reach the filter.
    if (flags & 0x40) skip_vli();
    if (flags & 0x80) skip_vli();
    // The low two flag bits hold the number of filters less one, so 0 means one filter. Checking
    // id and property length keeps the patch from landing on another byte.
    if ((flags & 3) != 0 || out[p] != 0x21 || out[p + 1] != 0x01) throw std::runtime_error("xz block header");
    out[p + 2] = static_cast<char>(dict_property);
    // The header ends with a checksum of everything before it. It has to be renewed after the
    // patch, or a decoder would reject the header before using the dictionary size.
    const std::uint32_t crc = crc32_of(out.substr(start, size - 4));
    std::string crc_bytes;
    put32(crc_bytes, crc);
    out.replace(start + size - 4, 4, crc_bytes);
    return out;
}

std::string make_7z(const std::vector<SevenZipFolder>& folders, const std::vector<TarMember>& without_data) {
    // A link's data is its target.
    auto data_of = [](const TarMember& m) -> const std::string& {
        return m.type == TarMember::Type::SymLink ? m.link : m.data;
    };
    std::string packed, header;
    std::vector<std::string> streams;
    for (const auto& f : folders) {
        std::string raw;
        for (const auto& m : f.files) raw += data_of(m);
        // Only LZMA2 is really encoded. For another method id the plain bytes are packed, and the
        // header still declares that method.
        streams.push_back(f.method == "\x21" ? lzma2_raw(raw) : raw);
        packed += streams.back();
    }
    header += '\x01';  // header
    header += '\x04';  // main streams
    header += '\x06';  // pack info
    // The packed data starts at position 0, counted from the end of the 32-byte start header, with
    // one stream for each folder.
    put_7z_number(header, 0);
    put_7z_number(header, folders.size());
    header += '\x09';
    for (const auto& s : streams) put_7z_number(header, s.size());
    // A zero byte closes a section. It is appended as a char because a string literal with just
    // that byte would count as empty.
    header += '\x00';
    header += '\x07';  // unpack info
    header += '\x0B';
    put_7z_number(header, folders.size());
    header += '\x00';
    for (const auto& f : folders) {
        put_7z_number(header, 1);
        // The low bits hold the length of the method id and 0x20 says that properties follow.
        // LZMA2 with its property byte gives 1 | 0x20 = 0x21.
        header += static_cast<char>(f.method.size() | (f.properties.empty() ? 0 : 0x20));
        header += f.method;
        if (!f.properties.empty()) {
            put_7z_number(header, f.properties.size());
            header += f.properties;
        }
    }
    header += '\x0C';
    // Each folder's unpacked size is the sum of its files, since they are joined into one stream.
    for (const auto& f : folders) {
        std::uint64_t size = 0;
        for (const auto& m : f.files) size += data_of(m).size();
        put_7z_number(header, size);
    }
    header += '\x00';
    header += '\x08';  // substreams
    header += '\x0D';
    for (const auto& f : folders) put_7z_number(header, f.files.size());
    header += '\x09';
    for (const auto& f : folders)
        for (std::size_t i = 0; i + 1 < f.files.size(); ++i) put_7z_number(header, data_of(f.files[i]).size());
    header += '\x00';
    header += '\x00';
    // A reader deals out the streams in the order of this list, so files with data come first, in
    // folder order. The pointers lead into the arguments, which outlive them.
    std::vector<const TarMember*> files;
    for (const auto& f : folders)
        for (const auto& m : f.files) files.push_back(&m);
    for (const auto& m : without_data) files.push_back(&m);
    header += '\x05';  // files
    put_7z_number(header, files.size());
    if (!without_data.empty()) {
        // The first vector covers the whole list; the second has entries just for the items
        // without data and sets the bit for those that are no folder. Two files, a folder and an
        // empty file give 0011 (0x30) and then 01 (0x40).
        std::vector<bool> empty_stream(files.size() - without_data.size(), false), empty_file;
        empty_stream.resize(files.size(), true);
        for (const auto& m : without_data) empty_file.push_back(m.type != TarMember::Type::Dir);
        const std::string streams_bits = bit_vector(empty_stream), files_bits = bit_vector(empty_file);
        header += '\x0E';
        put_7z_number(header, streams_bits.size());
        header += streams_bits;
        header += '\x0F';
        put_7z_number(header, files_bits.size());
        header += files_bits;
    }
    // POSIX modes in the attributes' high half (bit 15 says so), where a link is among them.
    if (std::any_of(files.begin(), files.end(),
                    [](const TarMember* m) { return m->type == TarMember::Type::SymLink; })) {
        std::string attributes = "\x01";  // all defined
        attributes += '\0';               // not external
        for (const auto* m : files) {
            const std::uint32_t mode = m->type == TarMember::Type::SymLink ? 0120777u
                : m->type == TarMember::Type::Dir                          ? 040755u
                                                                           : 0100644u;
            // A plain file becomes 0x81A4 << 16 | 0x8000 = 0x81A48000. For folders, 0x10 adds the
            // Windows directory attribute.
            put32(attributes, (mode << 16) | 0x8000u | (m->type == TarMember::Type::Dir ? 0x10u : 0u));
        }
        header += '\x15';
        put_7z_number(header, attributes.size());
        header += attributes;
    }
    std::string names(1, '\0');  // not external
    for (const auto* m : files) {
        // Names are UTF-16 with the low byte first, ended by a 16-bit zero: "a" becomes 61 00 00
        // 00.
        for (unsigned char c : m->path) names += std::string{static_cast<char>(c), '\0'};  // ASCII names
        names += std::string(2, '\0');
    }
    header += '\x11';
    put_7z_number(header, names.size());
    header += names;
    header += '\x00';
    header += '\x00';
    std::string start;
    // The start header tells where the header lies, how long it is and its checksum. The offset
    // equals the packed size, as the header follows the packed data directly.
    put64(start, packed.size());
    put64(start, header.size());
    put32(start, crc32_of(header));
    // Six bytes of signature, two of version, four of checksum and the 20 bytes of start add up to
    // the 32 that offsets are counted from.
    std::string out = "7z\xBC\xAF\x27\x1C";
    out += '\x00';
    out += '\x04';
    put32(out, crc32_of(start));
    return out + start + packed + header;
}

std::string zstd_declaring_window(const std::string& raw, unsigned window_log) {
    // The data goes into a single block, which zstd limits to 128 KiB, and the window descriptor
    // cannot express less than 2^10 bytes.
    if (raw.size() > 131072 || window_log < 10) throw std::runtime_error("zstd frame");
    std::string out;
    put32(out, 0xFD2FB528u);
    out += '\0';                                       // no content size, checksum or dictionary
    // The exponent sits in the upper five bits. A window_log of 20 gives 10 << 3 = 0x50, which
    // declares exactly 2^20 bytes.
    out += static_cast<char>((window_log - 10) << 3);  // window descriptor: exponent only
    // The block header is three bytes, low byte first: bit 0 marks the last block, two zero bits
    // mean stored data, and the size follows. Five bytes give 5 << 3 | 1 = 41.
    const std::uint32_t block = static_cast<std::uint32_t>(raw.size() << 3) | 1u;  // last, stored
    out += static_cast<char>(block & 0xFF);
    out += static_cast<char>((block >> 8) & 0xFF);
    out += static_cast<char>((block >> 16) & 0xFF);
    out += raw;
    return out;
}

}  // namespace qm::test

// Small archives built in memory for tests: ZIPs written byte by byte (every field under the
// test's control, all five compression methods) and tars through libarchive's writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct ZipMember {
    std::string name;          // stored bytes, as they go into the headers
    std::string data;          // uncompressed
    std::uint16_t method = 8;  // 0 stored, 8 deflate, 12 bzip2, 14 LZMA, 93 Zstandard, 95 xz
    std::uint16_t flags = 0;   // 8: a data descriptor after the data, the local header's sizes 0
    std::uint16_t dos_date = (44 << 9) | (3 << 5) | 15;  // 2024-03-15
    std::uint16_t dos_time = (10 << 11) | (30 << 5);     // 10:30:00
    std::string extra;                                   // central directory extra field
    std::optional<std::uint32_t> crc;                    // stored CRC-32 instead of the real one
    std::optional<std::string> raw_payload;              // bytes stored as the compressed data instead
};

// A member of just a name and its data (the other fields at their defaults).
inline ZipMember zip_member(std::string name, std::string data, std::uint16_t method = 8) {
    ZipMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.method = method;
    return m;
}

struct ZipOptions {
    std::string prefix;   // data in front of the archive
    std::string comment;  // archive comment
    bool zip64 = false;   // ZIP64 end records and extra fields
};

std::string make_zip(const std::vector<ZipMember>& members, const ZipOptions& options = {});

// Info-ZIP Unicode Path extra field (0x7075, version 1) for a stored name.
std::string unicode_path_extra(const std::string& stored_name, const std::string& utf8_name, bool good_crc = true);

struct TarMember {
    enum class Type { File, Dir, HardLink, SymLink, Fifo };
    std::string path;
    std::string data;
    Type type = Type::File;
    std::string link;  // target of a link
    long long mtime = 1700000000;
    // For cpio: names of one file share an inode number and count their links (0: as the
    // writer chooses).
    long long ino = 0;
    unsigned nlink = 0;
};

// A regular member of just a path and its data.
inline TarMember tar_file(std::string path, std::string data, long long mtime = 1700000000) {
    TarMember m;
    m.path = std::move(path);
    m.data = std::move(data);
    m.mtime = mtime;
    return m;
}

enum class TarFilter { None, Gzip, Bzip2, Xz, Zstd, Lz4 };

std::string make_tar(const std::vector<TarMember>& members, TarFilter filter = TarFilter::None);

// The other formats libarchive writes (Raw: the data of one member, alone); `options` as for
// archive_write_set_options (e.g. "zip:encryption=zipcrypt", with a passphrase).
enum class ArchiveFormat { Tar, SevenZip, Cpio, Iso, Xar, Zip, Raw };
std::string make_archive(const std::vector<TarMember>& members, ArchiveFormat format,
                         TarFilter filter = TarFilter::None, const char* options = nullptr,
                         const char* passphrase = nullptr);

// `raw` as one stream of `filter` (None gives it back as it is).
std::string compress(const std::string& raw, TarFilter filter);
// `raw` as gzip whose header holds this modification time.
std::string gzip_with_time(const std::string& raw, std::uint32_t mtime);

std::uint32_t crc32_of(const std::string& data);

// A ZIP whose one member, `name` (33 to 41 bytes), deflated, unpacks to the whole archive again,
// CRC included: an archive that holds itself at every depth.
std::string make_zip_quine(const std::string& name);

// `raw` as an xz stream whose block header declares this LZMA2 dictionary property byte (40 is
// 4 GiB) although the data was compressed with a small one: a decoder believes the header.
std::string xz_declaring_dictionary(const std::string& raw, std::uint8_t dict_property);

// A 7z written field by field, so that a test controls what its header declares. Each folder is
// one coder (its method id and properties as stored) over the data of its files; an LZMA2
// folder's data is compressed with a 64 KiB dictionary whatever its properties say, any other
// folder's data is stored as it is. A file with no data (or a folder) has no stream; a symbolic
// link's data is its target, and with one among the files all get POSIX modes.
struct SevenZipFolder {
    std::string method;  // e.g. "\x21" LZMA2, "\x00" copy, "\x03\x01\x01" LZMA
    std::string properties;
    std::vector<TarMember> files;
};
std::string make_7z(const std::vector<SevenZipFolder>& folders, const std::vector<TarMember>& without_data = {});

// `raw` in the ZIP form of LZMA (method 14) whose properties declare this dictionary, though a
// small one compressed it: a member's raw_payload.
std::string zip_lzma_declaring_dictionary(const std::string& raw, std::uint32_t dictionary);

// `raw` (at most 128 KiB) as one Zstandard frame of a stored block whose header asks for a
// window of 2^window_log bytes.
std::string zstd_declaring_window(const std::string& raw, unsigned window_log);

}  // namespace qm::test

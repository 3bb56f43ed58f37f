/*
 * Reads the index of a 7z archive: its entries' names, the folder that holds each one's data, and
 * what each folder asks of a decoder. SevenZipIndex::read() finds the signature, checks the start
 * header and loads the header it points to, letting decode_header() unpack it as often as it is
 * itself packed. A Cursor over those bytes is passed through read_streams() and read_files(),
 * which must consume each section exactly, as the next begins where the last ended. At the end
 * files and streams, stored apart, are joined purely by their order. Members' data is not
 * decompressed here.
 */
#include "engine/archive/sevenzip_index.h"
#include "engine/archive/little_endian.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/archive/member_names.h"

namespace qm::archive {

namespace {

using Outcome = SevenZipIndex::Outcome;

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Six bytes of signature, two of version, four of checksum and twenty that the checksum covers:
// header offset, size and CRC. Offsets stored in the archive count from the end of these 32 bytes,
// hence the repeated base + kStartHeader + offset.
constexpr std::size_t kStartHeader = 32;
// A header larger than this is not read (libarchive holds the whole of it too).
constexpr std::uint64_t kMaxHeader = 64ull << 20;
// Where libarchive looks for the signature of a self-extracting archive.
constexpr std::uint64_t kSfxFrom = 0x27000, kSfxTo = 0x60000;

// Section and property ids of the header. read_streams() fails on an id it does not expect, since
// it cannot know its length, while read_files() can step over one because each file property
// carries its size.
enum : std::uint64_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreams = 0x03,
    kMainStreams = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kName = 0x11,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Method ids as read_folder() assembles them, first byte highest: the bytes 03 01 01 become
// 0x030101.
enum : std::uint64_t {
    kCopy = 0x00,
    kDelta = 0x03,
    kLzma2 = 0x21,
    kLzma = 0x030101,
    kPpmd = 0x030401,
    kDeflate = 0x040108,
    kBzip2 = 0x040202,
    kAes = 0x06F10701,
};

// The methods libarchive's 7z reader decodes: the compressors, and the filters it applies itself
// or through liblzma. Another one may decode in a later libarchive; until it fails it is tried.
bool libarchive_decodes(std::uint64_t id) {
    switch (id) {
        case kCopy:
        case kDelta:
        case kLzma2:
        case kLzma:
        case kPpmd:
        case kDeflate:
        case kBzip2:
        case kAes:                     // the member is then reported encrypted
        case 0x03030103:               // x86
        case 0x0303011B:               // x86 BCJ2
        case 0x03030205:               // PowerPC
        case 0x03030401:               // IA-64
        case 0x03030501:               // ARM
        case 0x03030701:               // ARM Thumb
        case 0x03030805: return true;  // SPARC
        default: return false;
    }
}

// Sequential reads over a header held in memory; every failure sticks.
class Cursor {
public:
    Cursor(const unsigned char* p, std::size_t n) : p_(p), end_(p + n) {}
    std::uint64_t left() const { return static_cast<std::uint64_t>(end_ - p_); }
    bool byte(unsigned char& b) {
        if (p_ == end_) return false;
        b = *p_++;
        return true;
    }
    // 7z's variable-length number: as many leading one bits in the first byte as bytes follow,
    // little-endian; the first byte's other bits are the highest part.
    bool number(std::uint64_t& v) {
        unsigned char first = 0, b = 0;
        if (!byte(first)) return false;
        v = 0;
        unsigned mask = 0x80;
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if ((first & mask) == 0) {
                v |= static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i);
                return true;
            }
            if (!byte(b)) return false;
            v |= static_cast<std::uint64_t>(b) << (8 * i);
        }
        // Reached with a first byte of FF: eight whole bytes followed and the first byte adds
        // nothing.
        return true;
    }
    // A count of things that take at least one byte each: no more than the bytes left.
    bool count(std::uint64_t& v) { return number(v) && v <= left(); }
    bool take(std::uint64_t n, const unsigned char*& at) {
        // Comparing with what is left, instead of advancing first, keeps a huge n from carrying
        // the pointer past the end.
        if (n > left()) return false;
        at = p_;
        p_ += n;
        return true;
    }
    bool skip(std::uint64_t n) {
        const unsigned char* at = nullptr;
        return take(n, at);
    }
    bool bits(std::uint64_t n, std::vector<bool>& out) {
        const unsigned char* at = nullptr;
        // Taking the bytes before sizing the vector bounds n by the data present. The highest bit
        // comes first: ten items take two bytes, and item 8 is the top bit of the second.
        if (!take((n + 7) / 8, at)) return false;
        out.assign(n, false);
        for (std::uint64_t i = 0; i < n; ++i) out[i] = (at[i / 8] & (0x80 >> (i % 8))) != 0;
        return true;
    }
    // "All defined" or a bit vector, for n items.
    bool defined(std::uint64_t n, std::vector<bool>& out) {
        unsigned char all = 0;
        if (!byte(all)) return false;
        // A zero byte means that a bit vector follows; with another value all n items are defined
        // and no further bytes are taken.
        if (all == 0) return bits(n, out);
        out.assign(n, true);
        return true;
    }
    // Steps over a list of CRCs without keeping them: four bytes for each item marked as defined,
    // none for the others.
    bool digests(std::uint64_t n) {
        std::vector<bool> which;
        if (!defined(n, which)) return false;
        return skip(4 * static_cast<std::uint64_t>(std::count(which.begin(), which.end(), true)));
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

struct Coder {
    std::uint64_t id = 0;
    std::string properties;
};

// One folder: a chain of coders that together yield a single data stream. Streams are numbered
// across the coders in the order listed, and unpack_sizes is indexed by the number of the out
// stream.
struct FolderShape {
    std::vector<Coder> coders;
    std::vector<std::uint64_t> bound_out;  // out streams fed into another coder
    std::uint64_t out_streams = 0;
    std::vector<std::uint64_t> unpack_sizes;
    bool has_crc = false;
    // The size of the out stream no coder takes in: the folder's data.
    std::uint64_t unpack_size() const {
        // With two out streams and out stream 1 bound to the other coder, the answer is
        // unpack_sizes[0]. Without sizes it is 0.
        for (std::uint64_t i = 0; i < unpack_sizes.size(); ++i)
            if (std::find(bound_out.begin(), bound_out.end(), i) == bound_out.end()) return unpack_sizes[i];
        return 0;
    }
};

struct Streams {
    std::uint64_t pack_pos = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<FolderShape> folders;
    // Number of files packed into each folder. It stays empty when the archive has no
    // kSubStreamsInfo section, which read() takes as one file per folder.
    std::vector<std::uint64_t> unpack_streams;  // per folder
};

bool read_folder(Cursor& c, FolderShape& f) {
    std::uint64_t coders = 0, in_streams = 0;
    // The caps of 64 here and on each coder's streams keep a folder to 4096 out streams, which
    // bounds the size list that read_streams() allocates for it.
    if (!c.number(coders) || coders == 0 || coders > 64) return false;
    for (std::uint64_t i = 0; i < coders; ++i) {
        unsigned char flags = 0;
        const unsigned char* id = nullptr;
        // The low four bits give the length of the method id, 0x10 says that stream counts follow
        // and 0x20 that properties do. The two top bits are refused, as what they would add is not
        // parsed here.
        if (!c.byte(flags) || (flags & 0xC0) != 0 || !c.take(flags & 0x0F, id)) return false;
        Coder coder;
        for (unsigned k = 0; k < (flags & 0x0Fu); ++k) coder.id = (coder.id << 8) | id[k];
        // A coder without explicit counts has one stream in and one out.
        std::uint64_t in = 1, out = 1;
        if ((flags & 0x10) && (!c.number(in) || !c.number(out) || in > 64 || out > 64)) return false;
        in_streams += in;
        f.out_streams += out;
        if (flags & 0x20) {
            std::uint64_t size = 0;
            const unsigned char* props = nullptr;
            if (!c.number(size) || !c.take(size, props)) return false;
            coder.properties.assign(reinterpret_cast<const char*>(props), static_cast<std::size_t>(size));
        }
        f.coders.push_back(std::move(coder));
    }
    // Must come before the loop and the subtractions below, where out_streams - 1 would wrap round
    // at zero.
    if (f.out_streams == 0) return false;
    // All out streams but one feed another coder, so there is one pair fewer than out streams.
    // Both numbers have to be read, but just the out side is needed to find the folder's final
    // stream.
    for (std::uint64_t i = 0; i + 1 < f.out_streams; ++i) {
        std::uint64_t in = 0, out = 0;
        if (!c.number(in) || !c.number(out)) return false;
        f.bound_out.push_back(out);
    }
    if (in_streams < f.out_streams - 1) return false;
    const std::uint64_t packed = in_streams - (f.out_streams - 1);
    // In streams not fed by a coder come from the file, and their indices are listed when there
    // are several. A BCJ2 coder with four inputs and three LZMA coders have 7 in and 4 out
    // streams: 3 pairs, so 7 - 3 = 4 indices to step over.
    if (packed > 1)
        for (std::uint64_t i = 0; i < packed; ++i) {
            std::uint64_t index = 0;
            if (!c.number(index)) return false;
        }
    return true;
}

// Reads one group of stream sections up to its kEnd. The nested loops have a kEnd of their own, so
// each must consume it before the outer loop goes on.
bool read_streams(Cursor& c, Streams& s) {
    for (;;) {
        std::uint64_t id = 0;
        if (!c.number(id)) return false;
        if (id == kEnd) return true;
        if (id == kPackInfo) {
            std::uint64_t n = 0;
            if (!c.number(s.pack_pos) || !c.count(n)) return false;
            for (;;) {
                if (!c.number(id)) return false;
                if (id == kEnd) break;
                if (id == kSize) {
                    s.pack_sizes.resize(n);
                    for (auto& size : s.pack_sizes)
                        if (!c.number(size)) return false;
                } else if (id != kCrc || !c.digests(n)) {
                    return false;
                }
            }
        } else if (id == kUnpackInfo) {
            std::uint64_t n = 0, unpack_id = 0;
            unsigned char external = 1;
            // A nonzero external byte would mean that the folder definitions are kept in another
            // stream, which is not followed.
            if (!c.number(id) || id != kFolder || !c.count(n) || !c.byte(external) || external != 0) return false;
            s.folders.resize(n);
            for (auto& f : s.folders)
                if (!read_folder(c, f)) return false;
            if (!c.number(unpack_id) || unpack_id != kCodersUnpackSize) return false;
            // The sizes come after all the folder definitions, not beside each one, so a second
            // pass is needed once every out_streams is known.
            for (auto& f : s.folders) {
                f.unpack_sizes.resize(f.out_streams);
                for (auto& size : f.unpack_sizes)
                    if (!c.number(size)) return false;
            }
            for (;;) {
                if (!c.number(id)) return false;
                if (id == kEnd) break;
                std::vector<bool> which;
                if (id != kCrc || !c.defined(n, which) ||
                    !c.skip(4 * static_cast<std::uint64_t>(std::count(which.begin(), which.end(), true))))
                    return false;
                // Kept because the CRC list in kSubStreamsInfo leaves out digests already given
                // here.
                for (std::size_t i = 0; i < which.size(); ++i) s.folders[i].has_crc = which[i];
            }
        } else if (id == kSubStreamsInfo) {
            // One file per folder unless kNumUnpackStream says otherwise; the size and CRC
            // branches below depend on these counts, so the folders must have been read by now.
            s.unpack_streams.assign(s.folders.size(), 1);
            for (;;) {
                if (!c.number(id)) return false;
                if (id == kEnd) break;
                if (id == kNumUnpackStream) {
                    for (auto& k : s.unpack_streams)
                        if (!c.count(k)) return false;
                } else if (id == kSize) {
                    // The last size in a folder is not stored, as it is what remains of the
                    // folder's total: three files have two sizes, and one or none has no size at
                    // all.
                    for (auto k : s.unpack_streams)
                        for (std::uint64_t i = 1; i < k; ++i) {
                            std::uint64_t size = 0;
                            if (!c.number(size)) return false;
                        }
                } else if (id == kCrc) {
                    std::uint64_t unknown = 0;
                    // A folder with exactly one file and a known CRC is not listed again. Folders
                    // with 1 file (CRC known), 3 files and 0 files leave 0 + 3 + 0 = 3 digests to
                    // step over.
                    for (std::size_t i = 0; i < s.folders.size(); ++i)
                        if (s.unpack_streams[i] != 1 || !s.folders[i].has_crc) unknown += s.unpack_streams[i];
                    if (!c.digests(unknown)) return false;
                } else {
                    return false;
                }
            }
        } else {
            return false;
        }
    }
}

// The property byte encodes 2 or 3 times a power of two: 24 gives 2 << 23, or 16 MiB, and 25 gives
// 3 << 23, or 24 MiB. The widening matters at 39, where 3 << 30 no longer fits a signed 32-bit
// int. From 40 up it is the 4 GiB - 1 maximum.
std::uint64_t dictionary_of_lzma2(unsigned char p) {
    if (p >= 40) return 0xFFFFFFFFull;
    return static_cast<std::uint64_t>(2 | (p & 1)) << (p / 2 + 11);
}

// The memory a coder declares it needs; the methods not named need little by their formats.
std::uint64_t memory_of(const Coder& coder) {
    // LZMA and PPMd both have one byte of model parameters followed by a 32-bit dictionary or
    // memory size. Properties too short to hold it count as 0.
    const auto* p = reinterpret_cast<const unsigned char*>(coder.properties.data());
    const std::size_t n = coder.properties.size();
    switch (coder.id) {
        case kLzma: return n >= 5 ? le32(p + 1) : 0;
        case kLzma2: return n >= 1 ? dictionary_of_lzma2(p[0]) : 0;
        case kPpmd: return n >= 5 ? le32(p + 1) : 0;
        default: return 0;
    }
}

std::string utf16le_to_utf8(const unsigned char* p, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = p[2 * i] | (p[2 * i + 1] << 8);
        // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The test on units keeps the look-ahead inside the name; an unpaired
        // surrogate falls through and is written as three bytes, and read() passes the result
        // through utf8_or_replacement().
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = p[2 * i + 2] | (p[2 * i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Parallel lists with one element per file, in header order.
struct Files {
    std::vector<std::string> names;
    std::vector<bool> empty_stream;
    std::vector<bool> link;
};

bool read_files(Cursor& c, Files& files) {
    std::uint64_t n = 0;
    if (!c.count(n)) return false;
    files.names.assign(n, {});
    // An archive without a kEmptyStream property has data for every file, so false is the right
    // default.
    files.empty_stream.assign(n, false);
    files.link.assign(n, false);
    for (;;) {
        std::uint64_t type = 0, size = 0;
        const unsigned char* data = nullptr;
        if (!c.number(type)) return false;
        if (type == kEnd) return true;
        if (!c.number(size) || !c.take(size, data)) return false;
        // Each property gets a cursor limited to its own bytes. The outer cursor has already moved
        // past them, so an ignored type or unused trailing bytes do not upset the next property.
        Cursor p(data, static_cast<std::size_t>(size));
        if (type == kEmptyStream) {
            if (!p.bits(n, files.empty_stream)) return false;
        } else if (type == kName) {
            unsigned char external = 1;
            if (!p.byte(external) || external != 0) return false;
            for (auto& name : files.names) {
                const unsigned char* start = nullptr;
                std::size_t units = 0;
                // Names lie end to end, each closed by a zero unit. The break skips the increment,
                // so units leaves the terminator out, and an empty name gives 0.
                for (const unsigned char* u = nullptr;; ++units) {
                    if (!p.take(2, u)) return false;
                    if (!start) start = u;
                    if (u[0] == 0 && u[1] == 0) break;
                }
                name = utf16le_to_utf8(start, units);
            }
        } else if (type == kAttributes) {
            std::vector<bool> which;
            unsigned char external = 1;
            if (!p.defined(n, which) || !p.byte(external) || external != 0) return false;
            for (std::uint64_t i = 0; i < n; ++i) {
                const unsigned char* a = nullptr;
                // Undefined items take no bytes in the list, so they must be passed over before
                // the take.
                if (!which[i]) continue;
                if (!p.take(4, a)) return false;
                // The high half holds a POSIX mode when bit 15 says so.
                const std::uint32_t attributes = le32(a);
                // An attribute value of 0xA1FF8000 has bit 15 set and the mode 0120777 above it,
                // which is a symbolic link.
                files.link[i] = (attributes & 0x8000) && ((attributes >> 16) & 0170000) == 0120000;
            }
        }
        // Times, the empty-file and anti flags and padding say nothing of the data.
    }
}

// The header packed in the archive's first folder of `s`: LZMA, LZMA2 or stored.
Outcome decode_header(PositionedBytes& bytes, std::uint64_t base, const Streams& s, std::string& out) {
    if (s.folders.empty() || s.pack_sizes.empty()) return Outcome::Unreadable;
    const FolderShape& f = s.folders[0];
    // Tested before the count of coders, since encryption is usually paired with a compressor and
    // would otherwise be reported as Unreadable.
    for (const auto& coder : f.coders)
        if (coder.id == kAes) return Outcome::Encrypted;
    if (f.coders.size() != 1) return Outcome::Unreadable;
    const Coder& coder = f.coders[0];
    const std::uint64_t size = f.unpack_size(), packed = s.pack_sizes[0];
    const std::uint64_t at = base + kStartHeader + s.pack_pos;
    if (size > kMaxHeader) return Outcome::TooBig;
    // The first test ensures that the subtraction in the second cannot wrap.
    if (packed > bytes.size() || at > bytes.size() - packed) return Outcome::Unreadable;
    std::string input(static_cast<std::size_t>(packed), '\0');
    if (!read_exact(bytes, at, input.data(), input.size())) return Outcome::Unreadable;
    if (coder.id == kCopy) {
        out = input.substr(0, static_cast<std::size_t>(size));
        // Fewer packed bytes than the declared size make a short copy, which counts as damage;
        // surplus bytes are dropped.
        return out.size() == size ? Outcome::Read : Outcome::Unreadable;
    }
    if (coder.id != kLzma && coder.id != kLzma2) return Outcome::Unreadable;
    lzma_filter filters[2] = {{coder.id == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(coder.properties.data()),
                               coder.properties.size()) != LZMA_OK)
        return Outcome::Unreadable;
    // A distance reaches back only over data already produced: a dictionary as large as the
    // header decodes it, whatever the properties declare.
    auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
    opts->dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(size, LZMA_DICT_SIZE_MIN, opts->dict_size));
    lzma_stream z = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&z, filters);
    // liblzma allocated the options with malloc, as no allocator was given, and does not need them
    // once the decoder is set up. Freeing them here covers both outcomes of the init; opts must
    // not be used after this.
    std::free(filters[0].options);
    if (init != LZMA_OK) return Outcome::Unreadable;
    out.assign(static_cast<std::size_t>(size), '\0');
    z.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    z.avail_in = input.size();
    z.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    z.avail_out = out.size();
    lzma_ret r = LZMA_OK;
    while (z.avail_out > 0 && r == LZMA_OK) r = lzma_code(&z, LZMA_RUN);
    // Success is judged by a full output, not by LZMA_STREAM_END, because raw LZMA data in 7z
    // commonly has no end marker. Truncated input ends the loop with an error code and space left
    // over.
    const bool whole = z.avail_out == 0;
    lzma_end(&z);
    return whole ? Outcome::Read : Outcome::Unreadable;
}

// Where the archive begins: at the start, or within a self-extracting program where libarchive
// looks, at a signature whose start header's checksum holds.
std::optional<std::uint64_t> find_signature(PositionedBytes& bytes) {
    unsigned char head[kStartHeader];
    if (!read_exact(bytes, 0, head, sizeof head)) return std::nullopt;
    if (std::memcmp(head, kSignature, sizeof kSignature) == 0) return 0;
    // Just Windows and ELF programs are searched further. The ELF literal is split because the E
    // after \x7F would otherwise be read as another hex digit.
    if (!(head[0] == 'M' && head[1] == 'Z') &&
        std::memcmp(head,
                    "\x7F"
                    "ELF",
                    4) != 0)
        return std::nullopt;
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), kSfxTo + kStartHeader);
    // Also keeps end - kSfxFrom below from wrapping on a file shorter than the search area.
    if (end <= kSfxFrom + kStartHeader) return std::nullopt;
    std::string window(static_cast<std::size_t>(end - kSfxFrom), '\0');
    if (!read_exact(bytes, kSfxFrom, window.data(), window.size())) return std::nullopt;
    const auto* w = reinterpret_cast<const unsigned char*>(window.data());
    // Every byte position is tried and the first match wins. The checksum rules out a program that
    // merely contains the six signature bytes, for example to recognise archives.
    for (std::size_t i = 0; i + kStartHeader <= window.size(); ++i)
        if (std::memcmp(w + i, kSignature, sizeof kSignature) == 0 && crc32(0L, w + i + 12, 20) == le32(w + i + 8))
            return kSfxFrom + i;
    return std::nullopt;
}

}  // namespace

Outcome SevenZipIndex::read(PositionedBytes& bytes, const ArchiveLimits& limits, SevenZipIndex& out) {
    const std::optional<std::uint64_t> base = find_signature(bytes);
    if (!base) return Outcome::NotSevenZip;
    unsigned char start[kStartHeader];
    // For a signature at offset 0 find_signature() compared just the six bytes, so a damaged start
    // header is caught here and reported as Unreadable, not as NotSevenZip.
    if (!read_exact(bytes, *base, start, sizeof start) || crc32(0L, start + 12, 20) != le32(start + 8))
        return Outcome::Unreadable;
    const std::uint64_t offset = le64(start + 12), claimed = le64(start + 20);
    // Earlier returns leave out as it was, and later failures can leave it partly filled, so its
    // content counts only with Outcome::Read.
    out = {};
    if (claimed == 0) return Outcome::Read;  // an empty archive
    const std::uint64_t at = *base + kStartHeader + offset;
    // An offset so large that the sum above wrapped round is refused by the first test; the second
    // makes sure that at least one header byte exists.
    if (offset > bytes.size() || at >= bytes.size()) return Outcome::Unreadable;
    // A size claimed past the file's end is read as far as the file goes, as libarchive does.
    const std::uint64_t size = std::min(claimed, bytes.size() - at);
    if (size > kMaxHeader) return Outcome::TooBig;
    std::string header(static_cast<std::size_t>(size), '\0');
    if (!read_exact(bytes, at, header.data(), header.size())) return Outcome::Unreadable;

    Streams main;
    Files files;
    for (int encoded = 0;; ++encoded) {
        Cursor c(reinterpret_cast<const unsigned char*>(header.data()), header.size());
        std::uint64_t id = 0;
        if (!c.number(id)) return Outcome::Unreadable;
        if (id == kEncodedHeader) {
            Streams packed;
            // Four packed layers are undone and a fifth is refused, so headers nested in headers
            // cannot keep the loop going.
            if (encoded == 4 || !read_streams(c, packed)) return Outcome::Unreadable;
            std::string decoded;
            if (const Outcome o = decode_header(bytes, *base, packed, decoded); o != Outcome::Read) return o;
            // The cursor still points into the old header, so the loop has to start over with a
            // new one.
            header = std::move(decoded);
            continue;
        }
        if (id != kHeader) return Outcome::Unreadable;
        for (bool done = false; !done;) {
            if (!c.number(id)) return Outcome::Unreadable;
            switch (id) {
                case kEnd: done = true; break;
                case kArchiveProperties:
                    for (std::uint64_t type = 1, n = 0; type != kEnd;)
                        if (!c.number(type) || (type != kEnd && (!c.number(n) || !c.skip(n))))
                            return Outcome::Unreadable;
                    break;
                case kAdditionalStreams: {
                    // Parsed into a throwaway object just to move the cursor to the next section.
                    Streams ignored;
                    if (!read_streams(c, ignored)) return Outcome::Unreadable;
                    break;
                }
                case kMainStreams:
                    if (!read_streams(c, main)) return Outcome::Unreadable;
                    break;
                case kFilesInfo:
                    if (!read_files(c, files)) return Outcome::Unreadable;
                    break;
                default: return Outcome::Unreadable;
            }
        }
        break;
    }

    for (const auto& f : main.folders) {
        Folder folder;
        for (const auto& coder : f.coders) {
            // The coders of a folder run together, so their needs add up. A single method outside
            // the list makes known_methods false for the whole folder.
            folder.memory += memory_of(coder);
            folder.known_methods = folder.known_methods && libarchive_decodes(coder.id);
        }
        out.folders.push_back(folder);
    }
    if (main.unpack_streams.empty()) main.unpack_streams.assign(main.folders.size(), 1);
    std::size_t folder = 0;
    std::uint64_t used = 0;
    bool links = false;
    for (std::size_t i = 0; i < files.names.size(); ++i) {
        Entry e;
        e.name = utf8_or_replacement(files.names[i]);
        if (!files.empty_stream[i]) {
            // A loop, since folders may hold no files. With counts {2, 0, 1} and files a, b, a
            // directory and c, a and b get folder 0, the directory none, and c passes folder 1 to
            // land in folder 2.
            while (folder < main.unpack_streams.size() && used == main.unpack_streams[folder]) {
                ++folder;
                used = 0;
            }
            // More files with data than streams to hold them: the lists contradict each other.
            if (folder == main.unpack_streams.size()) return Outcome::Unreadable;
            e.folder = static_cast<std::int64_t>(folder);
            ++used;
            // A link without data has no folder to decode and so does not count.
            links = links || files.link[i];
        }
        out.entries.push_back(std::move(e));
    }
    // libarchive decodes a link's folder as it lists the link, even when it is opened afresh to
    // pass a folder unread: with links about, no folder may be past the cap.
    for (const auto& f : out.folders)
        if (links && f.memory > limits.decoder_memory) return Outcome::TooBig;
    return Outcome::Read;
}

}  // namespace qm::archive

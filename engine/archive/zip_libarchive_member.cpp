// A ZIP member in a method that only libarchive decodes (PPMd), read through it as a ZIP of one
// member: a local header written anew with the central directory's sizes and CRC (so no data
// descriptor is needed), then the member's data straight from the archive. libarchive checks
// the CRC at the end; the size is checked here.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "engine/archive/zip_reader.h"
#include "platform/file_copy.h"

namespace qm::archive {

namespace {

constexpr std::size_t kBlock = 65536;

// Writes the low byte first whatever the host's byte order, as ZIP requires; put32 and put64 build
// on it by writing their low half first.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

// If either size reaches 0xFFFFFFFF, both go into a ZIP64 extra field and the 32-bit fields hold
// that value as the marker.
std::string local_header(const ZipMemberInfo& m) {
    const bool zip64 = m.compressed_size >= 0xFFFFFFFFu || m.file_size >= 0xFFFFFFFFu;
    std::string h = "PK\x03\x04";
    put16(h, zip64 ? 45 : 63);
    // Bit 3 announces a data descriptor after the data. It must be cleared, since the sizes and
    // CRC are in this header and supply ends the input right after the compressed data.
    put16(h, m.flags & ~0x08u);
    put16(h, m.method);
    put32(h, 0);  // time and date: the central directory's are the member's
    put32(h, m.crc);
    put32(h, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.compressed_size));
    put32(h, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m.file_size));
    put16(h, 1);
    // The extra field takes 20 bytes: 2 for the id, 2 for the length and 8 for each size. The
    // uncompressed size comes first, as ZIP64 orders them.
    put16(h, zip64 ? 20 : 0);
    h += 'm';
    if (zip64) {
        put16(h, 1);
        put16(h, 16);
        put64(h, m.file_size);
        put64(h, m.compressed_size);
    }
    return h;
}

// libarchive pulls its input: read calls archive_read_data, which calls supply whenever it needs
// more bytes. libarchive keeps this object's address as callback data, so the object must stay in
// place while a_ lives.
class LibarchiveMember final : public ByteStream {
public:
    LibarchiveMember(platform::InputFile& file, const ZipMemberInfo& m, std::uint64_t data_start)
        : file_(file), header_(local_header(m)), pos_(data_start), left_(m.compressed_size), expected_(m.file_size) {}
    ~LibarchiveMember() override {
        if (a_) archive_read_free(a_);
    }
    LibarchiveMember(const LibarchiveMember&) = delete;
    LibarchiveMember& operator=(const LibarchiveMember&) = delete;

    // Must succeed before read is called. The streamable reader works from local headers front to
    // back, which suits an input that has no central directory. On failure the destructor releases
    // a_.
    bool start() {
        if (!(a_ = archive_read_new())) return false;
        archive_read_support_format_zip_streamable(a_);
        archive_read_set_callback_data(a_, this);
        archive_read_set_read_callback(a_, [](struct ::archive*, void* self, const void** buf) -> la_ssize_t {
            return static_cast<LibarchiveMember*>(self)->supply(buf);
        });
        archive_entry* e = nullptr;
        if (archive_read_open1(a_) != ARCHIVE_OK) return false;
        const int rc = archive_read_next_header(a_, &e);
        return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
    }

    long long read(char* buf, std::size_t n) override {
        if (failed_) return -1;
        const la_ssize_t got = archive_read_data(a_, buf, n);
        if (got < 0) return fail();
        produced_ += static_cast<std::uint64_t>(got);
        // Too many bytes fail at once, too few when the end comes: with 100 expected, 60 bytes
        // followed by 0 is a failure. A call with n of 0 also gets 0, so it is not taken for the
        // end.
        if (produced_ > expected_ || (got == 0 && n > 0 && produced_ != expected_)) return fail();
        return static_cast<long long>(got);
    }

private:
    long long fail() {
        failed_ = true;
        return -1;
    }
    // Gives the header on the first call, then blocks of the member's data, then 0 for the end of
    // input. Counting left_ down keeps the next member's bytes from libarchive. The buffers are
    // members because libarchive still uses them after this returns.
    la_ssize_t supply(const void** buf) {
        if (!header_sent_) {
            header_sent_ = true;
            *buf = header_.data();
            return static_cast<la_ssize_t>(header_.size());
        }
        if (left_ == 0) return 0;
        const long long got =
            platform::read_at(file_, pos_, block_, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, left_)));
        // The file ending while left_ is above zero is an error too, not a normal end of input.
        if (got <= 0) return ARCHIVE_FATAL;
        pos_ += static_cast<std::uint64_t>(got);
        left_ -= static_cast<std::uint64_t>(got);
        *buf = block_;
        return static_cast<la_ssize_t>(got);
    }

    platform::InputFile& file_;
    std::string header_;
    bool header_sent_ = false;
    std::uint64_t pos_, left_, expected_;
    std::uint64_t produced_ = 0;
    bool failed_ = false;
    struct ::archive* a_ = nullptr;
    char block_[kBlock];
};

}  // namespace

std::unique_ptr<ByteStream> open_zip_member_through_libarchive(platform::InputFile& file, const ZipMemberInfo& member,
                                                               std::uint64_t data_start) {
    auto stream = std::make_unique<LibarchiveMember>(file, member, data_start);
    if (!stream->start()) return nullptr;
    return stream;
}

}  // namespace qm::archive

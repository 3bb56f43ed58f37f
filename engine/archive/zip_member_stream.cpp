/*
 * Opens one ZIP member and decompresses it piece by piece as it is read. open_zip_member checks
 * the local header and the space the data may take, then sends PPMd to libarchive and gives the
 * other supported methods a Decoder inside a ZipMemberStream. On read, the stream refills its
 * input block once it is used up, has the decoder turn input into output, and keeps the running
 * size and CRC. Decoders work only on the memory passed to them; file position, the end of the
 * member and the final checks are the stream's business.
 */
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "engine/archive/little_endian.h"
#include "engine/archive/zip_reader.h"
#include "platform/file_copy.h"

namespace qm::archive {

namespace {

constexpr std::uint32_t kSigLocal = 0x04034b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kInputBlock = 65536;

// One decompression step: consume from `in`, produce into `out`. Returns false on bad data;
// sets `ended` when the format marks its end.
class Decoder {
public:
    virtual ~Decoder() = default;
    // On entry out_len is the room in out, on return the number of bytes produced; in and in_len
    // are moved past what was consumed. A step may succeed and produce nothing, for instance when
    // it needs more input.
    virtual bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool& ended) = 0;
};

class StoredDecoder final : public Decoder {
public:
    // Stored data has no end mark, so `ended` is left alone and the stream finishes when the input
    // runs out.
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool&) override {
        std::size_t k = std::min(in_len, out_len);
        std::memcpy(out, in, k);
        in += k;
        in_len -= k;
        out_len = k;
        return true;
    }
};

class DeflateDecoder final : public Decoder {
public:
    // Negative window bits select raw deflate: ZIP stores the data without zlib's header and
    // checksum.
    DeflateDecoder() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~DeflateDecoder() override {
        if (ok_) inflateEnd(&z_);
    }
    bool ok() const { return ok_; }
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool& ended) override {
        z_.next_in = const_cast<Bytef*>(in);
        // zlib counts in uInt, so larger lengths are cut to 1 GiB before the cast. What was not
        // offered stays in in_len for a later step, and the amounts used are measured against the
        // cut values.
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_len, 1u << 30));
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_len, 1u << 30));
        uInt before_in = z_.avail_in, before_out = z_.avail_out;
        int r = inflate(&z_, Z_NO_FLUSH);
        in += before_in - z_.avail_in;
        in_len -= before_in - z_.avail_in;
        out_len = before_out - z_.avail_out;
        if (r == Z_STREAM_END) ended = true;
        // Z_BUF_ERROR only says that no progress was possible with these buffers. Whether that is
        // the end or a failure is decided in ZipMemberStream::read, which knows if more input
        // exists.
        return r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

class Bzip2Decoder final : public Decoder {
public:
    Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override {
        if (ok_) BZ2_bzDecompressEnd(&s_);
    }
    bool ok() const { return ok_; }
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool& ended) override {
        s_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        // The same cut as for deflate, since bzip2 counts in unsigned int.
        s_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_len, 1u << 30));
        s_.next_out = out;
        s_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_len, 1u << 30));
        unsigned before_in = s_.avail_in, before_out = s_.avail_out;
        int r = BZ2_bzDecompress(&s_);
        in += before_in - s_.avail_in;
        in_len -= before_in - s_.avail_in;
        out_len = before_out - s_.avail_out;
        if (r == BZ_STREAM_END) ended = true;
        return r == BZ_OK || r == BZ_STREAM_END;
    }

private:
    bz_stream s_{};
    bool ok_ = false;
};

// LZMA1 in ZIP: a 4-byte header (version, properties length) and the 5 properties bytes come
// first. The dictionary is never made larger than the member needs: a distance can only reach
// back over data already produced, which is at most the member's size. The declared size is
// the archive's word, so the dictionary is also capped at kMaxLzmaDict: a member that really
// needs more (beyond what common encoders use) fails its read instead of taking the memory.
class LzmaDecoder final : public Decoder {
public:
    explicit LzmaDecoder(std::uint64_t file_size) : file_size_(file_size) {}
    ~LzmaDecoder() override {
        if (started_) lzma_end(&s_);
    }
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool& ended) override {
        if (!started_) {
            // The 9 header bytes may arrive over several steps: if the first brings 6, the next
            // adds 3. Until they are complete the step reports no output; afterwards the rest of
            // the same input goes on to the decoder below.
            std::size_t k = std::min(in_len, sizeof header_ - header_len_);
            std::memcpy(header_ + header_len_, in, k);
            header_len_ += k;
            in += k;
            in_len -= k;
            if (header_len_ < sizeof header_) {
                out_len = 0;
                return true;
            }
            // The properties length must be 5, because start decodes exactly the five bytes after
            // it.
            if (le16(header_ + 2) != 5 || !start()) return false;
        }
        s_.next_in = in;
        s_.avail_in = in_len;
        s_.next_out = reinterpret_cast<std::uint8_t*>(out);
        s_.avail_out = out_len;
        lzma_ret r = lzma_code(&s_, LZMA_RUN);
        std::size_t used = in_len - s_.avail_in;
        in += used;
        in_len -= used;
        out_len -= s_.avail_out;
        if (r == LZMA_STREAM_END) ended = true;
        return r == LZMA_OK || r == LZMA_STREAM_END || r == LZMA_BUF_ERROR;
    }

private:
    bool start() {
        // liblzma reads the filter chain up to the entry with LZMA_VLI_UNKNOWN, so that terminator
        // is required.
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, header_ + 4, 5) != LZMA_OK) return false;
        auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
        constexpr std::uint64_t kMaxLzmaDict = 64ull << 20;
        // A declared dictionary of 16 MiB for a member of 1,000,000 bytes is cut to 1,000,000; a
        // member of 100 bytes gets the library's minimum, and one of 1 GiB at most 64 MiB. The
        // dictionary is only ever lowered, never raised.
        std::uint64_t need = std::clamp<std::uint64_t>(file_size_, LZMA_DICT_SIZE_MIN, kMaxLzmaDict);
        if (opts->dict_size > need) opts->dict_size = static_cast<std::uint32_t>(need);
        lzma_ret r = lzma_raw_decoder(&s_, filters);
        // lzma_properties_decode allocated the options with malloc, as no allocator was passed,
        // and they are no longer needed once the decoder is set up.
        free(filters[0].options);
        // The flag both ends the collecting of header bytes and tells the destructor that there is
        // a decoder to release.
        started_ = r == LZMA_OK;
        return started_;
    }

    std::uint64_t file_size_;
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool started_ = false;
    unsigned char header_[9] = {};
    std::size_t header_len_ = 0;
};

// Frames asking for a window beyond the library's default limit are refused by it.
class ZstdDecoder final : public Decoder {
public:
    ZstdDecoder() : d_(ZSTD_createDStream()) {}
    // ZSTD_freeDStream accepts null, so a failed creation needs no check here.
    ~ZstdDecoder() override { ZSTD_freeDStream(d_); }
    bool ok() const { return d_ != nullptr; }
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool&) override {
        ZSTD_inBuffer ib{in, in_len, 0};
        ZSTD_outBuffer ob{out, out_len, 0};
        // A result of 0 means that a frame is complete. It is not reported as the end, so further
        // frames in the same member are decoded too, and the stream finishes when the input runs
        // out.
        std::size_t r = ZSTD_decompressStream(d_, &ob, &ib);
        in += ib.pos;
        in_len -= ib.pos;
        out_len = ob.pos;
        return !ZSTD_isError(r);
    }

private:
    ZSTD_DStream* d_;
};

// xz, as ZIP holds it (method 95): one whole stream. The block headers name the dictionary;
// the library refuses one beyond the limit before taking its memory.
class XzDecoder final : public Decoder {
public:
    XzDecoder(std::uint64_t memory, std::optional<SkipReason>* why) : why_(why) {
        // Without the flag for concatenated streams, decoding ends after the first xz stream. The
        // memory limit is checked while decoding, not here.
        ok_ = lzma_stream_decoder(&s_, memory, 0) == LZMA_OK;
    }
    ~XzDecoder() override { lzma_end(&s_); }
    bool ok() const { return ok_; }
    bool step(const unsigned char*& in, std::size_t& in_len, char* out, std::size_t& out_len, bool& ended) override {
        s_.next_in = in;
        s_.avail_in = in_len;
        s_.next_out = reinterpret_cast<std::uint8_t*>(out);
        s_.avail_out = out_len;
        const lzma_ret r = lzma_code(&s_, LZMA_RUN);
        in += in_len - s_.avail_in;
        in_len = s_.avail_in;
        out_len -= s_.avail_out;
        if (r == LZMA_STREAM_END) ended = true;
        // The limit shows only once a block header has been read, so the reason is written during
        // a read, after open_zip_member has returned. That is why the caller's `why` must outlive
        // the stream.
        if (r == LZMA_MEMLIMIT_ERROR && why_) *why_ = SkipReason::kTooMuchMemory;
        return r == LZMA_OK || r == LZMA_STREAM_END || r == LZMA_BUF_ERROR;
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    std::optional<SkipReason>* why_;
    bool ok_ = false;
};

// Returns null for a method without a case here and when a library's set-up fails. LZMA is the
// exception: its set-up waits for the header bytes, so a failure there appears on reading.
std::unique_ptr<Decoder> make_decoder(std::uint16_t method, std::uint64_t file_size, const ArchiveLimits& limits,
                                      std::optional<SkipReason>* why) {
    switch (method) {
        case 0: return std::make_unique<StoredDecoder>();
        case 8: {
            auto d = std::make_unique<DeflateDecoder>();
            return d->ok() ? std::move(d) : nullptr;
        }
        case 12: {
            auto d = std::make_unique<Bzip2Decoder>();
            return d->ok() ? std::move(d) : nullptr;
        }
        case 14: return std::make_unique<LzmaDecoder>(file_size);
        case 93: {
            auto d = std::make_unique<ZstdDecoder>();
            return d->ok() ? std::move(d) : nullptr;
        }
        case 95: {
            auto d = std::make_unique<XzDecoder>(limits.decoder_memory, why);
            return d->ok() ? std::move(d) : nullptr;
        }
        default: return nullptr;
    }
}

constexpr std::uint16_t kPpmd = 98;

// PPMd's first two bytes: the model order, its memory in MiB less one, and how it restarts.
std::uint64_t ppmd_memory(platform::InputFile& file, std::uint64_t data_start) {
    unsigned char h[2];
    if (platform::read_at(file, data_start, reinterpret_cast<char*>(h), sizeof h) != 2) return 0;
    // The low 4 bits are the order, the next 8 the memory and the top 4 the restart method. For
    // 0x10F7 the middle bits are 0x0F, so the model takes 15 + 1 = 16 MiB. A readable header gives
    // at least 1 MiB; 0 means the two bytes could not be read.
    return ((static_cast<std::uint64_t>(le16(h)) >> 4 & 0xFF) + 1) << 20;
}

// Once a read has failed, later reads fail as well; once the end has been reached and checked,
// later reads return 0.
class ZipMemberStream final : public ByteStream {
public:
    ZipMemberStream(platform::InputFile& file, const ZipMemberInfo& m, std::uint64_t data_start,
                    std::unique_ptr<Decoder> decoder)
        : file_(file),
          pos_(data_start),
          left_(m.compressed_size),
          expected_(m.file_size),
          want_crc_(m.crc),
          decoder_(std::move(decoder)) {}

    long long read(char* buf, std::size_t n) override {
        if (failed_) return -1;
        if (finished_ || n == 0) return 0;
        // Never produce more than one byte beyond the declared size: that byte proves it wrong.
        std::uint64_t room = expected_ - produced_;
        // With 10 bytes expected and 10 produced, room is 1: the next step either finds the end or
        // yields an eleventh byte, which fails the size check. The subtraction cannot wrap,
        // because a larger produced_ has already failed the stream.
        if (room < UINT64_MAX) ++room;
        if (n > room) n = static_cast<std::size_t>(room);
        std::size_t got = 0;
        // To the caller 0 means the end, so steps that only consume input, such as those taking in
        // format headers, are repeated until bytes come out or the member is finished.
        while (got == 0) {
            if (in_len_ == 0 && left_ > 0 && !refill()) return fail();
            // The decoder is still called when no input is left, since it may hold output that did
            // not fit into the buffer before.
            bool input_done = in_len_ == 0 && left_ == 0;
            std::size_t out_len = n;
            bool ended = false;
            std::size_t in_before = in_len_;
            if (!decoder_->step(in_, in_len_, buf, out_len, ended)) return fail();
            got = out_len;
            // There are three ways to finish: the format marks its end, nothing comes out with no
            // input left, or nothing is consumed or produced while the file has no more to give.
            // Whether the end came too early is settled by the size and CRC checks below.
            if (ended || (got == 0 && input_done) || (got == 0 && in_len_ == in_before && left_ == 0)) {
                finished_ = true;
                break;
            }
            // Neither side moved although input is waiting; another round would repeat the same
            // step forever.
            if (got == 0 && in_len_ == in_before && in_len_ > 0) return fail();  // no progress
        }
        produced_ += got;
        if (produced_ > expected_) return fail();
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(got));
        // This runs before the last bytes are handed over, but earlier reads have already returned
        // theirs, so a caller knows the data is right only after reading to the end. For a stored
        // member of 10 bytes, the first read may return 10 and the check comes with the next one,
        // which finds the end.
        if (finished_ && (produced_ != expected_ || crc_ != want_crc_)) return fail();
        if (got == 0 && !finished_) return fail();
        return static_cast<long long>(got);
    }

private:
    long long fail() {
        failed_ = true;
        return -1;
    }
    // Overwrites input_, so it may run only when in_len_ is 0. It asks for no more than left_,
    // which keeps the bytes after the member from the decoder.
    bool refill() {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, left_));
        long long r = platform::read_at(file_, pos_, reinterpret_cast<char*>(input_), want);
        if (r <= 0) return false;
        pos_ += static_cast<std::uint64_t>(r);
        left_ -= static_cast<std::uint64_t>(r);
        in_ = input_;
        in_len_ = static_cast<std::size_t>(r);
        return true;
    }

    platform::InputFile& file_;
    std::uint64_t pos_;
    std::uint64_t left_;
    std::uint64_t expected_;
    std::uint32_t want_crc_;
    std::unique_ptr<Decoder> decoder_;
    unsigned char input_[kInputBlock];
    // Points into this object's own input_, so the stream must stay where it was built.
    const unsigned char* in_ = input_;
    std::size_t in_len_ = 0;
    std::uint64_t produced_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<ByteStream> open_zip_member(platform::InputFile& file, const ZipMemberInfo& m,
                                            const ArchiveLimits& limits, std::optional<SkipReason>* why) {
    // An encrypted member is refused without a reason being set in `why`.
    if (m.encrypted()) return nullptr;
    auto unsupported = [&]() -> std::unique_ptr<ByteStream> {
        if (why) *why = SkipReason::kUnsupportedMethod;
        return nullptr;
    };
    // Data patched against another file (flag 5) needs that file.
    if (m.flags & 0x20) return unsupported();
    // Only the signature and the two lengths are used from the local header; sizes, CRC and method
    // come from the central directory.
    unsigned char h[kLocalSize];
    if (platform::read_at(file, m.header_offset, reinterpret_cast<char*>(h), sizeof h) !=
            static_cast<long long>(sizeof h) ||
        le32(h) != kSigLocal)
        return nullptr;
    // The local name and extra field may differ in length from the central directory's, so the
    // data's start has to be taken from here. A header at 1000 with a name of 8 and an extra of 28
    // bytes gives 1000 + 30 + 8 + 28 = 1066.
    std::uint64_t data_start = m.header_offset + kLocalSize + le16(h + 26) + le16(h + 28);
    // With data_start 1066 and data_limit 1500, at most 434 compressed bytes fit. The first
    // comparison must come first, or the subtraction would wrap. A repeated record fails here,
    // because for_each set its limit to the header's own offset.
    if (data_start > m.data_limit || m.data_limit - data_start < m.compressed_size) return nullptr;
    if (m.method == kPpmd) {
        // The limit is applied before the hand-over, as open_zip_member_through_libarchive is not
        // given the limits.
        if (ppmd_memory(file, data_start) > limits.decoder_memory) {
            if (why) *why = SkipReason::kTooMuchMemory;
            return nullptr;
        }
        return open_zip_member_through_libarchive(file, m, data_start);
    }
    // Must name the same methods as the cases of make_decoder. Testing them first means that a
    // null decoder below stands for a failed set-up and is not reported as an unsupported method.
    static constexpr std::uint16_t kOwn[] = {0, 8, 12, 14, 93, 95};
    if (std::find(std::begin(kOwn), std::end(kOwn), m.method) == std::end(kOwn)) return unsupported();
    auto decoder = make_decoder(m.method, m.file_size, limits, why);
    if (!decoder) return nullptr;
    return std::make_unique<ZipMemberStream>(file, m, data_start, std::move(decoder));
}

}  // namespace qm::archive

#include "engine/archive/tar_input.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/archive/stated_size.h"
#include "platform/file_copy.h"

namespace qm::archive {

bool read_exact(PositionedBytes& bytes, std::uint64_t offset, void* buf, std::size_t n) {
    auto* out = static_cast<char*>(buf);
    while (n > 0) {
        const long long got = bytes.read_at(offset, out, n);
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

namespace {

// The size of input_, and so the most that fill() may be asked to have ready.
constexpr std::size_t kInputBlock = 65536;

}  // namespace

// One decompressor. step() consumes from `in` and produces up to `out_len` bytes; `last` says
// that no input follows what is given.
class TarInput::Decoder {
public:
    // More covers a step without any progress too; read() works out whether further input can
    // help. TooBig is kept apart from Damage because it alone produces a refusal text.
    enum class Step { More, End, Damage, TooBig };
    virtual ~Decoder() = default;
    virtual bool ok() const = 0;
    // On return `in` and `in_len` describe the input not yet taken, and `out_len`, the room on
    // entry, has become the number of bytes produced.
    virtual Step step(const unsigned char*& in, std::size_t& in_len, bool last, char* out, std::size_t& out_len) = 0;
    // For formats whose streams may simply follow one another (gzip, bzip2): the bytes a further
    // stream begins with, and a restart for it. Others end at their first end.
    virtual std::string_view next_magic() const { return {}; }
    virtual bool restart() { return false; }
};

namespace {

using Step = TarInput::Decoder::Step;

// Memory: a 32 KiB window by the format.
class GzipDecoder final : public TarInput::Decoder {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper.
    GzipDecoder() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
    ~GzipDecoder() override {
        if (ok_) inflateEnd(&z_);
    }
    bool ok() const override { return ok_; }
    Step step(const unsigned char*& in, std::size_t& in_len, bool, char* out, std::size_t& out_len) override {
        z_.next_in = const_cast<Bytef*>(in);
        // zlib counts in uInt, so a longer span is cut to 1 GiB for one call. What was used is
        // measured against the cut value: 100 bytes offered and 40 left over move `in` by 60.
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_len, 1u << 30));
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_len, 1u << 30));
        const uInt before_in = z_.avail_in, before_out = z_.avail_out;
        const int r = inflate(&z_, Z_NO_FLUSH);
        in += before_in - z_.avail_in;
        in_len -= before_in - z_.avail_in;
        out_len = before_out - z_.avail_out;
        if (r == Z_STREAM_END) return Step::End;
        // Z_BUF_ERROR only means that this call could make no progress, which more input may cure,
        // so it is not damage.
        return r == Z_OK || r == Z_BUF_ERROR ? Step::More : Step::Damage;
    }
    std::string_view next_magic() const override { return "\x1f\x8b"; }
    // Resets the state without giving up the memory already allocated.
    bool restart() override { return inflateReset(&z_) == Z_OK; }

private:
    z_stream z_{};
    bool ok_ = false;
};

// Memory: at most about 3.6 MB for the largest block size the format has.
class Bzip2Decoder final : public TarInput::Decoder {
public:
    Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override {
        if (ok_) BZ2_bzDecompressEnd(&s_);
    }
    bool ok() const override { return ok_; }
    Step step(const unsigned char*& in, std::size_t& in_len, bool, char* out, std::size_t& out_len) override {
        s_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        s_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_len, 1u << 30));
        s_.next_out = out;
        s_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_len, 1u << 30));
        const unsigned before_in = s_.avail_in, before_out = s_.avail_out;
        const int r = BZ2_bzDecompress(&s_);
        in += before_in - s_.avail_in;
        in_len -= before_in - s_.avail_in;
        out_len = before_out - s_.avail_out;
        if (r == BZ_STREAM_END) return Step::End;
        return r == BZ_OK ? Step::More : Step::Damage;
    }
    std::string_view next_magic() const override { return "BZh"; }
    bool restart() override {
        // The bzip2 library has no reset call, so the state is torn down and built anew. ok_
        // follows the new result, which keeps the destructor from ending a state that failed to
        // initialise.
        BZ2_bzDecompressEnd(&s_);
        s_ = {};
        ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
        return ok_;
    }

private:
    bz_stream s_{};
    bool ok_ = false;
};

// Each block header names its dictionary; the library refuses a block beyond the limit before
// taking its memory. Streams that follow one another are read on by the library itself.
class XzDecoder final : public TarInput::Decoder {
public:
    explicit XzDecoder(std::uint64_t memory) { ok_ = lzma_stream_decoder(&s_, memory, LZMA_CONCATENATED) == LZMA_OK; }
    // Needs no test of ok_: lzma_end accepts a stream that was merely set to LZMA_STREAM_INIT.
    ~XzDecoder() override { lzma_end(&s_); }
    bool ok() const override { return ok_; }
    Step step(const unsigned char*& in, std::size_t& in_len, bool last, char* out, std::size_t& out_len) override {
        s_.next_in = in;
        s_.avail_in = in_len;
        s_.next_out = reinterpret_cast<std::uint8_t*>(out);
        s_.avail_out = out_len;
        // With LZMA_CONCATENATED the library cannot know that no further stream follows until it
        // is given LZMA_FINISH; without it LZMA_STREAM_END would never come.
        const lzma_ret r = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
        in += in_len - s_.avail_in;
        in_len = s_.avail_in;
        out_len -= s_.avail_out;
        switch (r) {
            case LZMA_STREAM_END: return Step::End;
            case LZMA_OK:
            case LZMA_BUF_ERROR: return Step::More;
            case LZMA_MEMLIMIT_ERROR: return Step::TooBig;
            default: return Step::Damage;
        }
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ok_ = false;
};

// Each frame header names its window; the library refuses one beyond the limit set here.
// Frames that follow one another are read on by the library itself.
class ZstdDecoder final : public TarInput::Decoder {
public:
    explicit ZstdDecoder(std::uint64_t memory) : d_(ZSTD_createDCtx()) {
        // Finds the largest power of two within the memory limit, since the library takes the
        // window limit as a logarithm. For 128 MiB the loop stops at 27, because 2^28 is already
        // too much; a limit under 2 KiB leaves it at 10.
        int log = 10;  // the smallest window the format has
        while (log < 31 && (std::uint64_t{1} << (log + 1)) <= memory) ++log;
        ok_ = d_ && !ZSTD_isError(ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, log));
    }
    ~ZstdDecoder() override { ZSTD_freeDCtx(d_); }
    bool ok() const override { return ok_; }
    Step step(const unsigned char*& in, std::size_t& in_len, bool last, char* out, std::size_t& out_len) override {
        // After a complete frame the library asks for the next one's header; with no input left
        // the stream has simply ended.
        if (last && in_len == 0 && between_frames_) {
            out_len = 0;
            return Step::End;
        }
        ZSTD_inBuffer ib{in, in_len, 0};
        ZSTD_outBuffer ob{out, out_len, 0};
        const std::size_t r = ZSTD_decompressStream(d_, &ob, &ib);
        in += ib.pos;
        in_len -= ib.pos;
        const bool full = ob.pos == out_len;
        out_len = ob.pos;
        if (ZSTD_isError(r))
            return ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge ? Step::TooBig : Step::Damage;
        between_frames_ = r == 0 && !full;
        // The end: all input taken, no output held back, and the last frame complete.
        if (last && in_len == 0 && !full && r == 0) return Step::End;
        return Step::More;
    }

private:
    ZSTD_DCtx* d_;
    bool ok_ = false;
    bool between_frames_ = false;
};

}  // namespace

namespace {

// Lets a file on disk go through the same PositionedBytes calls as a member held aside. It keeps a
// reference, so the file must outlive it.
class FileBytes final : public PositionedBytes {
public:
    explicit FileBytes(platform::InputFile& f) : f_(f) {}
    long long read_at(std::uint64_t offset, char* buf, std::size_t n) override {
        return platform::read_at(f_, offset, buf, n);
    }
    std::uint64_t size() const override { return f_.size(); }

private:
    platform::InputFile& f_;
};

}  // namespace

// own_file_ is declared before file_ and so is initialised first; file_ may therefore take its
// pointer here.
TarInput::TarInput(platform::InputFile& file, const ArchiveLimits& limits, const StopFlag* stop)
    : own_file_(std::make_unique<FileBytes>(file)), file_(own_file_.get()), limits_(limits), stop_(stop) {}

TarInput::TarInput(PositionedBytes& bytes, const ArchiveLimits& limits, const StopFlag* stop)
    : file_(&bytes), limits_(limits), stop_(stop) {}

TarInput::TarInput(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop)
    : stream_(&stream), limits_(limits), stop_(stop) {}

// File reads need pos_ to find their place, whereas a stream keeps its own and pos_ merely counts
// along.
long long TarInput::raw_read(char* buf, std::size_t n) {
    const long long got = file_ ? file_->read_at(pos_, buf, n) : stream_->read(buf, n);
    if (got > 0) pos_ += static_cast<std::uint64_t>(got);
    return got;
}

// Defined here because destroying decoder_ needs the complete Decoder type, which the header only
// declares.
TarInput::~TarInput() = default;

bool TarInput::start() {
    started_ = true;
    input_.reset(new unsigned char[kInputBlock]);
    // Enough for every magic, and for the time in a gzip header.
    unsigned char head[10] = {};
    std::string_view magic;
    if (file_) {
        const long long got = file_->read_at(0, reinterpret_cast<char*>(head), sizeof head);
        if (got < 0) return false;
        magic = std::string_view(reinterpret_cast<const char*>(head), static_cast<std::size_t>(got));
    } else {
        // A stream cannot be read twice: its first bytes wait in the input buffer.
        if (!fill(sizeof head)) return false;
        magic = std::string_view(reinterpret_cast<const char*>(input_.get()), std::min(in_len_, sizeof head));
    }
    if (magic.starts_with("\x1f\x8b")) {
        decoder_ = std::make_unique<GzipDecoder>();
        compression_ = Compression::Gzip;
        if (magic.size() >= 8)
            for (int i = 0; i < 4; ++i)
                gzip_time_ |= static_cast<std::uint32_t>(static_cast<unsigned char>(magic[4 + i])) << (8 * i);
    } else if (magic.starts_with("BZh")) {
        decoder_ = std::make_unique<Bzip2Decoder>();
        compression_ = Compression::Bzip2;
    } else if (magic.starts_with(std::string_view("\xfd"
                                                  "7zXZ\0",
                                                  6))) {
        decoder_ = std::make_unique<XzDecoder>(limits_.decoder_memory);
        compression_ = Compression::Xz;
    } else if (magic.starts_with("\x28\xb5\x2f\xfd")) {
        decoder_ = std::make_unique<ZstdDecoder>(limits_.decoder_memory);
        compression_ = Compression::Zstd;
    }
    if (!decoder_) return true;
    return decoder_->ok();
}

bool TarInput::begins_with_zero_block() {
    constexpr std::size_t kBlock = 512;
    if (!lead_taken_) {
        lead_taken_ = true;
        if (handed_ == 0 && (started_ || start()) && decoder_) read_ahead(kBlock);
    }
    return handed_ == 0 && ahead_.size() - ahead_at_ >= kBlock &&
        ahead_.find_first_not_of('\0', ahead_at_) >= ahead_at_ + kBlock;
}

bool TarInput::read_ahead(std::size_t n) {
    char buf[4096];
    while (ahead_.size() - ahead_at_ < n) {
        const long long got = decoded_read(buf, std::min(sizeof buf, n - (ahead_.size() - ahead_at_)));
        if (got <= 0) return false;
        ahead_.append(buf, static_cast<std::size_t>(got));
    }
    return true;
}

bool TarInput::bytes_at(std::uint64_t offset, std::size_t n, std::string& out) {
    constexpr std::size_t kMaxAhead = 65536;
    if (!history_on_ || offset < history_from_ || n > kMaxAhead) return false;
    std::uint64_t end = offset + n;
    if (end > handed_) {
        if (end - handed_ > kMaxAhead) return false;
        read_ahead(static_cast<std::size_t>(end - handed_));
        end = std::min(end, handed_ + (ahead_.size() - ahead_at_));
        if (end < offset) end = offset;
    }
    out.clear();
    if (offset < handed_) {
        const auto from = static_cast<std::size_t>(offset - history_from_);
        out = history_.substr(from, static_cast<std::size_t>(std::min(end, handed_) - offset));
    }
    if (end > handed_) {
        const std::uint64_t skip = offset > handed_ ? offset - handed_ : 0;
        out.append(ahead_, ahead_at_ + static_cast<std::size_t>(skip), static_cast<std::size_t>(end - handed_ - skip));
    }
    return true;
}

std::optional<double> TarInput::stored_time() const {
    if (compression_ != Compression::Gzip || gzip_time_ == 0) return std::nullopt;
    return static_cast<double>(gzip_time_);
}

std::optional<std::uint64_t> TarInput::stated_size() {
    if (!file_ || (!started_ && !start())) return std::nullopt;
    switch (compression_) {
        case Compression::Gzip: return gzip_stated_size(*file_);
        case Compression::Xz: return xz_stated_size(*file_);
        case Compression::Zstd: return zstd_stated_size(*file_);
        default: return std::nullopt;
    }
}

bool TarInput::rewind() {
    if (!file_) return false;
    pos_ = 0;
    decoder_.reset();
    started_ = ended_ = failed_ = damaged_ = file_done_ = false;
    in_start_ = in_len_ = 0;
    compression_ = Compression::None;
    gzip_time_ = 0;
    ahead_.clear();
    ahead_at_ = 0;
    lead_taken_ = false;
    handed_ = 0;
    history_.clear();
    history_from_ = 0;
    refusal_.clear();
    return true;
}

// Moves the unread bytes to the front, then reads until `want` are there or the input ends. True
// does not promise `want` bytes, so callers must look at in_len_. `want` must not exceed
// kInputBlock: with no room left a read of length 0 would return 0 and be taken for the end of the
// input.
bool TarInput::fill(std::size_t want) {
    if (in_start_ > 0) {
        std::memmove(input_.get(), input_.get() + in_start_, in_len_);
        in_start_ = 0;
    }
    while (in_len_ < want && !file_done_) {
        const long long got = raw_read(reinterpret_cast<char*>(input_.get()) + in_len_, kInputBlock - in_len_);
        if (got < 0) return false;
        if (got == 0) file_done_ = true;
        else in_len_ += static_cast<std::size_t>(got);
    }
    return true;
}

long long TarInput::read(char* buf, std::size_t n) {
    // What a parser has just read must still be there for bytes_at(); kept in pieces of this
    // much, up to twice as much.
    constexpr std::size_t kHistory = 256u << 10;
    long long got = 0;
    if (ahead_at_ < ahead_.size() && n > 0) {
        const std::size_t take = std::min(n, ahead_.size() - ahead_at_);
        std::memcpy(buf, ahead_.data() + ahead_at_, take);
        ahead_at_ += take;
        if (ahead_at_ == ahead_.size()) {
            ahead_.clear();
            ahead_at_ = 0;
        }
        got = static_cast<long long>(take);
    } else {
        got = decoded_read(buf, n);
    }
    if (got <= 0) return got;
    handed_ += static_cast<std::uint64_t>(got);
    if (history_on_) {
        history_.append(buf, static_cast<std::size_t>(got));
        if (history_.size() > 2 * kHistory) {
            const std::size_t drop = history_.size() - kHistory;
            history_.erase(0, drop);
            history_from_ += drop;
        }
    }
    return got;
}

long long TarInput::decoded_read(char* buf, std::size_t n) {
    if (failed_) return -1;
    if (ended_ || n == 0) return 0;
    if (!started_ && !start()) return fail();
    if (!decoder_) {
        if (stop_ && stop_->is_set()) return fail();
        if (in_len_ > 0) {
            const std::size_t take = std::min(n, in_len_);
            std::memcpy(buf, input_.get() + in_start_, take);
            in_start_ += take;
            in_len_ -= take;
            return static_cast<long long>(take);
        }
        const long long got = raw_read(buf, n);
        return got < 0 ? fail() : got;
    }
    for (;;) {
        if (stop_ && stop_->is_set()) return fail();
        if (in_len_ == 0 && !file_done_ && !fill(1)) return fail();
        const unsigned char* in = input_.get() + in_start_;
        std::size_t left = in_len_;
        std::size_t out_len = n;
        const Step r = decoder_->step(in, left, file_done_, buf, out_len);
        const std::size_t used = in_len_ - left;
        in_start_ += used;
        in_len_ = left;
        if (r == Step::TooBig) {
            refusal_ = memory_refusal(limits_);
            return fail();
        }
        if (r == Step::Damage) return fail(true);
        if (budget_ && out_len > 0 && !budget_->charge(out_len)) return fail();
        if (r == Step::End) {
            const std::string_view magic = decoder_->next_magic();
            if (magic.empty() || !fill(magic.size()) || in_len_ < magic.size() ||
                std::memcmp(input_.get(), magic.data(), magic.size()) != 0 || !decoder_->restart())
                ended_ = true;
            if (out_len > 0 || ended_) return static_cast<long long>(out_len);
            continue;
        }
        if (out_len > 0) return static_cast<long long>(out_len);
        if (used > 0 || (in_len_ == 0 && !file_done_)) continue;
        // Nothing taken and nothing given: more input may help once; the end of the file cannot.
        if (file_done_ || in_len_ == kInputBlock) return fail(true);
        if (!fill(in_len_ + 1)) return fail();
    }
}

long long TarInput::seek(long long offset, int whence) {
    // Whether the input is compressed is not known before start(), and a seek may come before the
    // first read.
    if (!started_ && !start()) return fail();
    if (decoder_ || !file_) return -1;
    const auto size = static_cast<long long>(file_->size());
    // With a size of 1000 and pos_ at 200, an offset of -50 gives 150 from SEEK_CUR and 950 from
    // the end. A negative result is turned down without fail(), so reading can go on from the old
    // position.
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(pos_) : size;
    const long long to = base + offset;
    if (to < 0) return -1;
    pos_ = static_cast<std::uint64_t>(to);
    return to;
}

std::uint64_t TarInput::skip(std::uint64_t n) {
    if (!started_ || decoder_ || !file_) return 0;
    // Stops at the end of the file: at 900 of 1000 a request for 512 passes over 100. A position
    // beyond the end counts as nothing left.
    const std::uint64_t left = file_->size() > pos_ ? file_->size() - pos_ : 0;
    const std::uint64_t step = std::min(left, n);
    pos_ += step;
    return step;
}

}  // namespace qm::archive

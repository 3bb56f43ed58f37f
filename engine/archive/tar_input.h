// TarInput: the bytes of a tar archive as the tar parser reads them: the file itself, or its
// gzip, bzip2, xz or Zstandard decoding, told apart by the first bytes. Decoding happens here
// rather than in the parser so that every decoder runs under the memory cap whatever its
// headers declare, and so that the stop flag is tested before every block handed out, however
// much one block of input expands. The bytes come from a file on disk or, for an archive inside
// another, from a member's stream; every decoded byte is charged to the decompression budget
// when one is given. Owned by the thread of its TarReader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/byte_stream.h"
#include "engine/stats.h"
#include "platform/regular_file.h"

namespace qm::archive {

// Bytes that can be read at any position: an archive on disk, or an archive member held aside
// for a format that reads its index from the end.
class PositionedBytes {
public:
    virtual ~PositionedBytes() = default;
    // Up to n bytes at `offset`; 0 at the end, -1 on a failure.
    virtual long long read_at(std::uint64_t offset, char* buf, std::size_t n) = 0;
    virtual std::uint64_t size() const = 0;
};

// Reads exactly `n` bytes at `offset` through short reads; false at the end or on a failure.
bool read_exact(PositionedBytes& bytes, std::uint64_t offset, void* buf, std::size_t n);

class TarInput {
public:
    // Reads `file`, which must outlive this object; `stop` may be null.
    TarInput(platform::InputFile& file, const ArchiveLimits& limits, const StopFlag* stop);
    // Reads `bytes`, which must outlive this object.
    TarInput(PositionedBytes& bytes, const ArchiveLimits& limits, const StopFlag* stop);
    // Reads `stream` from where it stands; it must outlive this object.
    TarInput(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop);
    ~TarInput();
    TarInput(const TarInput&) = delete;
    TarInput& operator=(const TarInput&) = delete;

    // Up to n bytes of the tar stream; 0 at its end; -1 on damage, a stop or a cap.
    long long read(char* buf, std::size_t n);
    // Passes over up to n bytes without reading them when the file is a plain tar; returns how
    // many, 0 when the data must be read (decoded) instead.
    std::uint64_t skip(std::uint64_t n);
    // Moves to a position of a plain file (whence as for lseek); -1 when the input is a stream or
    // compressed. Formats that keep their index at the end (7z) need it.
    long long seek(long long offset, int whence);
    // Decoded bytes are charged to `budget` (may be null; must outlive this object), and
    // reading fails once it is spent.
    void set_budget(DecompressionBudget* budget) { budget_ = budget; }
    // The bytes, for an input read by position; null for a stream.
    PositionedBytes* positioned() const { return file_; }
    // Whether the input is compressed (known after the first read).
    bool decodes() const { return decoder_ != nullptr; }
    // Why reading ended at a cap ("needs more than 128 MiB ..."); empty otherwise.
    const std::string& refusal() const { return refusal_; }
    // True when reading failed for a reason outside the data: the stop flag, the budget, a cap, a
    // read error of the file. Damaged or cut-off compressed data is not such a reason.
    bool interrupted() const { return failed_ && !damaged_; }
    // True when the decoded data begins with a whole block of zero bytes, which is what an empty
    // tar is; false for an input that is not compressed. The bytes looked at are still read.
    bool begins_with_zero_block();
    // The modification time a gzip header holds; nullopt for other inputs and a header without
    // one. Known after the first read.
    std::optional<double> stored_time() const;
    // The size of the decoded data as the compression format states it, for an input read by
    // position (see stated_size.h); nullopt for a stream and where the format states none.
    std::optional<std::uint64_t> stated_size();
    // Back to the first byte of an input read by position, as if newly made; false for a stream.
    bool rewind();
    // For a stream: keep the last bytes handed out (a few hundred KiB), so that bytes_at() can
    // show what the parser has just read.
    void keep_history() { history_on_ = !file_; }
    // Up to `n` bytes (at most 64 KiB) at `offset` of what read() hands out, fewer where the
    // data ends; the bytes not yet handed out are read ahead and kept for it. False when they are
    // no longer kept.
    bool bytes_at(std::uint64_t offset, std::size_t n, std::string& out);

    class Decoder;

private:
    enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

    long long fail(bool damage = false) {
        failed_ = true;
        damaged_ = damaged_ || damage;
        return -1;
    }
    bool start();
    bool fill(std::size_t want);
    long long raw_read(char* buf, std::size_t n);
    long long decoded_read(char* buf, std::size_t n);
    bool read_ahead(std::size_t n);

    std::unique_ptr<PositionedBytes> own_file_;  // an InputFile seen as PositionedBytes
    PositionedBytes* file_ = nullptr;
    ByteStream* stream_ = nullptr;
    DecompressionBudget* budget_ = nullptr;
    ArchiveLimits limits_;
    const StopFlag* stop_;
    std::uint64_t pos_ = 0;
    std::unique_ptr<Decoder> decoder_;  // null for a plain tar
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool damaged_ = false;
    bool file_done_ = false;
    Compression compression_ = Compression::None;
    std::uint32_t gzip_time_ = 0;
    // Decoded bytes looked at ahead (begins_with_zero_block, bytes_at), handed out first.
    std::string ahead_;
    std::size_t ahead_at_ = 0;
    bool lead_taken_ = false;
    std::uint64_t handed_ = 0;  // bytes read() has handed out
    bool history_on_ = false;
    std::string history_;  // the last bytes handed out, from offset history_from_
    std::uint64_t history_from_ = 0;
    std::unique_ptr<unsigned char[]> input_;
    std::size_t in_start_ = 0, in_len_ = 0;
    std::string refusal_;
};

}  // namespace qm::archive

// ArchiveLimits: what one archive may take from a run. A tar's decompressor and the index that
// its links are followed through are held under these caps, whatever the archive's headers ask
// for; an archive past a cap is logged and left, and the run goes on. Plain value.
// DecompressionBudget: the bytes that decompression may produce for one archive found on disk,
// its nested archives included; one per scan of such an archive, used by its scanning thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/byte_stream.h"
#include "engine/search_config.h"

namespace qm {

struct ArchiveLimits {
    // Memory for a tar's decompressor. xz and Zstandard name their needs in their headers (a
    // window of up to 4 GiB); common encoders stay far below this. gzip and bzip2 need a small
    // fixed amount by their formats.
    std::uint64_t decoder_memory = 128ull << 20;
    // Bytes held per tar archive to follow its links: every header's path, and the links
    // waiting for their targets' data.
    std::uint64_t link_index_bytes = 64ull << 20;
    // Decompressed bytes per archive on disk, and per byte of that archive.
    std::uint64_t max_decompressed_bytes = 4ull << 30;
    std::uint64_t max_ratio = 1000;
    // The ratio allows at least this much, so that plain text, which may shrink far beyond the
    // ratio in bzip2, xz or Zstandard, is not cut short in an archive of ordinary size.
    std::uint64_t ratio_floor = 64ull << 20;
    // A member archive may be read into memory when it cannot be read as a stream (7z).
    std::uint64_t spool_bytes = 64ull << 20;
    // What a member's try as an archive may read and still give the member's data again from its
    // start when it proves to be none; a failed try reads a format's first blocks (a
    // self-extracting stub: 512 KiB).
    std::uint64_t replay_bytes = 4ull << 20;
};

// The limits a request sets (the rest are fixed in the product): a run's, and a preview's of what
// the run found.
inline ArchiveLimits archive_limits_for(const SearchConfig& config) {
    ArchiveLimits limits;
    limits.max_decompressed_bytes = config.archive_max_bytes;
    limits.max_ratio = config.archive_max_ratio;
    return limits;
}

// What the log says of an archive refused for the decoder memory it asks for.
inline std::string memory_refusal(const ArchiveLimits& limits) {
    return "its compression needs more than " + std::to_string(limits.decoder_memory >> 20) + " MiB of memory";
}

class DecompressionBudget {
public:
    DecompressionBudget(const ArchiveLimits& limits, std::uint64_t archive_size)
        : allowed_(std::min(limits.max_decompressed_bytes,
                            std::max(limits.ratio_floor,
                                     archive_size > UINT64_MAX / std::max<std::uint64_t>(1, limits.max_ratio)
                                         ? UINT64_MAX
                                         : archive_size * limits.max_ratio))) {}

    // Takes n more bytes; false (for good) once past the budget.
    bool charge(std::uint64_t n) {
        used_ += n;
        if (used_ > allowed_) spent_ = true;
        return !spent_;
    }
    bool spent() const { return spent_; }

private:
    std::uint64_t allowed_;
    std::uint64_t used_ = 0;
    bool spent_ = false;
};

// A member's stream whose bytes are charged to a decompression budget: reads fail once it is spent.
class ChargedStream final : public ByteStream {
public:
    ChargedStream(std::unique_ptr<ByteStream> s, DecompressionBudget& b) : s_(std::move(s)), b_(b) {}
    long long read(char* buf, std::size_t n) override {
        const long long r = s_->read(buf, n);
        return r > 0 && !b_.charge(static_cast<std::uint64_t>(r)) ? -1 : r;
    }

private:
    std::unique_ptr<ByteStream> s_;
    DecompressionBudget& b_;
};

}  // namespace qm

// MemberSpool: a member archive held aside so that it can be read at any position, for formats
// that cannot be read as a stream (their index sits at the end). Up to the limits' spool size it
// is held in memory; beyond, in a private scratch file that is gone when the spool ends. Every
// byte held is charged to the decompression budget, so a spool is never larger than what the
// budget allows. Owned by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/archive/tar_input.h"
#include "engine/byte_stream.h"
#include "engine/stats.h"
#include "platform/scratch_file.h"

namespace qm::archive {

class MemberSpool final : public PositionedBytes {
public:
    // Reads `stream` to its end; nullptr when it fails, the run stops, the budget (may be null)
    // is spent, or no scratch file can be made or written; in that last case `scratch_failure`
    // (may be null) says why.
    static std::unique_ptr<MemberSpool> fill(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop,
                                             DecompressionBudget* budget, std::string* scratch_failure = nullptr);
    long long read_at(std::uint64_t offset, char* buf, std::size_t n) override;
    std::uint64_t size() const override;
    bool in_memory() const { return !file_; }

private:
    std::string memory_;
    std::optional<platform::ScratchFile> file_;
};

}  // namespace qm::archive

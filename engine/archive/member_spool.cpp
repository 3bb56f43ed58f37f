/*
 * Gathers a stream block by block in a string and moves it to a scratch file when the next block
 * would pass the spool limit. Whether file_ is set decides where appends, reads and the size go.
 * fill() hands a spool out after the stream has ended, so its caller gets the complete contents or
 * null.
 */
#include "engine/archive/member_spool.h"

#include <algorithm>
#include <cstring>

#include "platform/file_copy.h"

namespace qm::archive {

std::unique_ptr<MemberSpool> MemberSpool::fill(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop,
                                               DecompressionBudget* budget, std::string* scratch_failure) {
    constexpr std::size_t kBlock = 1u << 16;
    auto spool = std::make_unique<MemberSpool>();
    std::unique_ptr<char[]> buf(new char[kBlock]);
    auto scratch_failed = [&]() -> std::unique_ptr<MemberSpool> {
        if (scratch_failure) {
            *scratch_failure = platform::last_error_text();
            if (scratch_failure->empty()) *scratch_failure = "it could not be written";
        }
        return nullptr;
    };
    for (;;) {
        if (stop && stop->is_set()) return nullptr;
        const long long n = stream.read(buf.get(), kBlock);
        if (n < 0) return nullptr;
        if (n == 0) return spool;
        const auto got = static_cast<std::size_t>(n);
        if (budget && !budget->charge(got)) return nullptr;
        // Tested before appending, so memory_ never passes the limit: with spool_bytes at 100000,
        // a first block of 65536 stays in memory, and a second would make 131072, so both go to
        // the file.
        if (!spool->file_ && spool->memory_.size() + got > limits.spool_bytes) {
            spool->file_ = platform::ScratchFile::create();
            if (!spool->file_ || !spool->file_->append(spool->memory_.data(), spool->memory_.size()))
                return scratch_failed();
            spool->memory_ = std::string();
        }
        if (spool->file_) {
            if (!spool->file_->append(buf.get(), got)) return scratch_failed();
        } else {
            spool->memory_.append(buf.get(), got);
        }
    }
}

long long MemberSpool::read_at(std::uint64_t offset, char* buf, std::size_t n) {
    if (file_) return file_->read_at(offset, buf, n);
    // Also keeps the subtraction below from wrapping around; with 10 bytes held, offset 8 and n 5
    // give 2.
    if (offset >= memory_.size()) return 0;
    const std::size_t take = std::min<std::uint64_t>(n, memory_.size() - offset);
    std::memcpy(buf, memory_.data() + offset, take);
    return static_cast<long long>(take);
}

std::uint64_t MemberSpool::size() const { return file_ ? file_->size() : memory_.size(); }

}  // namespace qm::archive

// Archives read as a stream through libarchive, as members of other archives are: every format
// that reads front to back, members that are archives opened in turn to a depth of 3 (a 7z held
// aside and read by position, as a scan does), all under one decompression budget. Any bytes end without a crash, a hang or memory past the caps.
#include <cstring>

#include "engine/archive/member_names.h"
#include "engine/archive/member_spool.h"
#include "engine/archive/tar_reader.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

class Bytes final : public qm::ByteStream {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    long long read(char* buf, std::size_t n) override {
        n = std::min(n, left_);
        std::memcpy(buf, data_, n);
        data_ += n;
        left_ -= n;
        return static_cast<long long>(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

void scan(qm::ByteStream& stream, qm::archive::Formats formats, qm::DecompressionBudget& budget, int depth,
          bool held_aside = false) {
    qm::ArchiveLimits limits;
    limits.spool_bytes = 1u << 16;  // larger members go through a scratch file
    std::unique_ptr<qm::archive::MemberSpool> spool;
    std::unique_ptr<qm::archive::TarReader> reader;
    if (held_aside) {
        if (!(spool = qm::archive::MemberSpool::fill(stream, limits, nullptr, &budget))) return;
        reader = qm::archive::TarReader::open_positioned(*spool, formats, limits, nullptr, &budget);
    } else {
        reader = qm::archive::TarReader::open_stream(stream, formats, limits, nullptr, &budget);
    }
    if (!reader) return;
    qm::TarMemberInfo info;
    bool is_dir = false;
    for (int i = 0; i < 1000 && !budget.spent() && reader->next(info, is_dir); ++i) {
        if (is_dir) continue;
        const auto kind = qm::archive::archive_kind(info.path);
        if (depth < 3 && kind != qm::archive::ArchiveKind::None)
            scan(reader->data(),
                 kind == qm::archive::ArchiveKind::Compressed ? qm::archive::Formats::Compressed
                                                              : qm::archive::Formats::Any,
                 budget, depth + 1, qm::archive::reads_from_end(info.path));
        else qm::fuzz::drain(reader->data(), 16ll << 20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the formats a member of that name would get.
    const auto formats = data[0] % 3 == 0 ? qm::archive::Formats::Tar
        : data[0] % 3 == 1                ? qm::archive::Formats::Any
                                          : qm::archive::Formats::Compressed;
    qm::ArchiveLimits limits;
    limits.max_decompressed_bytes = 64ull << 20;
    qm::DecompressionBudget budget(limits, size);
    Bytes stream(data + 1, size - 1);
    scan(stream, formats, budget, 1);
    return 0;
}

// ArchiveLimits: what one archive may take from a run. A tar's decompressor and the index that
// its links are followed through are held under these caps, whatever the archive's headers ask
// for; an archive past a cap is logged and left, and the run goes on. Plain value.
#pragma once

#include <cstdint>

namespace qm {

struct ArchiveLimits {
    // Memory for a tar's decompressor. xz and Zstandard name their needs in their headers (a
    // window of up to 4 GiB); common encoders stay far below this. gzip and bzip2 need a small
    // fixed amount by their formats.
    std::uint64_t decoder_memory = 128ull << 20;
    // Bytes held per tar archive to follow its links: every header's path, and the links
    // waiting for their targets' data.
    std::uint64_t link_index_bytes = 64ull << 20;
};

}  // namespace qm

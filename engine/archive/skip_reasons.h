// Why the archive readers leave a member's data unread, as the skipped list gives it: short,
// stable English texts that the command line and --json print as they are and the window
// translates.
#pragma once

namespace qm::archive {

// Its compression would take more memory than ArchiveLimits::decoder_memory.
inline constexpr const char* kTooMuchMemory = "compression needs too much memory";
// No decoder here reads its compression method or filter.
inline constexpr const char* kUnsupportedMethod = "unsupported compression method";
// The archive breaks off at this member: what follows it is not listed.
inline constexpr const char* kDamagedArchive = "damaged archive: later members not read";

}  // namespace qm::archive

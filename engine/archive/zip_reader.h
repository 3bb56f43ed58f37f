// Our own ZIP reader. ZipDirectory finds an archive by its end-of-central-directory record
// (also with data in front, and ZIP64) and lists its central directory; open_zip_member gives a
// member's uncompressed data by its record in O(1), in bounded blocks, CRC-checked at its end.
// Works on an InputFile held open by the caller; positioned reads only, so several member
// streams may share one file. Each object is owned by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/archive/virtual_entry.h"
#include "engine/byte_stream.h"
#include "platform/regular_file.h"

namespace qm::archive {

class ZipDirectory {
public:
    // The directory of `file` when it is a ZIP archive (an empty one included), else nullopt.
    static std::optional<ZipDirectory> locate(platform::InputFile& file);

    // Calls `fn` for every member that is not a directory, in central-directory order. When the
    // directory is damaged anywhere, returns false without calling `fn` at all.
    bool for_each(platform::InputFile& file, const std::function<void(ZipMemberInfo&&)>& fn) const;

private:
    std::uint64_t start_ = 0;   // where the central directory begins
    std::uint64_t size_ = 0;    // its length in bytes
    std::uint64_t concat_ = 0;  // bytes of other data in front of the archive
};

// The uncompressed data of one member; nullptr when it cannot be read at all (encrypted, a
// method no decoder here has, a bad local header, data overlapping another member). Stored,
// deflate, bzip2, LZMA, Zstandard and xz are decoded here, PPMd through libarchive; xz and PPMd
// within the limits' decoder memory. `why` (may be null) is set to the reason the data cannot be
// read when one is known: at once, or when a read of the stream fails; it must
// outlive the stream.
std::unique_ptr<ByteStream> open_zip_member(platform::InputFile& file, const ZipMemberInfo& member,
                                            const ArchiveLimits& limits = {}, std::optional<SkipReason>* why = nullptr);

// A member compressed in a method only libarchive has (PPMd): its data follows a local header
// written anew from the central directory record, and libarchive reads that as a ZIP of one
// member, front to back. nullptr when libarchive cannot start on it.
std::unique_ptr<ByteStream> open_zip_member_through_libarchive(platform::InputFile& file, const ZipMemberInfo& member,
                                                               std::uint64_t data_start);

}  // namespace qm::archive

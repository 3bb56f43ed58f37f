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

// The uncompressed data of one member; nullptr when it cannot be read at all (encrypted, an
// unsupported method, a bad local header, data overlapping another member).
std::unique_ptr<ByteStream> open_zip_member(platform::InputFile& file, const ZipMemberInfo& member);

}  // namespace qm::archive

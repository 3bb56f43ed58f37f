// VirtualEntry: one archive member seen as an entry. Its name, size and time are fixed when the
// archive is listed; stat() never fails and never reads the archive; the attribute word is 0.
// Plain value, safe to share read-only between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/archive/member_path.h"
#include "engine/entry.h"
#include "engine/skip_reason.h"

namespace qm {

// A ZIP member as its central directory record gives it: enough to open it in O(1).
struct ZipMemberInfo {
    std::string path;                 // decoded, cut at NUL, "\" read as "/"
    std::uint64_t header_offset = 0;  // of its local header, corrected for data in front
    std::uint64_t data_limit = 0;     // where the next member or the central directory begins
    std::uint64_t compressed_size = 0;
    std::uint64_t file_size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    double mtime = 0;  // DOS date and time read as local time; 0 when not a real moment
    bool encrypted() const { return (flags & 1) != 0; }
};

// A tar member as its header gives it. `index` counts every header from 0, directories too,
// and is what identifies this very member when others share its path.
struct TarMemberInfo {
    std::string path;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    double mtime = 0;
    // LaterLink: one of several names of a file whose data a later entry holds, the others
    // naming the same first name (cpio -H newc).
    enum class Kind { Data, HardLink, SymLink, LaterLink, NoData } kind = Kind::Data;
    std::string link_target;  // as stored, for links; for data under several names, the first
    bool encrypted = false;   // its data cannot be read without a password
    bool size_known = true;   // false when no header gives the size (one compressed file): size is 0
    // Why its data is not read although it has some; empty when it may be.
    std::optional<SkipReason> refusal{};
};

using MemberInfo = std::variant<ZipMemberInfo, TarMemberInfo>;

class VirtualEntry final : public Entry {
public:
    // A member of the archive on disk `archive_path`, or, with a chain (member paths, outermost
    // first), of the archive inside it that the chain leads to.
    VirtualEntry(std::string archive_path, MemberInfo member_info, std::vector<std::string> chain = {});
    // A member of the archive that this member is.
    VirtualEntry nested(MemberInfo member_info) const;
    // This member with another record (one that knows its size, say).
    VirtualEntry with_info(MemberInfo member_info) const;

    // The archive file on disk, whatever the depth.
    const std::string& archive_path() const { return archive_path_; }
    // The member paths of the archives inside it that lead to this member's own, outermost first.
    const std::vector<std::string>& chain() const { return chain_; }
    // Where the member is, as parts; what a match of it reports.
    MemberPath place() const { return {archive_path_, chain_, member_path()}; }
    bool is_zip() const { return std::holds_alternative<ZipMemberInfo>(member_info_); }
    const MemberInfo& member_info() const { return member_info_; }
    // The member's path as stored (decoded for ZIP).
    const std::string& member_path() const;
    // Base name: the text after the last "/" or "\" of the member's path.
    const std::string& name() const override { return name_; }
    // Display path: display_path(place()), made once.
    const std::string& full_path() const { return full_path_; }
    std::optional<EntryStat> stat() const override { return stat_; }

private:
    std::string archive_path_;
    std::vector<std::string> chain_;
    MemberInfo member_info_;
    std::string name_;
    std::string full_path_;
    EntryStat stat_;
};

}  // namespace qm

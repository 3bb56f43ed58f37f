// Where a member's data comes from. During a scan the archive is already open, so a source
// hands out the member's own data without reopening where it can; open_member_fresh() opens
// the archive anew for callers outside a scan. A source belongs to the scanning thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archive/tar_reader.h"
#include "engine/archive/virtual_entry.h"
#include "engine/byte_stream.h"
#include "platform/regular_file.h"

namespace qm::archive {

class MemberSource {
public:
    virtual ~MemberSource() = default;
    // A stream of the member's uncompressed data from its start; nullptr when it has none or
    // cannot be read. Each call gives a fresh stream.
    virtual std::unique_ptr<ByteStream> open() = 0;
    // True when only the first open() gives the data (a member of an archive inside another).
    virtual bool one_shot() const { return false; }
    // Why the member's data could not be read, when the reason is known: at once when open()
    // gave nullptr, or once a read of its stream failed. Empty for damage.
    virtual std::optional<SkipReason> failure() const { return {}; }
};

// The headers of one tar archive by path, so that links can be followed to their targets;
// held within a budget of bytes, past which the index stops growing and resolves nothing.
class TarLinkIndex {
public:
    explicit TarLinkIndex(std::uint64_t budget_bytes) : budget_(budget_bytes) {}
    // Adds the archive's next header; false once past the budget.
    bool add(const TarMemberInfo& member, bool is_dir);
    // Takes `bytes` of the budget for what the caller holds beside the index; false once past it.
    bool charge(std::uint64_t bytes);
    bool overflowed() const { return overflowed_; }
    // Reads all headers of the archive; false when it cannot be read or is past the budget.
    bool build(const std::string& archive_path, const ArchiveLimits& limits, const StopFlag* stop);
    // Index of the member holding the data that `member` stands for (itself, or the end of its
    // chain of links); nullopt for members without data, missing targets, loops and an index
    // past its budget.
    std::optional<std::uint64_t> resolve(const TarMemberInfo& member);

private:
    struct Item {
        std::uint64_t index;
        TarMemberInfo::Kind kind;
        bool is_dir;
        std::string path;
        std::string link_target;
    };
    const Item* last_with_path(const std::string& path, std::uint64_t before) const;
    const Item* first_data_of(const std::string& first_name, std::uint64_t after) const;
    std::vector<Item> items_;
    // Positions in items_ by normalised path, and of the entries with data under several names
    // by the normalised first name; made at the first resolve, as most archives are listed
    // without ever following a link.
    std::unordered_map<std::string, std::vector<std::size_t>> by_path_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_first_name_;
    bool mapped_ = false;
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    bool overflowed_ = false;
};

// The lexical normal form of a member path: no empty or "." components, ".." folded away.
std::string normalise_member_path(const std::string& path);

// Opens the archive on disk anew and gives the member's own data (a tar link: its target's data).
// A tar is read under `limits`, and its reads fail once `stop` (which may be null) is set. A
// member record that has only its path names the first member of that path.
std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const MemberInfo& member,
                                              const ArchiveLimits& limits, const StopFlag* stop);
// The same for a member of the archive that `chain` (member paths, outermost first) leads to
// inside the archive on disk: every level is opened from the file on disk down, under one
// decompression budget, and a level that cannot be read as a stream is held aside as a scan
// does. Below the disk a member is the one of its path at or after the record's index (0: the
// first), and links are not followed.
std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const std::vector<std::string>& chain,
                                              const MemberInfo& member, const ArchiveLimits& limits,
                                              const StopFlag* stop);

// Opens a tar archive anew and gives the data of the member with this header index.
std::unique_ptr<ByteStream> open_tar_member_at(const std::string& archive_path, std::uint64_t index,
                                               const ArchiveLimits& limits, const StopFlag* stop);

}  // namespace qm::archive

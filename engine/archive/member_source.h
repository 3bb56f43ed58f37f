// Where a member's data comes from. During a scan the archive is already open, so a source
// hands out the member's own data without reopening where it can; open_member_fresh() opens
// the archive anew for callers outside a scan. A source belongs to the scanning thread.
#pragma once

#include <memory>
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
};

// Every header of one tar archive by path, so that links can be followed to their targets.
class TarLinkIndex {
public:
    // Reads all headers of the archive; false when it cannot be read.
    bool build(const std::string& archive_path);
    // Index of the member holding the data that `member` stands for (itself, or the end of its
    // chain of links); nullopt for members without data, missing targets and loops.
    std::optional<std::uint64_t> resolve(const TarMemberInfo& member) const;

private:
    struct Item {
        std::uint64_t index;
        TarMemberInfo::Kind kind;
        bool is_dir;
        std::string path;
        std::string link_target;
    };
    const Item* last_with_path(const std::string& path, std::uint64_t before) const;
    std::unordered_map<std::string, std::vector<Item>> by_path_;
};

// The lexical normal form of a member path: no empty or "." components, ".." folded away.
std::string normalise_member_path(const std::string& path);

// Opens the archive anew and gives the member's own data (a tar link: its target's data).
std::unique_ptr<ByteStream> open_member_fresh(const std::string& archive_path, const MemberInfo& member);

// Opens a tar archive anew and gives the data of the member with this header index.
std::unique_ptr<ByteStream> open_tar_member_at(const std::string& archive_path, std::uint64_t index);

}  // namespace qm::archive

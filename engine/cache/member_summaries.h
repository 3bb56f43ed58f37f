// Content summaries of the members of a ZIP archive on disk, for runs with the tree cache. They
// are kept as the archive's own record in the tree cache (so under its identity: device, node,
// size and times), one summary per member place (the offset of its local header) together with
// the bytes its data gave when it was read to its end without a fault. While the archive has the
// same identity its members are the same bytes, so a member whose summary proves the run's terms
// absent needs no reading: the scan charges its decompression budget what reading it costs and
// goes on exactly as it would have. Only members read straight from the archive on disk take
// part (not those of an archive inside it).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/cache/tree_cache.h"
#include "platform/file_info.h"

namespace qm::platform {
class InputFile;
}

namespace qm::cache {

class SummaryQuery;

// What a run shares among its archive scans; any thread may use it.
struct MemberCache {
    TreeCaches& cache;
    const SummaryQuery* query;  // null when no summary can answer the run's terms: summaries are still made
    std::atomic<std::uint64_t> answered{0};
};

// One scan of one archive on disk; owned by the scanning thread.
class ArchiveMembers {
public:
    // Reads the record of the archive `archive`, open from `path`, when it has the identity the
    // record was stored with.
    ArchiveMembers(MemberCache& run, const std::string& path, const platform::InputFile& archive);

    // The bytes member `place` gave when read whole, when its summary proves the terms absent.
    std::optional<std::uint64_t> proven_absent(std::uint64_t place) const;
    // A summary of member `place`, built from a read of all its `bytes` that ended without a fault.
    void keep(std::uint64_t place, std::uint64_t bytes, std::string summary);
    // After the scan: stores the record when it gained a summary and `archive` (the open file
    // the members were read from) is still the file the record's identity was taken of.
    void finish(const platform::InputFile& archive);

    // The record's form: "z", then for each member its place and bytes (8 bytes each, little
    // endian), its summary's length (4 bytes) and the summary. Anything else reads as no record.
    static std::string encode(const std::map<std::uint64_t, std::pair<std::uint64_t, std::string>>& members);
    static bool decode(std::string_view record, std::map<std::uint64_t, std::pair<std::uint64_t, std::string>>& out);

private:
    MemberCache& run_;
    std::string path_;
    std::optional<FileIdentity> id_;
    platform::FileInfo info_;
    double started_ = 0;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::string>> members_;  // place: bytes, summary
    bool gained_ = false;
};

}  // namespace qm::cache

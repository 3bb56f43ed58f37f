// ArchiveScanner: searching inside the archives of one run. A ZIP archive is read through the
// own ZIP reader, a tar and the other formats through libarchive under the archive limits; every
// member goes through the run's file pipeline (the masks, the metadata filters, the content test,
// the report and the copy) as a file on disk does. Made by the engine once per run and only read afterwards: any number of
// workers may scan archives at once. Nothing here throws.
#pragma once

#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/archive/virtual_entry.h"
#include "engine/run_context.h"

namespace qm {

class FilePipeline;
class ContentMatcher;
namespace copy {
class Copier;
}
namespace cache {
struct MemberCache;
}

struct ArchiveScanner {
    const RunContext& run;
    // Every member goes through it as a file does.
    const FilePipeline& pipeline;
    const ContentMatcher& matcher;  // check_content's
    const copy::Copier& copier;
    const ArchiveLimits& limits;
    // With the tree cache: summaries of the members of ZIP archives on disk (member_summaries.h).
    cache::MemberCache* member_cache = nullptr;

    // Lists an archive and runs every member through the member pipeline, reading each member's
    // own data from the open archive; a member that is an archive itself is opened in turn, to
    // the run's depth. Decompression for one archive on disk stays within the limits' budget;
    // past it, the members left are reported skipped. False when the file is not of the format
    // its name says and was not searched (never for .zip, .tar, .tar.gz and .tgz, which are left).
    bool scan(const std::string& archive_path, const TargetDir& target_dir) const;
    // The same for one member, and its content test and extraction alone; these open the archive
    // anew.
    void process_virtual_entry(const VirtualEntry& entry, const TargetDir& target_dir) const;
    bool check_content(const std::string& archive_path, const MemberInfo& member_info) const;
    void extract(const VirtualEntry& entry, const TargetDir& target_dir) const;
};

}  // namespace qm

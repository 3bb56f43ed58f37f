// The two ways a run walks its trees, both taking every file through the run's pipeline.
// The quick walk, for runs that test names and metadata only, reads what it needs as it lists,
// on the walking thread (helpers read the metadata of folders with many matches). The pooled
// walk hands the files to workers in batches, for runs that read content or archives.
#pragma once

#include <functional>
#include <string>

#include "engine/pipeline/file_pipeline.h"
#include "engine/walker.h"

namespace qm {

struct ArchiveScanner;
namespace cache {
class TreeCaches;
}

struct WalkParts {
    const RunContext& run;
    const FilePipeline& pipeline;
    const ArchiveScanner* archives;  // when archives are searched
    cache::TreeCaches* cache;        // with the tree cache
    // True when the content test may answer most files from the tree cache's summaries.
    bool mostly_answered = false;
    // Walks every root of the request, visiting each listed folder once.
    std::function<void(const Walker::Visit&)> walk;
};

void quick_walk(const WalkParts& parts, const TargetDir& target_dir);
void pooled_walk(const WalkParts& parts, const TargetDir& target_dir);

}  // namespace qm

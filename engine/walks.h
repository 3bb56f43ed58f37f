// The two ways a run walks its trees, both taking every file through the run's pipeline.
// The quick walk, for runs that test names and metadata only, reads what it needs as it lists,
// on the walking thread (helpers read the metadata of folders with many matches). The pooled
// walk, for runs that read content or archives, lists and tests on every worker at once
// (ParallelWalker).
#pragma once

#include <functional>
#include <string>

#include "engine/parallel_walker.h"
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
    // The same on `workers` threads, with at most `held` folders held open at once.
    std::function<void(std::size_t workers, int held, const ParallelWalker::Visit&)> parallel_walk;
    // Workers of the pooled walk; 0: one per processor the process may run on.
    std::size_t workers = 0;
};

void quick_walk(const WalkParts& parts, const TargetDir& target_dir);
void pooled_walk(const WalkParts& parts, const TargetDir& target_dir);

}  // namespace qm

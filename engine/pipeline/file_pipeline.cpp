#include "engine/pipeline/file_pipeline.h"

#include "engine/metadata_filter.h"
#include "engine/name_masks.h"

namespace qm {

FilePipeline::Verdict FilePipeline::judge(PipelineFile& file, const TargetDir& target_dir) const {
    const std::string& name = file.name();
    if (!masks_.include(name)) return {};
    if (run_.config.skip_hidden && file.hidden()) return {};
    // An archive is entered by the rule for a file: only when its own name passes an include mask.
    // One whose content proves to be of no format it could be is searched as a file.
    if (file.searched_as_archive(target_dir)) return {};
    if (masks_.exclude(name)) return {};
    if (!file.ready_for_filters(filter_.tests_size())) return {};
    // A file whose metadata is wanted and cannot be read is skipped, as its content would be.
    auto unreadable = [&] {
        Verdict v;
        v.why = file.metadata_failure();
        if (v.why != platform::ListFailure::kNone) v.kind = Verdict::Kind::kUnreadable;
        return v;
    };
    if (!filter_.passes(file.entry())) return unreadable();
    Verdict v;
    if (content_) {
        if (file.refuses_content(run_)) return {};
        const ContentAnswer answer = content_->test(file.content());
        if (!answer.passes) return {};
        v.size_read = answer.size_read;
        // A file that passes without a count (NOT, or answered by the tree cache) has no hits.
        v.hits = answer.hits;
        if (!v.hits && run_.config.count_hits) v.hits = std::make_shared<const FileHits>();
    }
    const std::optional<EntryStat> st = file.entry().stat();
    if (!st) return unreadable();
    v.kind = Verdict::Kind::kMatch;
    v.stat = *st;
    return v;
}

void FilePipeline::deliver(PipelineFile& file, const Verdict& verdict, const TargetDir& target_dir) const {
    switch (verdict.kind) {
        case Verdict::Kind::kLeft: return;
        case Verdict::Kind::kUnreadable: return file.report_unreadable(run_, verdict.why);
        case Verdict::Kind::kMatch: break;
    }
    file.report(run_, verdict.stat, verdict.size_read, verdict.hits);
    if (run_.config.do_copy && target_dir) file.copy(copier_, *target_dir);
}

void FilePipeline::take(PipelineFile& file, const TargetDir& target_dir) const {
    try {
        deliver(file, judge(file, target_dir), target_dir);
    } catch (...) {
        // A failure ends this file's way only.
    }
}

bool FilePipeline::left_unread(const platform::FolderHandle* folder, const std::string& folder_path,
                               std::string_view name, const cache::FolderRecord* records) const {
    return content_ && content_->fails_unread(folder, folder_path, name, records);
}

}  // namespace qm

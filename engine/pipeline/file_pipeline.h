// FilePipeline: the one way a file goes through a run, wherever it lies (a file on disk, an
// archive member, at any depth): the include masks, hidden files left out, an archive searched
// by its members instead, the exclusion masks, the metadata filters, the content test, and then
// the report and the copy. What differs between kinds of file sits behind PipelineFile; the
// content test behind ContentTest (content_test.h), the cache among its layers. Made once per
// run and only read afterwards: any number of workers may take files through it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entry.h"
#include "engine/pipeline/content_test.h"
#include "engine/run_context.h"

namespace qm {

class NameMasks;
class MetadataFilter;
namespace copy {
class Copier;
}

// What the pipeline asks of one file. Each step asks at most once; none throws.
class PipelineFile {
public:
    virtual ~PipelineFile() = default;
    // The file's own name, which the masks test.
    virtual const std::string& name() const = 0;
    virtual bool hidden() const { return false; }
    // True when the file was searched as an archive (its members went through the pipeline)
    // instead of as a file.
    virtual bool searched_as_archive(const TargetDir& /*target_dir*/) { return false; }
    // Made ready for the metadata filters (`size_tested`: the size filter is on); false ends the
    // file here, after reporting it where there is something to say.
    virtual bool ready_for_filters(bool /*size_tested*/) { return true; }
    virtual const Entry& entry() const = 0;
    // Why entry() had no metadata, when that is to be reported; kNone otherwise.
    virtual platform::ListFailure metadata_failure() const { return platform::ListFailure::kNone; }
    virtual void report_unreadable(const RunContext& run, platform::ListFailure why) const = 0;
    // True when its content cannot be tested at all (an encrypted member), reported skipped here.
    virtual bool refuses_content(const RunContext& /*run*/) const { return false; }
    virtual ContentSource& content() = 0;
    // Reports the file as a match; `size_read` is what its data gave when read to its end, `hits`
    // what the content test counted (null when the run counts none).
    virtual void report(const RunContext& run, const EntryStat& st, std::optional<std::uint64_t> size_read,
                        std::shared_ptr<const FileHits> hits) = 0;
    // Copies the reported file into the run's copy folder.
    virtual void copy(const copy::Copier& copier, const std::string& target_dir) = 0;
};

class FilePipeline {
public:
    // `content` is null when the run tests no content.
    FilePipeline(const RunContext& run, const NameMasks& masks, const MetadataFilter& filter,
                 const ContentTest* content, const copy::Copier& copier)
        : run_(run), masks_(masks), filter_(filter), content_(content), copier_(copier) {}

    // What the steps up to the content test found.
    struct Verdict {
        enum class Kind { kLeft, kMatch, kUnreadable } kind = Kind::kLeft;
        EntryStat stat{};
        std::optional<std::uint64_t> size_read;
        std::shared_ptr<const FileHits> hits;
        platform::ListFailure why = platform::ListFailure::kNone;  // kUnreadable: why
    };
    // The steps up to and with the content test; any thread. A file without an answer from the
    // content test is reported skipped there; everything else is left to deliver().
    Verdict judge(PipelineFile& file, const TargetDir& target_dir) const;
    // The report, then the copy. A walk that reports in its own order judges first and delivers
    // later; both may be on different threads, one file on one at a time.
    void deliver(PipelineFile& file, const Verdict& verdict, const TargetDir& target_dir) const;
    // Both; a failure ends this file's way only.
    void take(PipelineFile& file, const TargetDir& target_dir) const;

    // True when the file `name` of a listed folder would be taken to no report and no skipped
    // line, known without a read: every way to either passes the content test, which says the
    // file fails it. `records`: what the tree cache loaded for the folder. Not for a file that
    // is searched as an archive, which its members answer for.
    bool left_unread(const platform::FolderHandle* folder, const std::string& folder_path, std::string_view name,
                     const cache::FolderRecord* records) const;

    bool tests_content() const { return content_ != nullptr; }
    const ContentTest* content() const { return content_; }
    const RunContext& run() const { return run_; }
    const NameMasks& masks() const { return masks_; }
    const MetadataFilter& filter() const { return filter_; }
    const copy::Copier& copier() const { return copier_; }

private:
    const RunContext& run_;
    const NameMasks& masks_;
    const MetadataFilter& filter_;
    const ContentTest* content_;
    const copy::Copier& copier_;
};

}  // namespace qm

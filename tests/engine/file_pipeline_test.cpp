// The order of the pipeline's steps, on files made up for it: what a file must pass before the
// next step is asked of it, and that only a file that passes them all is reported, then copied.
#include "engine/pipeline/file_pipeline.h"

#include "engine/copy/copier.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "tests/support/run_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using Steps = std::vector<std::string>;

// Plays both the pipeline's file and its content source: content() hands back the object itself,
// so the content test logs the same name. Each logged call appends to one list shared with
// MadeUpContent, and that list is what the tests compare.
class MadeUpFile final : public PipelineFile, public ContentSource {
public:
    MadeUpFile(std::string name, Steps& steps) : name_(std::move(name)), steps_(steps) {}
    bool hidden_ = false;
    bool archive_ = false;
    // An empty value stands for metadata that can't be read. The size of 10 is what shows up as
    // "report 10" in the expected steps.
    std::optional<EntryStat> stat_ = EntryStat{10, 0, 0};

    const std::string& name() const override { return name_; }
    const std::string& shown() const override { return name_; }
    bool hidden() const override { return hidden_; }
    // The question is logged before the answer is given, so "archive?" appears whether or not the
    // file is then searched as an archive.
    bool searched_as_archive(const TargetDir&) override {
        steps_.push_back("archive?");
        return archive_;
    }
    const Entry& entry() const override { return entry_; }
    // Derived from stat_ so that it can't disagree with entry_.stat(): resetting stat_ empties the
    // one and turns the other into kDenied.
    platform::ListFailure metadata_failure() const override {
        return stat_ ? platform::ListFailure::kNone : platform::ListFailure::kDenied;
    }
    void report_unreadable(const RunContext&, platform::ListFailure) const override { steps_.push_back("unreadable"); }
    ContentSource& content() override { return *this; }
    void report(const RunContext&, const EntryStat& st, std::optional<std::uint64_t>,
                std::shared_ptr<const FileHits>) override {
        steps_.push_back("report " + std::to_string(st.st_size));
    }
    void copy(const copy::Copier&, const std::string& target_dir) override {
        steps_.push_back("copy to " + target_dir);
    }

private:
    // Reads through a reference to the enclosing file, so changes made to stat_ after construction
    // are seen. entry_ is built before name_ and steps_, which is fine because its constructor
    // only binds the reference.
    struct MadeUpEntry final : Entry {
        const MadeUpFile& file;
        explicit MadeUpEntry(const MadeUpFile& f) : file(f) {}
        const std::string& name() const override { return file.name_; }
        std::optional<EntryStat> stat() const override { return file.stat_; }
    } entry_{*this};
    std::string name_;
    // The list belongs to the test and must outlive this object.
    Steps& steps_;
};

class MadeUpContent final : public ContentTest {
public:
    MadeUpContent(bool passes, Steps& steps) : passes_(passes), steps_(steps) {}
    // The answer is fixed at construction and the source is asked only for its name, so a row
    // decides the outcome without any real content.
    ContentAnswer test(ContentSource& source) const override {
        steps_.push_back("content " + source.name());
        return {passes_, std::nullopt, false, {}};
    }

private:
    bool passes_;
    Steps& steps_;
};

// A run's masks, filters and copier over `config`, and the pipeline made of them.
struct MadeUpRun {
    // Masks and filter take parts.config, not the parameter, which may be a temporary, as in the
    // second test. The comma expression is a single argument: it starts the filter, then yields
    // the context, so the filter has been started before the pipeline is built.
    explicit MadeUpRun(const SearchConfig& config, const ContentTest* content)
        : parts(config),
          masks(parts.config),
          filter(parts.config),
          copier(parts.context),
          pipeline((filter.start(0), parts.context), masks, filter, content, copier) {}
    // Members are constructed in this order, and the later ones use the earlier; moving parts or
    // pipeline would hand out objects not yet built.
    test::RunParts parts;
    const NameMasks masks;
    MetadataFilter filter;
    const copy::Copier copier;
    const FilePipeline pipeline;
};

TEST(FilePipeline, EachStepIsAskedOnlyOfAFileThatPassedTheOnesBefore) {
    // The defaults describe a file that passes every step, so a row names only what differs from
    // that.
    struct Case {
        const char* what;
        std::string name = "a.txt";
        bool hidden = false, archive = false, content = true, content_passes = true, size_filter = false,
             readable = true;
        Steps expected;
    };
    const std::vector<Case> cases = {
        {.what = "passes every step", .expected = {"archive?", "content a.txt", "report 10", "copy to /out"}},
        {.what = "no content test", .content = false, .expected = {"archive?", "report 10", "copy to /out"}},
        {.what = "include mask fails: nothing is asked", .name = "a.log", .expected = {}},
        {.what = "hidden: not even entered as an archive", .hidden = true, .expected = {}},
        {.what = "searched as an archive instead", .archive = true, .expected = {"archive?"}},
        {.what = "exclusion mask after the archive step", .name = "skip.txt", .expected = {"archive?"}},
        {.what = "content fails: no report, no copy",
         .content_passes = false,
         .expected = {"archive?", "content a.txt"}},
        {.what = "metadata wanted and unreadable: skipped before the content",
         .size_filter = true,
         .readable = false,
         .expected = {"archive?", "unreadable"}},
        {.what = "metadata unreadable after the content passed",
         .readable = false,
         .expected = {"archive?", "content a.txt", "unreadable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchConfig config;
        // "a.log" fails this mask, while "skip.txt" passes it and is stopped only by the exclusion
        // mask, which shows that the two are applied at different points.
        config.file_masks = {"*.txt"};
        config.exclude_masks = {"skip*"};
        config.skip_hidden = true;
        config.do_copy = true;
        // With the size filter on, metadata is needed before the content test; with it off, the
        // same unreadable file gets as far as "content a.txt" and fails only when it is to be
        // reported.
        config.size_enabled = c.size_filter;
        Steps steps;
        const MadeUpContent content(c.content_passes, steps);
        const MadeUpRun run(config, c.content ? &content : nullptr);
        MadeUpFile file(c.name, steps);
        file.hidden_ = c.hidden;
        file.archive_ = c.archive;
        if (!c.readable) file.stat_.reset();
        run.pipeline.take(file, std::string("/out"));
        // Comparing the whole list catches a step that is missing, extra or out of order.
        EXPECT_EQ(steps, c.expected);
    }
}

TEST(FilePipeline, JudgingReportsNothingUntilTheVerdictIsDelivered) {
    Steps steps;
    const MadeUpContent content(true, steps);
    const MadeUpRun run({}, &content);
    MadeUpFile file("a.txt", steps);
    const FilePipeline::Verdict verdict = run.pipeline.judge(file, std::nullopt);
    // Judging alone has already asked the archive and content questions, yet no report is logged.
    EXPECT_EQ(steps, (Steps{"archive?", "content a.txt"}));
    ASSERT_EQ(verdict.kind, FilePipeline::Verdict::Kind::kMatch);
    // Without a copy folder the match is reported and nothing copied.
    run.pipeline.deliver(file, verdict, std::nullopt);
    // The list still holds the steps from judging, so delivery added the report alone and asked
    // nothing a second time.
    EXPECT_EQ(steps, (Steps{"archive?", "content a.txt", "report 10"}));
}

}  // namespace
}  // namespace qm

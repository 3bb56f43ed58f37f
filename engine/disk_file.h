// A file on disk on its way through the pipeline, and the two ways a walk reads its metadata:
// by path, once however many steps ask (OnceEntry), or relative to the open folder the walk is
// listing, from the listing where it has it (ListedEntry).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/entry.h"
#include "engine/pipeline/file_pipeline.h"
#include "platform/dir_listing.h"

namespace qm {

struct ArchiveScanner;

// An entry whose metadata is read once, when first asked for, and that can say why it had none.
class MeteredEntry : public Entry {
public:
    std::optional<EntryStat> stat() const final;
    // Why stat() had no answer, when that is to be reported: nothing when it was read, or the
    // file has gone (a dangling link too), which has nothing to report.
    platform::ListFailure failure() const;

protected:
    virtual std::optional<EntryStat> read_stat(platform::ListFailure& why) const = 0;

private:
    mutable bool read_ = false;
    mutable std::optional<EntryStat> stat_;
    mutable platform::ListFailure why_ = platform::ListFailure::kNone;
};

class OnceEntry final : public MeteredEntry {
public:
    explicit OnceEntry(const SimpleEntry& entry) : entry_(entry) {}
    const std::string& name() const override { return entry_.name(); }
    std::optional<double> time(FileTimeKind kind) const override;
    bool time_not_kept(FileTimeKind kind) const override { return entry_.time_not_kept(kind); }

private:
    std::optional<EntryStat> read_stat(platform::ListFailure& why) const override { return entry_.stat(&why); }
    const SimpleEntry& entry_;
};

class ListedEntry final : public MeteredEntry {
public:
    ListedEntry(const platform::FolderHandle& folder, const platform::FolderListing& listing, std::size_t index,
                const std::string& path, const std::string& name)
        : folder_(folder), listing_(listing), index_(index), path_(path), name_(name) {}
    const std::string& name() const override { return name_; }
    // Creation and access times are not in the listing's metadata: read them by path.
    std::optional<double> time(FileTimeKind kind) const override;
    bool time_not_kept(FileTimeKind kind) const override { return SimpleEntry(path_, name_).time_not_kept(kind); }

private:
    std::optional<EntryStat> read_stat(platform::ListFailure& why) const override;
    const platform::FolderHandle& folder_;
    const platform::FolderListing& listing_;
    std::size_t index_;
    const std::string& path_;
    const std::string& name_;
};

class DiskFile final : public PipelineFile, public ContentSource {
public:
    // `folder`: the file's folder held open, which its identity is read relative to, or null.
    // `archives`: the run's archive scanner when archives are searched, else null.
    DiskFile(const std::string& path, const MeteredEntry& entry, const platform::FolderHandle* folder,
             const ArchiveScanner* archives)
        : path_(path), entry_(entry), folder_(folder), archives_(archives) {}

    const std::string& name() const override { return entry_.name(); }
    bool hidden() const override;
    bool searched_as_archive(const TargetDir& target_dir) override;
    const Entry& entry() const override { return entry_; }
    platform::ListFailure metadata_failure() const override { return entry_.failure(); }
    void report_unreadable(const RunContext& run, platform::ListFailure why) const override {
        run.report_skipped(path_, why);
    }
    ContentSource& content() override { return *this; }
    void report(const RunContext& run, const EntryStat& st, std::optional<std::uint64_t> size_read,
                std::shared_ptr<const FileHits> hits) override;
    void copy(const copy::Copier& copier, const std::string& target_dir) override;

    const std::string& shown() const override { return path_; }
    const std::string* disk_path() const override { return &path_; }
    const platform::FolderHandle* folder() const override { return folder_; }

private:
    const std::string& path_;
    const MeteredEntry& entry_;
    const platform::FolderHandle* folder_;
    const ArchiveScanner* archives_;
};

}  // namespace qm

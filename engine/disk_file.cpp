#include "engine/disk_file.h"

#include "engine/archive/archive_scan.h"
#include "engine/archive/member_names.h"
#include "engine/copy/copier.h"
#include "engine/metadata_filter.h"

namespace qm {

std::optional<EntryStat> MeteredEntry::stat() const {
    if (!read_) {
        stat_ = read_stat(why_);
        read_ = true;
    }
    return stat_;
}

platform::ListFailure MeteredEntry::failure() const {
    if (!read_ || stat_ || why_ == platform::ListFailure::kVanished) return platform::ListFailure::kNone;
    return why_;
}

std::optional<double> OnceEntry::time(FileTimeKind kind) const {
    if (kind == FileTimeKind::kModified) return Entry::time(kind);
    return entry_.time(kind);
}

std::optional<EntryStat> ListedEntry::read_stat(platform::ListFailure& why) const {
    const auto info = platform::listed_file_info(folder_, listing_, index_, path_, &why);
    if (!info) return std::nullopt;
    return EntryStat{info->size, info->mtime, info->attributes};
}

std::optional<double> ListedEntry::time(FileTimeKind kind) const {
    if (kind == FileTimeKind::kModified) return Entry::time(kind);
    return SimpleEntry(path_, name_).time(kind);
}

bool DiskFile::hidden() const { return MetadataFilter::is_hidden(entry_); }

bool DiskFile::searched_as_archive(const TargetDir& target_dir) {
    // A file whose name promises an archive of a later format but whose content is none is
    // searched as a file.
    return archives_ && archive::archive_kind(name()) != archive::ArchiveKind::None &&
        archives_->scan(path_, target_dir);
}

void DiskFile::report(const RunContext& run, const EntryStat& st, std::optional<std::uint64_t> /*size_read*/,
                      std::shared_ptr<const FileHits> hits) {
    run.report_match(path_, st, false, true, std::move(hits));
}

void DiskFile::copy(const copy::Copier& copier, const std::string& target_dir) {
    copier.copy_file(path_, name(), target_dir);
}

}  // namespace qm

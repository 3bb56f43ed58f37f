#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/archive/member_names.h"
#include "engine/archive/member_source.h"
#include "engine/archive/member_spool.h"
#include "engine/archive/tar_reader.h"
#include "engine/archive/virtual_entry.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/archive_scan.h"
#include "engine/pipeline/file_pipeline.h"
#include "engine/cache/content_summary.h"
#include "engine/cache/member_summaries.h"
#include "engine/content/content_matcher.h"
#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "platform/scratch_file.h"

namespace qm {

namespace {

constexpr std::size_t kCopyBlock = 1048576;
constexpr const char* kDamaged = "unreadable or damaged archive data";
constexpr const char* kLeadsNowhere = "link leads to no file in the archive";
constexpr const char* kNotFollowed = "link not followed inside a nested archive";

char* extract_buffer() {
    thread_local std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    return buf.get();
}

// Opens a member anew for every call: the way of callers outside a scan.
class FreshSource final : public archive::MemberSource {
public:
    FreshSource(const VirtualEntry& e, const ArchiveScanner& s) : e_(e), s_(s) {}
    std::unique_ptr<ByteStream> open() override {
        return archive::open_member_fresh(e_.archive_path(), e_.chain(), e_.member_info(), s_.limits, &s_.run.stop);
    }

private:
    const VirtualEntry& e_;
    const ArchiveScanner& s_;
};

// A ZIP member read from the archive the scan holds open. Stored data is no decompression and
// costs the budget nothing.
class ZipScanSource final : public archive::MemberSource {
public:
    ZipScanSource(platform::InputFile& f, const ZipMemberInfo& m, DecompressionBudget& b, const ArchiveLimits& l)
        : f_(f), m_(m), b_(b), limits_(l) {}
    std::unique_ptr<ByteStream> open() override {
        auto stream = archive::open_zip_member(f_, m_, limits_, &why_);
        if (!stream || m_.method == 0) return stream;
        return std::make_unique<ChargedStream>(std::move(stream), b_);
    }
    std::optional<SkipReason> failure() const override { return why_; }

private:
    platform::InputFile& f_;
    const ZipMemberInfo& m_;
    DecompressionBudget& b_;
    const ArchiveLimits& limits_;
    std::optional<SkipReason> why_;
};

class Borrowed final : public ByteStream {
public:
    explicit Borrowed(ByteStream& s) : s_(s) {}
    long long read(char* buf, std::size_t n) override { return s_.read(buf, n); }

private:
    ByteStream& s_;
};

// A member of an archive inside another: its data can be read once, as the reader passes.
class OneShotSource final : public archive::MemberSource {
public:
    OneShotSource(archive::TarReader& r, const TarMemberInfo& m) : reader_(r), m_(m) {}
    std::unique_ptr<ByteStream> open() override {
        if (m_.kind != TarMemberInfo::Kind::Data || used_ || m_.refusal) return nullptr;
        used_ = true;
        return std::make_unique<Borrowed>(reader_.data());
    }
    bool one_shot() const override { return true; }
    std::optional<SkipReason> failure() const override { return reader_.data_failure(); }

private:
    archive::TarReader& reader_;
    const TarMemberInfo& m_;
    bool used_ = false;
};

// A tar member that is not a link: the first stream is the scan's own position in the archive;
// a second one (an extraction after a content test) opens the archive again.
class TarScanSource final : public archive::MemberSource {
public:
    TarScanSource(const std::string& path, archive::TarReader& r, const TarMemberInfo& m, const ArchiveScanner& s)
        : path_(path), reader_(r), m_(m), s_(s) {}
    std::unique_ptr<ByteStream> open() override {
        if (m_.kind != TarMemberInfo::Kind::Data || m_.refusal) return nullptr;
        if (used_) return archive::open_tar_member_at(path_, m_.index, s_.limits, &s_.run.stop);
        used_ = true;
        return std::make_unique<Borrowed>(reader_.data());
    }
    std::optional<SkipReason> failure() const override { return reader_.data_failure(); }

private:
    const std::string& path_;
    archive::TarReader& reader_;
    const TarMemberInfo& m_;
    const ArchiveScanner& s_;
    bool used_ = false;
};

class FileStream final : public ByteStream {
public:
    explicit FileStream(platform::InputFile f) : f_(std::move(f)) {}
    long long read(char* buf, std::size_t n) override { return f_.read(buf, n); }

private:
    platform::InputFile f_;
};

// A copy already made, or a member held aside, read again.
class CopySource final : public archive::MemberSource {
public:
    explicit CopySource(std::string path) : path_(std::move(path)) {}
    std::unique_ptr<ByteStream> open() override {
        auto file = platform::InputFile::open(path_);
        return file ? std::make_unique<FileStream>(std::move(*file)) : nullptr;
    }

private:
    std::string path_;
};

// A link target's data as the content test reads it, written into a pending copy as it goes,
// so that one read of the archive serves both the test and the copy.
class SpoolingStream final : public ByteStream {
public:
    SpoolingStream(ByteStream& in, copy::PendingCopy* out) : in_(in), out_(out) {}
    long long read(char* buf, std::size_t n) override {
        long long r = in_.read(buf, n);
        if (r < 0 || (r > 0 && out_ && !out_->write(buf, static_cast<std::size_t>(r)))) ok_ = false;
        return r;
    }
    // Reads on to the end into the copy; true when all of the data arrived there.
    bool drain(const StopFlag& stop) {
        char* buf = extract_buffer();
        for (;;) {
            if (stop.is_set()) return false;
            long long r = read(buf, kCopyBlock);
            if (r <= 0) return r == 0 && ok_;
        }
    }

private:
    ByteStream& in_;
    copy::PendingCopy* out_;
    bool ok_ = true;
};

// Keeps the bytes a reader takes from a member while the member is tried as an archive, so that
// a member that proves to be none is still read from its start, as the same file on disk would
// be. Past `cap` nothing more is kept.
class RecordingStream final : public ByteStream {
public:
    RecordingStream(std::unique_ptr<ByteStream> in, std::uint64_t cap) : in_(std::move(in)), cap_(cap) {}
    long long read(char* buf, std::size_t n) override {
        const long long r = in_->read(buf, n);
        if (r < 0) failed_ = true;
        if (r > 0 && !overflowed_) {
            if (kept_.size() + static_cast<std::size_t>(r) > cap_) {
                overflowed_ = true;
                kept_ = std::string();
            } else {
                kept_.append(buf, static_cast<std::size_t>(r));
            }
        }
        return r;
    }
    // The member's data from its start, the kept bytes first; nullptr past the cap.
    std::unique_ptr<ByteStream> replay() &&;

private:
    friend class ReplayStream;
    std::unique_ptr<ByteStream> in_;
    std::uint64_t cap_;
    std::string kept_;
    bool overflowed_ = false;
    bool failed_ = false;
};

class ReplayStream final : public ByteStream {
public:
    explicit ReplayStream(RecordingStream&& r) : in_(std::move(r.in_)), kept_(std::move(r.kept_)), failed_(r.failed_) {}
    long long read(char* buf, std::size_t n) override {
        if (at_ < kept_.size()) {
            const std::size_t k = std::min(n, kept_.size() - at_);
            std::memcpy(buf, kept_.data() + at_, k);
            at_ += k;
            return static_cast<long long>(k);
        }
        // A stream that failed once is not asked again.
        return failed_ ? -1 : in_->read(buf, n);
    }

private:
    std::unique_ptr<ByteStream> in_;
    std::string kept_;
    std::size_t at_ = 0;
    bool failed_;
};

std::unique_ptr<ByteStream> RecordingStream::replay() && {
    if (overflowed_) return nullptr;
    return std::make_unique<ReplayStream>(std::move(*this));
}

// A member held aside whole, read again from its start.
class SpoolStream final : public ByteStream {
public:
    explicit SpoolStream(std::unique_ptr<archive::MemberSpool> spool) : owned_(std::move(spool)), spool_(*owned_) {}
    explicit SpoolStream(archive::MemberSpool& spool) : spool_(spool) {}
    long long read(char* buf, std::size_t n) override {
        const long long r = spool_.read_at(at_, buf, n);
        if (r > 0) at_ += static_cast<std::uint64_t>(r);
        return r;
    }

private:
    std::unique_ptr<archive::MemberSpool> owned_;
    archive::MemberSpool& spool_;
    std::uint64_t at_ = 0;
};

// A member held aside whole, which can then be read as often as a member on disk.
class HeldSource final : public archive::MemberSource {
public:
    explicit HeldSource(archive::MemberSpool& spool) : spool_(spool) {}
    std::unique_ptr<ByteStream> open() override { return std::make_unique<SpoolStream>(spool_); }

private:
    archive::MemberSpool& spool_;
};

// A member's source after a try as an archive: the first stream is the one that try left, read
// from the start; later ones come from the source itself.
class ResumedSource final : public archive::MemberSource {
public:
    ResumedSource(archive::MemberSource& source, std::unique_ptr<ByteStream> first)
        : source_(source), first_(std::move(first)) {}
    std::unique_ptr<ByteStream> open() override { return first_ ? std::move(first_) : source_.open(); }
    bool one_shot() const override { return source_.one_shot(); }

private:
    archive::MemberSource& source_;
    std::unique_ptr<ByteStream> first_;
};

bool is_data_kind(const MemberInfo& m) {
    const auto* tar = std::get_if<TarMemberInfo>(&m);
    return !tar || tar->kind != TarMemberInfo::Kind::NoData;
}

bool is_link(const TarMemberInfo& m) {
    return m.kind == TarMemberInfo::Kind::HardLink || m.kind == TarMemberInfo::Kind::SymLink ||
        m.kind == TarMemberInfo::Kind::LaterLink;
}

bool is_encrypted(const MemberInfo& m) {
    if (const auto* zip = std::get_if<ZipMemberInfo>(&m)) return zip->encrypted();
    return std::get<TarMemberInfo>(m).encrypted;
}

bool size_known(const MemberInfo& m) {
    const auto* tar = std::get_if<TarMemberInfo>(&m);
    return !tar || tar->size_known;
}

// Why a member's data could not be read, for a copy that fails.
std::string unreadable_reason(const archive::MemberSource& source) {
    const std::optional<SkipReason> why = source.failure();
    return why ? skip_text(*why) : kDamaged;
}

// A member whose data could not be read for a known reason is listed as skipped with it.
void report_unread(const ArchiveScanner& s, const VirtualEntry& entry, const archive::MemberSource& source) {
    if (const std::optional<SkipReason> why = source.failure()) s.run.report_skipped(entry.full_path(), *why);
}

void extract(const ArchiveScanner& s, const VirtualEntry& entry, const std::string& target_dir,
             archive::MemberSource& source) {
    auto stream = source.open();
    if (!stream) return s.copier.log_failure(entry.full_path(), unreadable_reason(source));
    s.copier.copy_stream(*stream, entry.full_path(), archive::safe_file_name(entry.name()), target_dir,
                         [&] { return unreadable_reason(source); });
}

// The name masks and the metadata filters: what a link must pass before its target is read.
bool admitted(const ArchiveScanner& s, const VirtualEntry& entry) {
    const std::string& name = entry.name();
    return s.pipeline.masks().include(name) && !s.pipeline.masks().exclude(name) && s.pipeline.filter().passes(entry);
}

// `read_size`: the member's size as its data gave it, read to the end; what the list shows over
// a size its header gives (the size of a compressed file's data may be only a hint).
void report(const RunContext& run, const VirtualEntry& entry, const EntryStat& stat,
            std::optional<std::uint64_t> read_size = std::nullopt, std::shared_ptr<const FileHits> hits = {}) {
    if (!read_size && size_known(entry.member_info())) return run.report_member(entry, stat, true, std::move(hits));
    EntryStat st = stat;
    st.st_size = read_size.value_or(0);
    run.report_member(entry, st, read_size.has_value(), std::move(hits));
}

// Where a scan stands: the budget of the archive on disk, and how deep inside it.
struct Level {
    DecompressionBudget& budget;
    int depth;                                 // 1 for an archive on disk
    bool fresh = false;                        // one member opened anew, outside a scan
    cache::ArchiveMembers* members = nullptr;  // the tree cache's summaries of a ZIP's members
};

bool scan_nested(const ArchiveScanner& s, const VirtualEntry& entry, archive::ArchiveKind kind,
                 const TargetDir& target_dir, archive::MemberSource& source, const Level& level,
                 std::unique_ptr<ByteStream>& rest);

// A listing that ended before the archive did: at a cap (logged, and the archive listed as
// skipped), or at damage (the last member listed is named, or the archive when there was none).
void report_ending(const ArchiveScanner& s, const std::string& archive, const std::string& last,
                   const archive::TarReader& reader, const DecompressionBudget& budget) {
    if (!reader.refusal().empty()) {
        s.run.log("Err Archive: " + archive + ": " + reader.refusal(), LogKind::kError);
        s.run.report_skipped(archive, SkipReason::kTooMuchMemory);
    } else if (reader.damaged() && !s.run.stop.is_set() && !budget.spent()) {
        s.run.report_skipped(last, SkipReason::kDamagedArchive);
    }
}

void log_no_scratch(const ArchiveScanner& s, const VirtualEntry& entry, const std::string& why, SkipReason reason) {
    s.run.log("Err Archive: " + entry.full_path() + ": no scratch file to hold it: " + why, LogKind::kError);
    s.run.report_skipped(entry.full_path(), reason);
}

// One member on its way through the run's pipeline. What a member has beyond a file on disk:
// it may be an archive itself, entered to the run's depth; its size may be known only once its
// data is read; its data may come by only once (a member of an archive inside another), in which
// case a copy is written while the content test reads it; and it may be held aside whole, under a
// name for the document readers, or to learn its size, after which every read reads what is held.
class MemberFile final : public PipelineFile, public ContentSource {
public:
    MemberFile(const ArchiveScanner& s, const VirtualEntry& entry, archive::MemberSource& source, const Level& level,
               const TargetDir& target_dir)
        : s_(s),
          entry_(entry),
          source_(&source),
          level_(level),
          copying_(s.run.config.do_copy && target_dir && is_data_kind(entry.member_info())),
          target_dir_(target_dir) {}

    const std::string& name() const override { return entry().name(); }
    const std::string& shown() const override { return entry().full_path(); }
    const VirtualEntry& entry() const override { return sized_ ? *sized_ : entry_; }
    void report_unreadable(const RunContext&, platform::ListFailure) const override {}

    bool searched_as_archive(const TargetDir& target_dir) override {
        if (!is_data_kind(entry_.member_info()) || is_encrypted(entry_.member_info())) return false;
        const archive::ArchiveKind kind = archive::archive_kind(entry_.name());
        if (kind == archive::ArchiveKind::None) return false;
        if (level_.depth < s_.run.config.archive_depth) {
            std::unique_ptr<ByteStream> rest;
            if (scan_nested(s_, entry_, kind, target_dir, *source_, level_, rest)) return true;
            resumed_.emplace(*source_, std::move(rest));
            source_ = &*resumed_;
        } else if (!level_.fresh) {
            // Its members stay unread, which the list must say (an archive that holds itself
            // ends here); the member itself is still searched as a file.
            s_.run.report_skipped(entry_.full_path(), SkipReason::kArchiveDepth);
        }
        return false;
    }

    // A size filter on a member whose header gives no size (a compressed file's): the data, read
    // to its end, tells it, where it can be read again for the content test and the copy.
    bool ready_for_filters(bool size_tested) override {
        if (!size_tested || size_known(entry_.member_info())) return true;
        if (!source_->one_shot()) {
            if (auto size = size_by_reading()) with_size(*size);
            return true;
        }
        // Data that comes by only once is held aside whole, and the size filter, the content test
        // and the copy read what is held. Its bytes were charged to the budget as they were
        // decoded, which bounds what is held.
        auto stream = source_->open();
        if (!stream) return true;
        std::string scratch_failure;
        spool_ = archive::MemberSpool::fill(*stream, s_.limits, &s_.run.stop, nullptr, &scratch_failure);
        if (!spool_) {
            // A spent budget the caller lists, damage the end of the archive's listing.
            if (!scratch_failure.empty()) log_no_scratch(s_, entry_, scratch_failure, SkipReason::kArchiveScratch);
            else qm::report_unread(s_, entry_, *source_);
            return false;
        }
        with_size(spool_->size());
        spooled_.emplace(*spool_);
        source_ = &*spooled_;
        return true;
    }

    bool refuses_content(const RunContext& run) const override {
        if (!is_encrypted(entry_.member_info())) return false;
        run.report_skipped(entry_.full_path(), SkipReason::kEncrypted);
        return true;
    }

    ContentSource& content() override { return *this; }
    bool has_data() const override { return is_data_kind(entry_.member_info()); }

    std::unique_ptr<ByteStream> open() override {
        if (named_) return CopySource(named_->path()).open();
        // Read once for both the content test and its copy: the data goes into a pending copy as
        // the test reads it, named when the member is a match.
        if (copying_ && source_->one_shot())
            return start_copy() ? std::make_unique<Borrowed>(once_->spooling) : nullptr;
        return source_->open();
    }
    void report_unread(const RunContext&) const override { qm::report_unread(s_, entry(), *source_); }

    std::optional<Held> held(const RunContext&) override {
        if (named_) return Held{named_->path(), named_->size()};
        auto stream = source_->open();
        // A member that cannot be read is no match, whatever an inverted test would say.
        if (!stream) return std::nullopt;
        std::optional<platform::NamedScratchFile> file = platform::NamedScratchFile::create();
        auto no_scratch = [&] {
            std::string why = platform::last_error_text();
            if (why.empty()) why = "it could not be written";
            log_no_scratch(s_, entry_, why, SkipReason::kDocumentScratch);
            return std::nullopt;
        };
        if (!file) return no_scratch();
        char* buf = extract_buffer();
        for (;;) {
            if (s_.run.stop.is_set()) return std::nullopt;
            const long long n = stream->read(buf, kCopyBlock);
            // Damaged data, or the budget spent (which the caller lists): no match.
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            if (!file->append(buf, static_cast<std::size_t>(n))) return no_scratch();
        }
        if (!file->close()) return no_scratch();
        named_.emplace(std::move(*file));
        return Held{named_->path(), named_->size()};
    }

    std::optional<MemberSummarySlot> member_summaries() override {
        const auto* zip = level_.members ? std::get_if<ZipMemberInfo>(&entry_.member_info()) : nullptr;
        if (!zip || named_) return std::nullopt;
        DecompressionBudget& budget = level_.budget;
        const bool stored = zip->method == 0;  // no decompression: costs the budget nothing
        return MemberSummarySlot{*level_.members, zip->header_offset, zip->file_size,
                                 [&budget, stored](std::uint64_t bytes) { return stored || budget.charge(bytes); }};
    }

    void report(const RunContext& run, const EntryStat& st, std::optional<std::uint64_t> size_read,
                std::shared_ptr<const FileHits> hits) override {
        // A copy written as the data is read reads the member to its end, which gives a size no
        // header gave.
        if (copying_ && source_->one_shot() && !named_ && start_copy()) {
            once_->drained = once_->pending && once_->spooling.drain(s_.run.stop);
            size_read = once_->counted.size();
        }
        qm::report(run, entry(), st, size_read, std::move(hits));
    }

    void copy(const copy::Copier& copier, const std::string& target_dir) override {
        if (!is_data_kind(entry_.member_info())) return;
        if (named_) {
            CopySource from(named_->path());
            return extract(s_, entry(), target_dir, from);
        }
        if (!source_->one_shot()) return extract(s_, entry(), target_dir, *source_);
        const std::string& shown = entry().full_path();
        if (!once_) {
            // Listed, so its copy is owed: a link here has no data to give, as the archive it is
            // in is read in one pass.
            const auto* tar = std::get_if<TarMemberInfo>(&entry_.member_info());
            if (tar && is_link(*tar)) return copier.log_failure(shown, kNotFollowed);
            return copier.log_failure(shown, unreadable_reason(*source_));
        }
        if (!once_->pending) return copier.log_failure(shown, once_->no_copy);
        if (!once_->drained) {
            if (!s_.run.stop.is_set()) copier.log_failure(shown, unreadable_reason(*source_));
            return;
        }
        copier.commit(*once_->pending, shown, archive::safe_file_name(entry().name()));
    }

private:
    // The data read once, and the copy it is written into as it goes.
    struct Once {
        explicit Once(std::unique_ptr<ByteStream> data, const std::string& target_dir)
            : data(std::move(data)),
              pending(copy::PendingCopy::create(target_dir)),
              counted(*this->data),
              spooling(counted, pending ? &*pending : nullptr) {
            if (!pending) no_copy = platform::last_error_text();
        }
        std::unique_ptr<ByteStream> data;
        std::optional<copy::PendingCopy> pending;
        std::string no_copy;
        CountingStream counted;
        SpoolingStream spooling;
        bool drained = false;
    };
    bool start_copy() {
        if (once_) return true;
        if (once_tried_) return false;
        once_tried_ = true;
        auto data = source_->open();
        if (!data) return false;
        once_ = std::make_unique<Once>(std::move(data), *target_dir_);
        return true;
    }
    std::optional<std::uint64_t> size_by_reading() {
        auto stream = source_->open();
        if (!stream) return std::nullopt;
        CountingStream counted(*stream);
        char* buf = extract_buffer();
        while (!s_.run.stop.is_set() && counted.read(buf, kCopyBlock) > 0) {
        }
        return counted.size();
    }
    void with_size(std::uint64_t size) {
        TarMemberInfo info = std::get<TarMemberInfo>(entry_.member_info());
        info.size = size;
        info.size_known = true;
        sized_.emplace(entry_.with_info(std::move(info)));
    }

    const ArchiveScanner& s_;
    const VirtualEntry& entry_;
    archive::MemberSource* source_;
    const Level& level_;
    const bool copying_;
    const TargetDir& target_dir_;
    std::optional<VirtualEntry> sized_;  // with the size its data gave
    std::optional<ResumedSource> resumed_;
    std::unique_ptr<archive::MemberSpool> spool_;
    std::optional<HeldSource> spooled_;
    std::optional<platform::NamedScratchFile> named_;
    std::unique_ptr<Once> once_;
    bool once_tried_ = false;
};

void member_pipeline(const ArchiveScanner& s, const VirtualEntry& entry, const TargetDir& target_dir,
                     archive::MemberSource& source, const Level& level) {
    MemberFile file(s, entry, source, level, target_dir);
    s.pipeline.take(file, target_dir);
}

// The data of a tar link's target, read once for all the links to it: tested as the links' own
// bytes (a link is never read as a document) and listed skipped under each link's name.
class LinkData final : public ContentSource {
public:
    LinkData(const std::vector<const VirtualEntry*>& links, ByteStream& data) : links_(links), data_(data) {}
    const std::string& name() const override { return links_.front()->name(); }
    const std::string& shown() const override { return links_.front()->full_path(); }
    void report_skipped(const RunContext& run, SkipReason reason) const override {
        for (const VirtualEntry* link : links_) run.report_skipped(link->full_path(), reason);
    }
    bool has_data() const override { return false; }
    std::unique_ptr<ByteStream> open() override {
        if (used_) return nullptr;
        used_ = true;
        return std::make_unique<Borrowed>(data_);
    }

private:
    const std::vector<const VirtualEntry*>& links_;
    ByteStream& data_;
    bool used_ = false;
};

// The members of an archive that is itself a member, read as a stream of the outer one, or from
// a copy held aside for a format that cannot be read as a stream. False when the member is no
// archive of such a format; then it is a member like any other, and `rest` is its data from its
// start (nullptr: read it anew from its source).
bool scan_nested(const ArchiveScanner& s, const VirtualEntry& entry, archive::ArchiveKind kind,
                 const TargetDir& target_dir, archive::MemberSource& source, const Level& level,
                 std::unique_ptr<ByteStream>& rest) {
    auto opened = source.open();
    if (!opened) return false;
    std::optional<RecordingStream> recorded;
    ByteStream* stream = opened.get();
    if (!archive::reads_from_end(entry.name())) stream = &recorded.emplace(std::move(opened), s.limits.replay_bytes);
    const archive::Formats formats = kind == archive::ArchiveKind::Compressed ? archive::Formats::Compressed
        : kind == archive::ArchiveKind::Tar                                   ? archive::Formats::Tar
                                                                              : archive::Formats::Any;
    std::unique_ptr<archive::MemberSpool> spool;
    std::unique_ptr<archive::TarReader> reader;
    std::string refusal;
    if (archive::reads_from_end(entry.name())) {
        std::string scratch_failure;
        spool = archive::MemberSpool::fill(*stream, s.limits, &s.run.stop, &level.budget, &scratch_failure);
        // Past the budget the member counts as read: the caller reports the rest skipped.
        if (!spool && !scratch_failure.empty()) {
            s.run.log("Err Archive: " + entry.full_path() + ": no scratch file to hold it: " + scratch_failure,
                      LogKind::kError);
            s.run.report_skipped(entry.full_path(), SkipReason::kArchiveScratch);
            return true;
        }
        if (!spool) return level.budget.spent();
        reader = archive::TarReader::open_positioned(*spool, formats, s.limits, &s.run.stop, &level.budget, &refusal);
        if (!reader && refusal.empty()) {
            rest = std::make_unique<SpoolStream>(std::move(spool));
            return false;
        }
    } else {
        reader = archive::TarReader::open_stream(*stream, formats, s.limits, &s.run.stop, &level.budget, &refusal);
        if (!reader && refusal.empty()) {
            rest = std::move(*recorded).replay();
            if (rest || !source.one_shot()) return false;
            // Its data went by and cannot be had again.
            s.run.report_skipped(entry.full_path(), SkipReason::kNotReplayable);
            return true;
        }
    }
    const std::string& display = entry.full_path();
    if (!reader) {
        s.run.log("Err Archive: " + display + ": " + refusal, LogKind::kError);
        s.run.report_skipped(display, SkipReason::kTooMuchMemory);
        return true;
    }
    reader->set_own_time(entry.stat()->st_mtime);
    if (reader->encrypted_listing()) {
        s.run.report_skipped(display, SkipReason::kEncrypted);
        return true;
    }
    const Level inner{level.budget, level.depth + 1};
    TarMemberInfo m;
    bool is_dir = false;
    std::string last = display;
    while (!s.run.stop.is_set() && !level.budget.spent() && reader->next(m, is_dir)) {
        if (is_dir) continue;
        if (reader->is_single_file()) m.path = archive::decompressed_name(entry.name());
        VirtualEntry member = entry.nested(m);
        last = member.full_path();
        OneShotSource member_source(*reader, std::get<TarMemberInfo>(member.member_info()));
        member_pipeline(s, member, target_dir, member_source, inner);
        if (level.budget.spent()) s.run.report_skipped(member.full_path(), SkipReason::kArchiveBudget);
    }
    report_ending(s, display, last, *reader, level.budget);
    return true;
}

// One tar archive. Members go through the pipeline in one pass over the archive. A link's
// target may be stored after it, so the links whose data is wanted wait for the end of that
// pass and are then served together in one second pass, each target's data read once for all
// the links to it. The index of headers that links are resolved with, and the links waiting,
// stay within the archive limits.
class TarScan {
public:
    TarScan(const ArchiveScanner& s, const std::string& path, const TargetDir& target_dir, const Level& level)
        : s_(s),
          level_(level),
          path_(path),
          target_dir_(target_dir),
          copying_(s.run.config.do_copy && target_dir),
          index_(s.limits.link_index_bytes) {}

    // False when the file is not of a format its name allows.
    bool run() {
        std::string refusal;
        auto reader = archive::TarReader::open(path_, s_.limits, &s_.run.stop, &refusal);
        if (!reader) {
            if (refusal.empty()) return false;
            log_refusal(refusal);
            s_.run.report_skipped(path_, SkipReason::kTooMuchMemory);
            return true;
        }
        if (reader->encrypted_listing()) {
            s_.run.report_skipped(path_, SkipReason::kEncrypted);
            return true;
        }
        reader->set_budget(&level_.budget);
        const bool wants_link_data = s_.pipeline.tests_content() || copying_;
        bool links_dropped = false;
        TarMemberInfo m;
        bool is_dir = false;
        std::string last = path_;
        while (!s_.run.stop.is_set() && !level_.budget.spent() && reader->next(m, is_dir)) {
            if (reader->is_single_file()) m.path = archive::decompressed_name(archive::base_name(path_));
            if (wants_link_data) index_.add(m, is_dir);
            if (is_dir) continue;
            VirtualEntry entry(path_, m);
            last = entry.full_path();
            const auto& info = std::get<TarMemberInfo>(entry.member_info());
            if (!is_link(info)) {
                TarScanSource source(path_, *reader, info, s_);
                member_pipeline(s_, entry, target_dir_, source, level_);
                if (level_.budget.spent()) s_.run.report_skipped(entry.full_path(), SkipReason::kArchiveBudget);
                continue;
            }
            if (!admitted(s_, entry)) continue;
            if (!s_.pipeline.tests_content()) report(s_.run, entry, *entry.stat());
            if (!wants_link_data) continue;
            if (index_.charge(sizeof(VirtualEntry) + 2 * entry.full_path().size() + info.link_target.size()))
                links_.push_back(std::move(entry));
            else links_dropped = true;
        }
        report_ending(s_, path_, last, *reader, level_.budget);
        if (!reader->refusal().empty()) return true;
        reader.reset();
        if (s_.run.stop.is_set() || level_.budget.spent()) return true;
        if (links_dropped || (index_.overflowed() && !links_.empty())) {
            log_refusal("too many members to follow its links");
            return true;
        }
        follow_links();
        return true;
    }

private:
    void log_refusal(const std::string& why) { s_.run.log("Err Archive: " + path_ + ": " + why, LogKind::kError); }

    // A name search has listed every link already, so each one that gets no copy is told; a
    // content search lists only the links whose data it has read.
    void follow_links() {
        const bool listed = copying_ && !s_.pipeline.tests_content();
        std::map<std::uint64_t, std::vector<const VirtualEntry*>> by_target;
        for (const auto& link : links_) {
            if (auto target = index_.resolve(std::get<TarMemberInfo>(link.member_info())))
                by_target[*target].push_back(&link);
            else if (listed) s_.copier.log_failure(link.full_path(), kLeadsNowhere);
        }
        if (by_target.empty()) return;
        auto reader = archive::TarReader::open(path_, s_.limits, &s_.run.stop);
        TarMemberInfo m;
        bool is_dir = false;
        auto next = by_target.begin();
        while (reader && next != by_target.end() && !s_.run.stop.is_set() && reader->next(m, is_dir)) {
            if (m.index != next->first) continue;
            serve(next->second, reader->data());
            ++next;
        }
        // The archive changed or failed since the first pass.
        for (; listed && next != by_target.end() && !s_.run.stop.is_set(); ++next)
            for (const auto* link : next->second) s_.copier.log_failure(link->full_path(), kDamaged);
    }

    // The links to one target, with the target's data in hand. A copy of the data is made while
    // the content test reads it; the further links to the same target copy that copy.
    void serve(const std::vector<const VirtualEntry*>& links, ByteStream& data) {
        auto spool = copying_ ? copy::PendingCopy::create(*target_dir_) : std::nullopt;
        const std::string no_spool = copying_ && !spool ? platform::last_error_text() : std::string();
        SpoolingStream stream(data, spool ? &*spool : nullptr);
        if (const ContentTest* content = s_.pipeline.content()) {
            LinkData source(links, stream);
            if (!content->test(source).passes) return;
            for (const auto* link : links) report(s_.run, *link, *link->stat());
        }
        if (!copying_) return;
        auto fail_all = [&](const std::string& why) {
            for (const auto* link : links) s_.copier.log_failure(link->full_path(), why);
        };
        if (!spool) return fail_all(no_spool);
        if (!stream.drain(s_.run.stop)) {
            if (!s_.run.stop.is_set()) fail_all(kDamaged);
            return;
        }
        auto first =
            s_.copier.commit(*spool, links.front()->full_path(), archive::safe_file_name(links.front()->name()));
        if (!first) {
            for (std::size_t i = 1; i < links.size(); ++i) s_.copier.log_failure(links[i]->full_path(), spool->error());
            return;
        }
        for (std::size_t i = 1; i < links.size(); ++i) {
            CopySource source(*first);
            extract(s_, *links[i], *target_dir_, source);
        }
    }

    const ArchiveScanner& s_;
    const Level& level_;
    const std::string& path_;
    const TargetDir& target_dir_;
    const bool copying_;
    archive::TarLinkIndex index_;
    std::vector<VirtualEntry> links_;  // admitted links whose targets' data is wanted
};

}  // namespace

bool ArchiveScanner::scan(const std::string& archive_path, const TargetDir& target_dir) const {
    try {
        if (run.stop.is_set()) return true;
        platform::ListFailure why = platform::ListFailure::kNone;
        auto file = platform::InputFile::open(archive_path, &why);
        if (!file) {
            // An archive that cannot be opened is left, not searched as a file, and so is told.
            if (why != platform::ListFailure::kNone) run.report_skipped(archive_path, why);
            return true;
        }
        DecompressionBudget budget(limits, file->size());
        const Level level{budget, 1};
        // A ZIP is known by its end record, whatever its name.
        {
            if (auto dir = archive::ZipDirectory::locate(*file)) {
                std::optional<cache::ArchiveMembers> members;
                if (member_cache && pipeline.tests_content()) members.emplace(*member_cache, archive_path, *file);
                const Level zip_level{budget, 1, false, members ? &*members : nullptr};
                dir->for_each(*file, [&](ZipMemberInfo&& m) {
                    if (run.stop.is_set()) return;
                    VirtualEntry entry(archive_path, std::move(m));
                    // The rest of an archive past its budget is listed as skipped, unread.
                    if (budget.spent()) return run.report_skipped(entry.full_path(), SkipReason::kArchiveBudget);
                    ZipScanSource source(*file, std::get<ZipMemberInfo>(entry.member_info()), budget, limits);
                    member_pipeline(*this, entry, target_dir, source, zip_level);
                    if (budget.spent()) run.report_skipped(entry.full_path(), SkipReason::kArchiveBudget);
                });
                if (members && !run.stop.is_set()) members->finish(*file);
                return true;
            }
        }
        file.reset();
        return TarScan(*this, archive_path, target_dir, level).run() || archive::is_first_archive_name(archive_path);
    } catch (...) {
        // A member that fails unexpectedly ends this archive's scan, quietly.
    }
    return true;
}

void ArchiveScanner::process_virtual_entry(const VirtualEntry& entry, const TargetDir& target_dir) const {
    try {
        FreshSource source(entry, *this);
        DecompressionBudget budget(limits, 0);
        member_pipeline(*this, entry, target_dir, source, Level{budget, run.config.archive_depth, true});
    } catch (...) {
    }
}

bool ArchiveScanner::check_content(const std::string& archive_path, const MemberInfo& member_info) const {
    try {
        auto stream = archive::open_member_fresh(archive_path, member_info, limits, &run.stop);
        return stream && matcher.test_stream(*stream, run.stop);
    } catch (...) {
        return false;
    }
}

void ArchiveScanner::extract(const VirtualEntry& entry, const TargetDir& target_dir) const {
    if (!target_dir || !is_data_kind(entry.member_info())) return;
    try {
        FreshSource source(entry, *this);
        qm::extract(*this, entry, *target_dir, source);
    } catch (...) {
    }
}

}  // namespace qm

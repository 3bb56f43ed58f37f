#include "engine/search_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "engine/archive/archive_scan.h"
#include "engine/archive/member_names.h"
#include "engine/cache/cache_folder.h"
#include "engine/cache/content_summary.h"
#include "engine/cache/member_summaries.h"
#include "engine/cache/tree_cache.h"
#include "engine/content/content_matcher.h"
#include "engine/content/content_terms.h"
#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "engine/document/document_kind.h"
#include "engine/document/document_text.h"
#include "engine/document/pdf_text.h"
#include "engine/folder_masks.h"
#include "engine/match_stats.h"
#include "engine/report/notifications.h"
#include "engine/report/run_report.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "engine/thread_pool.h"
#include "engine/walk_roots.h"
#include "engine/walker.h"
#include "i18n/lang_manager.h"
#include "platform/dir_listing.h"
#include "platform/handle_limit.h"
#include "platform/regular_file.h"
#include "text/size_text.h"

namespace qm {

namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

constexpr double kQuickStatusInterval = 0.15;
constexpr double kPooledStatusInterval = 0.2;
// Files handed over and not yet tested. Two batches keep the workers fed (an idle one takes part
// of another's batch); each waiting file holds its path, so a deeper queue only costs memory.
constexpr std::size_t kMaxPendingTasks = 512;
constexpr std::size_t kBatchFiles = 256;
constexpr int kHeldFolders = 64;  // folders held open for the workers when the cache is on, at most
// Descriptors a run may hold open without the held folders: the standard streams, the walk's own
// open folders at the depths trees have, the helpers listing ahead, the cache's files, and
// per worker a file, an archive's nesting or a document helper's pipes.
constexpr std::uint64_t kRunHandles = 32;
constexpr std::uint64_t kHandlesPerWorker = 4;
constexpr double kShareAbove = 0.02;        // seconds of work left in a batch worth a hand-off
constexpr double kCachedBatchWait = 0.001;  // seconds a batch may wait to be filled when the cache is on
constexpr std::size_t kHelperFrom = 64;     // matches in one folder that start the quick walk's helpers

// Why a file's metadata could not be read, for the skipped list: nothing when it was read, or the
// file has gone (a dangling link too), which has nothing to report.
platform::ListFailure unreadable(bool read, platform::ListFailure why) {
    return read || why == platform::ListFailure::kVanished ? platform::ListFailure::kNone : why;
}

// How many folders may be held open for `workers` workers: what the descriptor limit leaves
// beside what the run needs without them, so that no open of the walk or a worker fails for
// want of a descriptor; none at all under a tight limit (the files are then reached by path).
int held_folder_limit(std::size_t workers) {
    const std::optional<std::uint64_t> limit = platform::open_handle_limit();
    if (!limit) return kHeldFolders;
    const std::uint64_t needed = kRunHandles + kHandlesPerWorker * workers;
    return *limit > needed ? static_cast<int>(std::min<std::uint64_t>(kHeldFolders, *limit - needed)) : 0;
}

// A file of the folder the walk is visiting: its metadata is read once, when first asked for,
// relative to the open folder (or taken from the listing), not by walking its path again.
class ListedEntry final : public Entry {
public:
    ListedEntry(const platform::FolderHandle& folder, const platform::FolderListing& listing, std::size_t index,
                const std::string& path, const std::string& name)
        : folder_(folder), listing_(listing), index_(index), path_(path), name_(name) {}
    const std::string& name() const override { return name_; }
    std::optional<EntryStat> stat() const override {
        if (!read_) {
            if (auto info = platform::listed_file_info(folder_, listing_, index_, path_, &why_))
                stat_ = EntryStat{info->size, info->mtime, info->attributes};
            read_ = true;
        }
        return stat_;
    }
    // Why stat() had no answer, when that is to be reported.
    platform::ListFailure failure() const {
        return read_ ? unreadable(stat_.has_value(), why_) : platform::ListFailure::kNone;
    }
    // Creation and access times are not in the listing's metadata: read them by path.
    std::optional<double> time(FileTimeKind kind) const override {
        if (kind == FileTimeKind::kModified) return Entry::time(kind);
        return SimpleEntry(path_, name_).time(kind);
    }
    bool time_not_kept(FileTimeKind kind) const override { return SimpleEntry(path_, name_).time_not_kept(kind); }

private:
    const platform::FolderHandle& folder_;
    const platform::FolderListing& listing_;
    std::size_t index_;
    const std::string& path_;
    const std::string& name_;
    mutable bool read_ = false;
    mutable std::optional<EntryStat> stat_;
    mutable platform::ListFailure why_ = platform::ListFailure::kNone;
};

// A file of the pooled walk: its metadata is read by path once, however many of the hidden,
// metadata and report steps ask for it.
class OnceEntry final : public Entry {
public:
    explicit OnceEntry(const SimpleEntry& entry) : entry_(entry) {}
    const std::string& name() const override { return entry_.name(); }
    std::optional<EntryStat> stat() const override {
        if (!read_) {
            stat_ = entry_.stat(&why_);
            read_ = true;
        }
        return stat_;
    }
    // Why stat() had no answer, when that is to be reported.
    platform::ListFailure failure() const {
        return read_ ? unreadable(stat_.has_value(), why_) : platform::ListFailure::kNone;
    }
    std::optional<double> time(FileTimeKind kind) const override {
        if (kind == FileTimeKind::kModified) return Entry::time(kind);
        return entry_.time(kind);
    }
    bool time_not_kept(FileTimeKind kind) const override { return entry_.time_not_kept(kind); }

private:
    const SimpleEntry& entry_;
    mutable bool read_ = false;
    mutable std::optional<EntryStat> stat_;
    mutable platform::ListFailure why_ = platform::ListFailure::kNone;
};

}  // namespace

std::vector<std::string> SearchEngine::walk_roots() const { return distinct_roots(config); }

void SearchEngine::walk_all(const Walker::Visit& visit) {
    RootOrder roots(walk_roots(), config.max_depth);
    const FolderMasks folders(config.exclude_dirs);
    WalkRules rules;
    if (!folders.empty())
        rules.leave_out = [&folders](std::string_view name, std::string_view relative) {
            return folders.leaves_out(name, relative);
        };
    rules.max_depth = config.max_depth;
    rules.follow_links = config.follow_links;
    if (cache_) rules.listings = cache_->listings();
    roots.arm(rules);
    // One Walker for all roots, so that followed links reach no folder twice in the run.
    Walker walker(std::move(rules));
    for (const std::string* root = roots.next(); root && !stop_event.is_set(); root = roots.next()) {
        walker.walk(
            *root, stop_event, visit,
            [this](const std::string& folder) {
            log_lost_folder(folder);
            run_.report_skipped(folder, platform::ListFailure::kVanished);
            },
            [this](const std::string& folder, platform::ListFailure why) { run_.report_skipped(folder, why); });
    }
}

SearchEngine::SearchEngine(SearchConfig cfg, LogSink sink, std::shared_ptr<ResultQueue> queue)
    : config(std::move(cfg)), callback_log(std::move(sink)), result_queue(std::move(queue)), run_{config,
                                                                                                  stats,
                                                                                                  *result_queue,
                                                                                                  stop_event,
                                                                                                  wall_clock,
                                                                                                  callback_log} {
    prepare_terms();
    prepare_masks();
    archive_limits.max_decompressed_bytes = config.archive_max_bytes;
    archive_limits.max_ratio = config.archive_max_ratio;
    copier_ = std::make_unique<copy::Copier>(run_);
    archives_ = std::make_unique<ArchiveScanner>(
        ArchiveScanner{run_, *masks_, *filter_, *matcher_, search_content_mode, *copier_, archive_limits});
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::log(const std::string& message, LogKind kind) { run_.log(message, kind); }

void SearchEngine::prepare_terms() {
    ContentTerms content = content_terms(config);
    search_terms = std::move(content.terms);
    search_content_mode = !search_terms.empty();
    ContentOptions options = content.options;
    matcher_ = std::make_unique<ContentMatcher>(search_terms, options);
    if (config.search_documents) {
        options.encoding = Encoding::Utf8;
        document_matcher_ = std::make_unique<ContentMatcher>(search_terms, options);
    }
}

void SearchEngine::prepare_documents() {
    documents_ = std::make_unique<document::DocumentSettings>();
    documents_->limits = archive_limits;
    documents_->pdf_limits = pdf_limits;
    const std::string helper = pdf_helper.empty() ? document::default_pdf_helper() : pdf_helper;
    if (platform::InputFile::open(helper)) documents_->pdf_helper = helper;
    else log("PDF text helper " + helper + " not found: PDF files are searched as bytes");
    archives_->documents = documents_.get();
    archives_->document_matcher = document_matcher_.get();
}

bool SearchEngine::content_passes(const std::string& filepath, const std::string& name,
                                  const platform::FolderHandle* folder) {
    if (documents_) {
        const document::DocumentAnswer doc =
            document::test_document(filepath, name, *document_matcher_, stop_event, *documents_);
        switch (doc.outcome) {
            case document::DocumentAnswer::Outcome::kPasses: return true;
            case document::DocumentAnswer::Outcome::kFails: return false;
            case document::DocumentAnswer::Outcome::kSkipped:
                if (doc.why != platform::ListFailure::kNone) run_.report_skipped(filepath, doc.why);
                else run_.report_skipped(filepath, doc.reason);
                return false;
            case document::DocumentAnswer::Outcome::kNotDocument: break;
        }
    }
    // A file that could not be read has no answer: it is reported skipped, never a match,
    // whatever an inverted test would say; nor has one whose expressions gave up.
    platform::ListFailure why = platform::ListFailure::kNone;
    bool too_complex = false;
    const bool passes = bytes_pass(filepath, name, folder, why, too_complex);
    if (why != platform::ListFailure::kNone) {
        run_.report_skipped(filepath, why);
        return false;
    }
    if (too_complex) run_.report_skipped(filepath, SkipReason::kTooComplex);
    return passes;
}

bool SearchEngine::bytes_pass(const std::string& filepath, const std::string& name,
                              const platform::FolderHandle* folder, platform::ListFailure& why, bool& too_complex) {
    if (!cache_) return matcher_->test_file(filepath, stop_event, &why, &too_complex);
    // The summary is kept only for a whole read of the file the open stamped, under that stamp, and
    // the cache refuses stamps too close to the read. No look after the read is needed: a change
    // during the read gives the file a change time past the read's start, so the stamp it keeps
    // is no longer this one, and the summary is never used for it.
    const double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::optional<cache::FileIdentity> id;
    platform::FileInfo info;
    if (summary_query_ && cache_->remembers(filepath)) {
        id = cache_->answerable_identity(folder, name, filepath, &info);
        thread_local std::string summary;
        if (id && cache_->summary(filepath, *id, summary) && summary_query_->proves_no_match(summary)) {
            cache_answered_.fetch_add(1, std::memory_order_relaxed);
            return matcher_->options().invert;
        }
    }
    // Otherwise the stamp before the read is the one the open takes anyway.
    std::optional<cache::SummaryBuilder> builder;
    std::uint64_t seen = 0;
    std::optional<cache::FileIdentity> before;
    ContentMatcher::ReadWatch watch;
    watch.opened = [&](const platform::InputFile& file) {
        before = cache::opened_identity(file, name, &info);
        if (before) builder.emplace(before->size);
    };
    watch.seen = [&](std::string_view bytes) {
        if (builder) builder->add(bytes);
        seen += bytes.size();
    };
    const bool passes = matcher_->test_file(filepath, stop_event, &why, watch, &too_complex);
    if (why == platform::ListFailure::kNone && builder && seen == before->size && !stop_event.is_set())
        cache_->store_summary(filepath, *before, builder->finish(), started, info);
    return passes;
}

void SearchEngine::open_cache() {
    const std::string folder = cache::cache_folder(config);
    if (folder.empty()) {
        log("Err Cache: no cache folder could be named; searching without the cache", LogKind::kError);
        return;
    }
    try {
        if (const std::string failure = cache::prepare_cache_folder(folder); !failure.empty()) {
            log("Err Cache: " + folder + ": " + failure + "; searching without the cache", LogKind::kError);
            return;
        }
        cache_ = std::make_unique<cache::TreeCaches>(folder, config.cache_limit, walk_roots());
    } catch (const std::exception& e) {
        log(std::string("Err Cache: ") + folder + ": " + e.what() + "; searching without the cache", LogKind::kError);
        return;
    }
    cache_->racy_seconds = cache_racy_seconds;
    if (cache_writeback_seconds) cache_->writeback_seconds = *cache_writeback_seconds;
    if (search_content_mode) {
        auto query = std::make_unique<cache::SummaryQuery>(search_terms, matcher_->options());
        if (query->useful()) summary_query_ = std::move(query);
        if (config.search_archives) {
            member_cache_.reset(new cache::MemberCache{*cache_, summary_query_.get()});
            archives_->member_cache = member_cache_.get();
        }
    }
}

bool SearchEngine::check_stream_content(ByteStream& stream) const { return matcher_->test_stream(stream, stop_event); }

bool SearchEngine::check_content_advanced(const std::string& filepath) const {
    return matcher_->test_file(filepath, stop_event);
}

void SearchEngine::prepare_masks() {
    masks_ = std::make_unique<NameMasks>(config);
    filter_ = std::make_unique<MetadataFilter>(config);
    filter_->on_time_not_kept([this](const Entry& entry) {
        const char* kind = config.date_time == FileTimeKind::kCreated ? "creation" : "access";
        log(std::string("Warn Time: no ") + kind + " time is kept for files such as " + entry.name() +
                "; they fail the date filters",
            LogKind::kWarning);
    });
}
bool SearchEngine::check_advanced_filters(const Entry& entry) const { return filter_->passes(entry); }
bool SearchEngine::is_hidden(const SimpleEntry& entry) const { return MetadataFilter::is_hidden(entry); }
bool SearchEngine::include_test(const std::string& name) const { return masks_->include(name); }
bool SearchEngine::exclude_test(const std::string& name) const { return masks_->exclude(name); }

void SearchEngine::log_lost_folder(const std::string& folder) {
    log("Err Folder: " + folder + ": moved or replaced during the search; its subfolders were skipped",
        LogKind::kError);
}

std::string SearchEngine::_fmt_size(double size) { return text::size_text_two_decimals(size); }

std::string SearchEngine::create_copy_folder() { return copier_->create_copy_folder(); }
void SearchEngine::perform_copy_visual(const std::string& filepath, const std::string& filename,
                                       const std::string& target_dir) {
    copier_->copy_file(filepath, filename, target_dir);
}
std::string SearchEngine::get_copy_speed_str() const { return copier_->speed_text(); }
void SearchEngine::log_copy_failure(const std::string& name, const std::string& reason) {
    copier_->log_failure(name, reason);
}
void SearchEngine::remove_unfinished_copies() { copy::remove_unfinished_copies(); }

void SearchEngine::scan_archive(const std::string& archive_path, const TargetDir& target_dir) {
    archives_->scan(archive_path, target_dir);  // a file of the wrong format is left here
}
void SearchEngine::process_virtual_entry(const VirtualEntry& entry, const TargetDir& target_dir) {
    archives_->process_virtual_entry(entry, target_dir);
}
bool SearchEngine::check_archive_content(const std::string& archive_path, const MemberInfo& member_info) const {
    return archives_->check_content(archive_path, member_info);
}
void SearchEngine::extract_from_archive(const VirtualEntry& entry, const TargetDir& target_dir) {
    archives_->extract(entry, target_dir);
}

std::string SearchEngine::get_ascii_header() const { return report::ascii_header(run_); }
void SearchEngine::send_notifications(double duration) {
    report::send_notifications(run_, duration, tls_ca_file_for_tests);
}
void SearchEngine::play_sound() { report::play_sound(run_, sound_file); }

void SearchEngine::run() {
    std::string summary;
    bool failed = false;
    try {
        stats.start_time.store(run_.now());
        filter_->start(stats.start_time.load());
        log("Start: " + config.search_path);
        TargetDir target_dir;
        if (config.do_copy && !config.target_copy_path.empty()) target_dir = create_copy_folder();
        if (config.search_documents && search_content_mode) prepare_documents();
        if (config.use_cache) open_cache();
        const bool fast_mode = !search_content_mode && !config.search_archives;
        if (fast_mode) quick_walk(target_dir);
        else pooled_walk(target_dir);
        if (cache_) {
            if (search_content_mode)
                log("Cache: " + std::to_string(cache_answered_.load()) + " files answered without reading" +
                    (member_cache_ ? ", " + std::to_string(member_cache_->answered.load()) + " archive members" : ""));
            cache_->save();
        }
        const double duration = run_.now() - stats.start_time.load();
        summary = final_summary(duration);
        log(summary);
        send_notifications(duration);
        play_sound();
    } catch (const std::exception& e) {
        failed = true;
        summary = std::string("ERR: ") + e.what();
        try {
            log(summary);
        } catch (...) {
        }
    } catch (...) {
        failed = true;
        summary = "ERR: unknown failure";
        try {
            log(summary);
        } catch (...) {
        }
    }
    result_queue->put({ResultMessage::Kind::Finish, std::move(summary), 0, false, {}, -1, failed});
}

std::optional<EntryStat> SearchEngine::listed_match(const platform::FolderHandle& handle,
                                                    const platform::FolderListing& listing, std::size_t index,
                                                    const std::string& filepath, const std::string& filename,
                                                    platform::ListFailure& why) const {
    why = platform::ListFailure::kNone;
    try {
        ListedEntry entry(handle, listing, index, filepath, filename);
        if (config.skip_hidden && MetadataFilter::is_hidden(entry)) return std::nullopt;
        // A file whose metadata cannot be read is never reported, so it is not counted; it is
        // skipped, as its content would be.
        std::optional<EntryStat> st;
        if (check_advanced_filters(entry)) st = entry.stat();
        if (!st) why = entry.failure();
        return st;
    } catch (const std::exception&) {
        return std::nullopt;  // one file's failure never ends the walk
    }
}

void SearchEngine::report_listed(const platform::FolderHandle& handle, const platform::FolderListing& listing,
                                 std::size_t index, const std::string& filepath, const std::string& filename,
                                 const TargetDir& target_dir) {
    platform::ListFailure why;
    const auto st = listed_match(handle, listing, index, filepath, filename, why);
    try {
        if (!st) {
            if (why != platform::ListFailure::kNone) run_.report_skipped(filepath, why);
            return;
        }
        run_.report_match(filepath, *st, false);
        if (config.do_copy && target_dir) perform_copy_visual(filepath, filename, *target_dir);
    } catch (const std::exception&) {
        // One file's failure never ends the walk.
    }
}

void SearchEngine::quick_walk(const TargetDir& target_dir) {
    double last_status = monotonic_seconds();
    std::string filepath;
    std::string filename;
    std::vector<std::size_t> matched;
    // Where many files match, reading their metadata costs more than the walk itself, so
    // helper threads read it while the walk goes on, and report the matches in walk order
    // (MatchStats). They start at the first folder with many matches; from then on every
    // folder's matches go to them, so none overtakes another.
    std::unique_ptr<MatchStats> helpers;
    const unsigned processors = std::thread::hardware_concurrency();
    const bool helpers_allowed = processors > 1;
    walk_all(
        [&](const std::string& folder, const platform::FolderListing& listing, const platform::FolderHandle& handle) {
        double now = monotonic_seconds();
        if (now - last_status > kQuickStatusInterval) {
            std::string text = "Scan: " + folder;
            if (config.do_copy)
                text += " | Copy: " + std::to_string(stats.copied.load()) + " (" + get_copy_speed_str() + ")";
            result_queue->put({ResultMessage::Kind::Stats, std::move(text), 0, false, {}, -1});
            last_status = now;
        }
        const platform::NameList& files = listing.files;
        matched.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string_view name = files[i];
            if (masks_->include(name) && !masks_->exclude(name)) matched.push_back(i);
        }
        stats.scanned.fetch_add(static_cast<std::int64_t>(files.size()), std::memory_order_relaxed);
        if (!helpers && helpers_allowed && matched.size() >= kHelperFrom) {
            try {
                helpers = std::make_unique<MatchStats>(*this, target_dir, processors);
            } catch (const std::exception&) {
            }
        }
        if (helpers && !matched.empty()) {
            if (helpers->hand_over(folder, listing, handle, matched)) return;
            helpers->wait_all();  // what the helpers hold comes first
        }
        for (std::size_t i : matched) {
            std::string_view name = files[i];
            try {
                platform::join_path_into(filepath, folder, name);
                filename.assign(name);
            } catch (const std::exception&) {
                continue;
            }
            report_listed(handle, listing, i, filepath, filename, target_dir);
        }
    });
    if (helpers) helpers->close();
}

// Files handed to the workers together, a run of files per folder, in walk order. With the
// cache, each folder stays open for them (one handle shared by the folder's files), so that a
// file's identity is read relative to it rather than by walking its path again.
struct SearchEngine::BatchFolder {
    std::string path;
    std::shared_ptr<const platform::NameList> files;       // the folder's listing, shared by its parts
    std::shared_ptr<const platform::FolderHandle> handle;  // null without the cache
    const cache::FolderRecord* records = nullptr;          // as the cache loaded them, when it has some
};

struct SearchEngine::Batch {
    struct File {
        std::uint32_t folder;  // in `folders`
        std::uint32_t index;   // in that folder's `files`
    };
    std::vector<BatchFolder> folders;
    std::vector<File> files;
};

bool SearchEngine::proven_unreported(const BatchFolder& folder, std::string_view name) {
    // A document is answered from its text, an archive by its members: not from its bytes.
    if (documents_ && document::document_kind(name) != document::DocumentKind::kNone) return false;
    if (config.search_archives && archive::archive_kind(name) != archive::ArchiveKind::None) return false;
    if (!folder.records) return false;  // nothing loaded for this folder: nothing to prove it with
    thread_local std::string file_name, file_path;
    file_name.assign(name);
    platform::join_path_into(file_path, folder.path, name);
    const std::optional<cache::FileIdentity> id =
        cache_->answerable_identity(folder.handle.get(), file_name, file_path);
    if (!id || !cache::TreeCaches::test_loaded(folder.records, name, *id, [this](std::string_view summary) {
            return summary_query_->proves_no_match(summary);
        }))
        return false;
    cache_answered_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void SearchEngine::work_on_batch(ThreadPool& pool, const std::shared_ptr<const Batch>& batch, std::size_t begin,
                                 std::size_t end, const TargetDir& target_dir) {
    const double started = monotonic_seconds();
    // Without an inverted test, a file fails the content test when its summary proves the keywords
    // absent, and every way to a report (or to a skipped file) in unified_worker passes that test:
    // such a file is done without a path or an entry made for it.
    const bool may_prove = summary_query_ && !matcher_->options().invert;
    for (std::size_t i = begin; i < end; ++i) {
        // When a worker sleeps for want of work and what is left here looks long (judged by the
        // files done so far), the second half of it goes to that worker. Handing over costs a
        // wake-up, worth it only for work that takes far longer than one.
        if (i > begin && end - i > 1 && pool.has_idle_worker()) {
            const double left =
                (monotonic_seconds() - started) / static_cast<double>(i - begin) * static_cast<double>(end - i);
            if (left > kShareAbove) {
                const std::size_t middle = i + (end - i + 1) / 2;
                pool.share([this, &pool, batch, middle, end,
                            &target_dir] { work_on_batch(pool, batch, middle, end, target_dir); },
                           end - middle);
                end = middle;
            }
        }
        const Batch::File& file = batch->files[i];
        const BatchFolder& folder = batch->folders[file.folder];
        const std::string_view name = (*folder.files)[file.index];
        try {
            if (may_prove && proven_unreported(folder, name)) continue;
            const SimpleEntry entry(platform::join_path(folder.path, name), std::string(name));
            unified_worker(entry.path(), entry, target_dir, folder.handle.get());
        } catch (const std::exception&) {
            // A failure ends this file's pipeline only.
        }
    }
}

void SearchEngine::pooled_walk(const TargetDir& target_dir) {
    const unsigned processors = std::thread::hardware_concurrency();
    // Where a loaded tree cache answers most files from their summaries, a file costs one look
    // at its identity: the work is the processors', and more workers than processors only take
    // turns with the walk. Otherwise two per processor cover the waits for the disk.
    const bool mostly_answered = cache_ && summary_query_ && cache_->loaded() && processors > 0;
    const std::size_t workers = mostly_answered ? processors : ThreadPool::worker_count(processors);
    ThreadPool pool(workers, processors);
    const int held_limit = cache_ ? held_folder_limit(workers) : 0;
    double last_status = monotonic_seconds();
    // Files go to the workers in batches: a hand-off per file costs more in locking and
    // wake-ups than testing a small cached file does. A batch goes out when it is full, or at
    // the end of a folder when no worker has anything queued, so no worker waits for a batch
    // that is still being filled while the walk is the slower side; a worker left idle takes
    // part of another's batch.
    Batch batch;
    double batch_since = 0;  // when the batch's first file came
    auto hand_over = [&] {
        if (batch.files.empty()) return;
        const std::size_t files = batch.files.size();
        auto shared = std::make_shared<const Batch>(std::move(batch));
        pool.submit([this, &pool, shared, files, &target_dir] { work_on_batch(pool, shared, 0, files, target_dir); },
                    files);
        batch = {};
        batch.files.reserve(kBatchFiles);
        pool.wait_if_above(kMaxPendingTasks);
    };
    batch.files.reserve(kBatchFiles);
    walk_all([&](const std::string& folder, const platform::FolderListing& listing, platform::FolderHandle& handle) {
        double now = monotonic_seconds();
        if (now - last_status > kPooledStatusInterval) {
            result_queue->put({ResultMessage::Kind::Stats, "Scan: " + folder, 0, false, {}, -1});
            last_status = now;
        }
        const platform::NameList& files = listing.files;
        stats.scanned.fetch_add(static_cast<std::int64_t>(files.size()), std::memory_order_relaxed);
        std::shared_ptr<const platform::FolderHandle> held;
        std::shared_ptr<const platform::NameList> names;  // one copy of the listing for all its parts
        const cache::FolderRecord* records = nullptr;
        bool looked_up = false;
        std::size_t i = 0;
        while (i < files.size()) {
            // The folder's files that pass the include masks go out in runs of at most a batch.
            const std::size_t first = batch.files.size();
            for (; i < files.size() && batch.files.size() < kBatchFiles; ++i)
                if (masks_->include(files[i]))
                    batch.files.push_back(
                        {static_cast<std::uint32_t>(batch.folders.size()), static_cast<std::uint32_t>(i)});
            if (batch.files.size() == first) continue;
            if (first == 0) batch_since = now;
            BatchFolder& part = batch.folders.emplace_back();
            part.path = folder;
            if (!names) names = std::make_shared<const platform::NameList>(files);
            part.files = names;
            if (cache_) {
                // A bounded number of folders stays open for the batches in flight, so that the
                // workers' own reads never run short of descriptors; past it, paths are used.
                // A folder without subfolders is done with once handed over: its own handle goes
                // (the walk would close it now), which saves a second handle and its closing.
                if (!held && handle.is_open() && held_folders_.load() < held_limit) {
                    held_folders_.fetch_add(1);
                    held.reset(
                        new platform::FolderHandle(listing.folders.empty() ? std::move(handle) : handle.duplicate()),
                        [this](const platform::FolderHandle* h) {
                        delete h;
                        held_folders_.fetch_sub(1);
                        });
                }
                part.handle = held;
                // Looked up once per folder: a later part of it may find records stored meanwhile.
                if (!looked_up) records = cache_->loaded_records(folder);
                looked_up = true;
                part.records = records;
            }
            if (batch.files.size() >= kBatchFiles) hand_over();
        }
        // Where a loaded cache answers most files from their summaries in a few microseconds, a
        // wake-up per folder would cost more than the folder's files: an unfilled batch then
        // waits for more folders, a short while at most. A first run reads every file.
        if (!batch.files.empty() && (!mostly_answered || now - batch_since >= kCachedBatchWait) && pool.queue_empty())
            hand_over();
    });
    hand_over();  // what the last folders (or a stopped walk) left in the batch
    pool.close();
}

void SearchEngine::unified_worker(const std::string& filepath, const SimpleEntry& file, const TargetDir& target_dir,
                                  const platform::FolderHandle* folder) {
    try {
        const OnceEntry entry(file);
        const std::string& name = entry.name();
        if (config.skip_hidden && MetadataFilter::is_hidden(entry)) return;
        // A file whose name promises an archive of a later format but whose content is none is
        // searched as a file.
        if (config.search_archives && archive::archive_kind(name) != archive::ArchiveKind::None &&
            archives_->scan(filepath, target_dir))
            return;
        if (!masks_->include(name)) return;
        if (masks_->exclude(name)) return;
        // A file whose metadata is wanted and cannot be read is skipped, as its content would be.
        auto unreadable_skipped = [&] {
            if (const platform::ListFailure why = entry.failure(); why != platform::ListFailure::kNone)
                run_.report_skipped(filepath, why);
        };
        if (!check_advanced_filters(entry)) return unreadable_skipped();
        if (search_content_mode && !content_passes(filepath, name, folder)) return;
        auto st = entry.stat();
        if (!st) return unreadable_skipped();
        run_.report_match(filepath, *st, false);
        if (config.do_copy && target_dir) perform_copy_visual(filepath, name, *target_dir);
    } catch (...) {
        // A failure ends this file's pipeline only.
    }
}

std::string SearchEngine::final_summary(double duration) const {
    const LangManager& lm = LM();
    std::string s = lm.get("report_found") + ": " + std::to_string(stats.matched.load()) + " (" +
        _fmt_size(static_cast<double>(stats.matched_size.load())) + ") / ";
    s += lm.get("report_scanned") + ": " + std::to_string(stats.scanned.load()) + " - ";
    s += lm.get("report_time") + ": " + fixed(duration, 2) + " s";
    if (config.do_copy) s += " (Copy: " + std::to_string(stats.copied.load()) + " @ " + get_copy_speed_str() + ")";
    return s;
}

}  // namespace qm

#include "engine/search_engine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "engine/archive/archive_scan.h"
#include "engine/cache/cache_folder.h"
#include "engine/changes/saved_run.h"
#include "engine/cache/content_summary.h"
#include "engine/cache/member_summaries.h"
#include "engine/cache/tree_cache.h"
#include "engine/content/content_matcher.h"
#include "engine/content/content_terms.h"
#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "engine/document/document_text.h"
#include "engine/document/pdf_text.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "engine/pipeline/cached_content_test.h"
#include "engine/pipeline/content_test.h"
#include "engine/disk_file.h"
#include "engine/pipeline/file_pipeline.h"
#include "engine/report/notifications.h"
#include "engine/report/run_report.h"
#include "engine/walk_roots.h"
#include "engine/walks.h"
#include "i18n/lang_manager.h"
#include "platform/regular_file.h"
#include "text/size_text.h"

namespace qm {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

SearchEngine::SearchEngine(SearchConfig cfg, LogSink sink, std::shared_ptr<ResultQueue> queue)
    : config(std::move(cfg)), callback_log(std::move(sink)), result_queue(std::move(queue)), run_{config,
                                                                                                  stats,
                                                                                                  *result_queue,
                                                                                                  stop_event,
                                                                                                  wall_clock,
                                                                                                  callback_log} {
    prepare_terms();
    prepare_masks();
    archive_limits = archive_limits_for(config);
    copier_ = std::make_unique<copy::Copier>(run_);
    assemble();
}

void SearchEngine::assemble() {
    archives_.reset();
    pipeline_.reset();
    ContentTest* content = nullptr;
    if (search_content_mode) {
        bytes_test_ = std::make_unique<BytesTest>(run_, *matcher_);
        content = bytes_test_.get();
        if (cache_) {
            cached_test_ = std::make_unique<CachedBytesTest>(run_, *cache_, summary_query_.get(), *bytes_test_);
            content = cached_test_.get();
        }
        if (documents_) {
            document_test_ = std::make_unique<DocumentTest>(run_, *document_matcher_, *documents_, *content);
            content = document_test_.get();
        }
    }
    pipeline_ = std::make_unique<FilePipeline>(run_, *masks_, *filter_, content, *copier_);
    archives_ = std::make_unique<ArchiveScanner>(ArchiveScanner{run_, *pipeline_, *matcher_, *copier_, archive_limits});
    archives_->member_cache = member_cache_.get();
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
        // A summary proves terms absent; what that makes of a Boolean query is not asked of it.
        if (query->useful() && !config.opt_query) summary_query_ = std::move(query);
        if (config.search_archives) member_cache_.reset(new cache::MemberCache{*cache_, summary_query_.get()});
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
bool SearchEngine::send_notifications(double duration) {
    return report::send_notifications(run_, duration, tls_ca_file_for_tests,
                                      saved_run && saved_run->compared() ? &saved_run->to_report() : nullptr);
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
        assemble();
        run_.saved = saved_run.get();
        const WalkParts parts{run_,
                              *pipeline_,
                              config.search_archives ? archives_.get() : nullptr,
                              cache_.get(),
                              cache_ && summary_query_ && cache_->loaded(),
                              [this](const Walker::Visit& visit) { walk_all(visit); },
                              [this](std::size_t workers, int held, const ParallelWalker::Visit& visit) {
            walk_all_parallel(workers, held, visit);
                              },
                              walk_workers_for_tests};
        if (!search_content_mode && !config.search_archives) quick_walk(parts, target_dir);
        else pooled_walk(parts, target_dir);
        if (cache_) {
            if (search_content_mode) {
                auto filled = [](const std::string& text, std::int64_t n) {
                    std::string out = text;
                    if (const std::size_t at = out.find("{0}"); at != std::string::npos)
                        out.replace(at, 3, std::to_string(n));
                    return out;
                };
                const LangManager& lm = LM();
                log(filled(lm.get("log_cache_answered"), cached_test_ ? cached_test_->answered() : 0) +
                    (member_cache_ ? filled(lm.get("log_cache_members"),
                                            static_cast<std::int64_t>(member_cache_->answered.load()))
                                   : ""));
            }
            cache_->save();
        }
        stats.end_time = run_.now();
        const double duration = stats.end_time.load() - stats.start_time.load();
        summary = final_summary(duration);
        log(summary);
        if (saved_run) compare_with_last_run();
        const bool delivered = send_notifications(duration);
        if (saved_run) keep_run_list(delivered);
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

void SearchEngine::unified_worker(const std::string& filepath, const SimpleEntry& file, const TargetDir& target_dir,
                                  const platform::FolderHandle* folder) {
    const OnceEntry entry(file);
    DiskFile disk(filepath, entry, folder, config.search_archives ? archives_.get() : nullptr);
    pipeline_->take(disk, target_dir);
}

void SearchEngine::compare_with_last_run() {
    saved_run->finish(!stop_event.is_set());
    for (const std::string& note : saved_run->notes()) log("Warn Saved search: " + note, LogKind::kWarning);
}

void SearchEngine::keep_run_list(bool delivered) {
    std::string why;
    if (!saved_run->keep(delivered, why)) log("Err Saved search: " + why, LogKind::kError);
}

std::string SearchEngine::final_summary() const {
    const double end = stats.end_time.load();
    return end > 0 ? final_summary(end - stats.start_time.load()) : std::string();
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

#include "engine/search_engine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "engine/archive/archive_scan.h"
#include "engine/content/content_matcher.h"
#include "engine/content/hex_keyword.h"
#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "engine/report/notifications.h"
#include "engine/report/run_report.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "engine/thread_pool.h"
#include "engine/walker.h"
#include "i18n/lang_manager.h"
#include "platform/dir_listing.h"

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
constexpr std::size_t kMaxPendingTasks = 5000;  // files handed over and not yet tested
constexpr std::size_t kBatchFiles = 256;
constexpr double kShareAbove = 0.02;  // seconds of work left in a batch worth a hand-off

bool is_archive_name(const std::string& name) {
    std::string lower(name);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    auto ends_with = [&](std::string_view suffix) { return lower.ends_with(suffix); };
    return ends_with(".zip") || ends_with(".tar") || ends_with(".tar.gz") || ends_with(".tgz");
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
    copier_ = std::make_unique<copy::Copier>(run_);
    archives_ = std::make_unique<ArchiveScanner>(
        ArchiveScanner{run_, *masks_, *filter_, *matcher_, search_content_mode, *copier_, archive_limits});
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::log(const std::string& message) { run_.log(message); }

void SearchEngine::prepare_terms() {
    search_terms.clear();
    if (config.opt_hex) {
        // A keyword that is not a hex byte sequence is dropped without a message.
        for (const std::string& keyword : config.content_keywords)
            if (auto bytes = parse_hex_keyword(keyword)) search_terms.push_back(std::move(*bytes));
    } else {
        search_terms = config.content_keywords;
    }
    search_content_mode = !search_terms.empty();
    ContentOptions options;
    options.hex = config.opt_hex;
    options.case_sensitive = config.opt_case;
    options.whole_words = config.opt_whole;
    options.all_terms = config.opt_all;
    options.invert = config.opt_not;
    options.regex = config.opt_content_regex && !config.opt_hex;
    options.encoding = encoding_from_name(config.opt_encoding);
    matcher_ = std::make_unique<ContentMatcher>(search_terms, options);
}

bool SearchEngine::check_stream_content(ByteStream& stream) const { return matcher_->test_stream(stream, stop_event); }

bool SearchEngine::check_content_advanced(const std::string& filepath) const {
    return matcher_->test_file(filepath, stop_event);
}

void SearchEngine::prepare_masks() {
    masks_ = std::make_unique<NameMasks>(config);
    filter_ = std::make_unique<MetadataFilter>(config);
}
bool SearchEngine::check_advanced_filters(const Entry& entry) const { return filter_->passes(entry); }
bool SearchEngine::is_hidden(const SimpleEntry& entry) const { return MetadataFilter::is_hidden(entry); }
bool SearchEngine::include_test(const std::string& name) const { return masks_->include(name); }
bool SearchEngine::exclude_test(const std::string& name) const { return masks_->exclude(name); }

void SearchEngine::log_lost_folder(const std::string& folder) {
    log("Err Folder: " + folder + ": moved or replaced during the search; its subfolders were skipped");
}

std::string SearchEngine::_fmt_size(double size) { return report::size_text(size); }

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
    archives_->scan(archive_path, target_dir);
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
    try {
        stats.start_time.store(run_.now());
        log("Start: " + config.search_path);
        TargetDir target_dir;
        if (config.do_copy && !config.target_copy_path.empty()) target_dir = create_copy_folder();
        const bool fast_mode = !search_content_mode && !config.search_archives;
        if (fast_mode) quick_walk(target_dir);
        else pooled_walk(target_dir);
        const double duration = run_.now() - stats.start_time.load();
        summary = final_summary(duration);
        log(summary);
        send_notifications(duration);
        play_sound();
    } catch (const std::exception& e) {
        summary = std::string("ERR: ") + e.what();
        try {
            log(summary);
        } catch (...) {
        }
    } catch (...) {
        summary = "ERR: unknown failure";
        try {
            log(summary);
        } catch (...) {
        }
    }
    result_queue->put({ResultMessage::Kind::Finish, std::move(summary), 0, false, {}});
}

void SearchEngine::quick_walk(const TargetDir& target_dir) {
    const bool copying = config.do_copy && target_dir.has_value();
    double last_status = monotonic_seconds();
    std::string filepath;
    Walker walker;
    walker.walk(
        config.search_path, stop_event,
        [&](const std::string& folder, const platform::NameList& files) {
        double now = monotonic_seconds();
        if (now - last_status > kQuickStatusInterval) {
            std::string text = "Scan: " + folder;
            if (config.do_copy)
                text += " | Copy: " + std::to_string(stats.copied.load()) + " (" + get_copy_speed_str() + ")";
            result_queue->put({ResultMessage::Kind::Stats, std::move(text), 0, false, {}});
            last_status = now;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string_view name = files[i];
            stats.scanned.fetch_add(1, std::memory_order_relaxed);
            if (!masks_->include(name)) continue;
            try {
                platform::join_path_into(filepath, folder, name);
                SimpleEntry entry(filepath, std::string(name));
                if (config.skip_hidden && is_hidden(entry)) continue;
                if (masks_->exclude(name)) continue;
                if (!check_advanced_filters(entry)) continue;
                // A file whose metadata cannot be read is never reported, so it is not counted.
                auto st = entry.stat();
                if (!st) continue;
                run_.report_match(filepath, *st, false);
                if (copying) perform_copy_visual(entry.path(), entry.name(), *target_dir);
            } catch (const std::exception&) {
                // One file's failure never ends the walk.
            }
        }
        },
        [this](const std::string& folder) { log_lost_folder(folder); });
}

void SearchEngine::work_on_batch(ThreadPool& pool, const std::shared_ptr<const std::vector<SimpleEntry>>& batch,
                                 std::size_t begin, std::size_t end, const TargetDir& target_dir) {
    const double started = monotonic_seconds();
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
        const SimpleEntry& entry = (*batch)[i];
        unified_worker(entry.path(), entry, target_dir);
    }
}

void SearchEngine::pooled_walk(const TargetDir& target_dir) {
    const unsigned processors = std::thread::hardware_concurrency();
    ThreadPool pool(ThreadPool::worker_count(processors), processors);
    double last_status = monotonic_seconds();
    // Files go to the workers in batches: a hand-off per file costs more in locking and
    // wake-ups than testing a small cached file does. A batch goes out when it is full, or at
    // the end of a folder when no worker has anything queued, so no worker waits for a batch
    // that is still being filled while the walk is the slower side; a worker left idle takes
    // part of another's batch.
    std::vector<SimpleEntry> batch;
    auto hand_over = [&] {
        if (batch.empty()) return;
        const std::size_t files = batch.size();
        auto shared = std::make_shared<const std::vector<SimpleEntry>>(std::move(batch));
        pool.submit([this, &pool, shared, files, &target_dir] { work_on_batch(pool, shared, 0, files, target_dir); },
                    files);
        batch = {};
        batch.reserve(kBatchFiles);
        pool.wait_if_above(kMaxPendingTasks);
    };
    batch.reserve(kBatchFiles);
    Walker walker;
    walker.walk(
        config.search_path, stop_event,
        [&](const std::string& folder, const platform::NameList& files) {
        double now = monotonic_seconds();
        if (now - last_status > kPooledStatusInterval) {
            result_queue->put({ResultMessage::Kind::Stats, "Scan: " + folder, 0, false, {}});
            last_status = now;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string_view name = files[i];
            stats.scanned.fetch_add(1, std::memory_order_relaxed);
            if (!masks_->include(name)) continue;
            batch.emplace_back(platform::join_path(folder, name), std::string(name));
            if (batch.size() >= kBatchFiles) hand_over();
        }
        if (!batch.empty() && pool.queue_empty()) hand_over();
        },
        [this](const std::string& folder) { log_lost_folder(folder); });
    hand_over();  // what the last folders (or a stopped walk) left in the batch
    pool.close();
}

void SearchEngine::unified_worker(const std::string& filepath, const SimpleEntry& entry, const TargetDir& target_dir) {
    try {
        const std::string& name = entry.name();
        if (config.skip_hidden && is_hidden(entry)) return;
        if (config.search_archives && is_archive_name(name)) {
            scan_archive(filepath, target_dir);
            return;
        }
        if (!masks_->include(name)) return;
        if (masks_->exclude(name)) return;
        if (!check_advanced_filters(entry)) return;
        if (search_content_mode && !check_content_advanced(filepath)) return;
        auto st = entry.stat();
        if (!st) return;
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

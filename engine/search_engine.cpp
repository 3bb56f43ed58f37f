#include "engine/search_engine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "engine/content/content_matcher.h"
#include "engine/metadata_filter.h"
#include "engine/name_masks.h"
#include "engine/thread_pool.h"
#include "engine/walker.h"
#include "i18n/lang_manager.h"
#include "platform/dir_listing.h"

namespace qm {

namespace {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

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
    : config(std::move(cfg)), callback_log(std::move(sink)), result_queue(std::move(queue)) {
    prepare_terms();
    prepare_masks();
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::log(const std::string& message) {
    if (callback_log) callback_log(message);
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

std::string SearchEngine::_fmt_size(double size) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    for (const char* unit : kUnits) {
        if (size < 1024) return fixed(size, 2) + " " + unit;
        size /= 1024;
    }
    return fixed(size, 2) + " PB";
}

void SearchEngine::run() {
    std::string summary;
    try {
        stats.start_time.store(now_seconds());
        log("Start: " + config.search_path);
        TargetDir target_dir;
        if (config.do_copy && !config.target_copy_path.empty()) target_dir = create_copy_folder();
        const bool fast_mode = !search_content_mode && !config.search_archives;
        if (fast_mode)
            quick_walk(target_dir);
        else
            pooled_walk(target_dir);
        const double duration = now_seconds() - stats.start_time.load();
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
    result_queue->put({ResultMessage::Kind::Finish, std::move(summary), 0, false});
}

void SearchEngine::quick_walk(const TargetDir& target_dir) {
    const bool copying = config.do_copy && target_dir.has_value();
    double last_status = monotonic_seconds();
    std::string filepath;
    Walker walker;
    walker.walk(config.search_path, stop_event, [&](const std::string& folder, const platform::NameList& files) {
        double now = monotonic_seconds();
        if (now - last_status > kQuickStatusInterval) {
            std::string text = "Scan: " + folder;
            if (config.do_copy)
                text += " | Copy: " + std::to_string(stats.copied.load()) + " (" + get_copy_speed_str() + ")";
            result_queue->put({ResultMessage::Kind::Stats, std::move(text), 0, false});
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
                stats.matched.fetch_add(1);
                stats.matched_size.fetch_add(static_cast<std::int64_t>(st->st_size));
                result_queue->put({ResultMessage::Kind::Found, filepath, st->st_mtime, false});
                if (copying) perform_copy_visual(entry.path(), entry.name(), *target_dir);
            } catch (const std::exception&) {
                // One file's failure never ends the walk.
            }
        }
    }, [this](const std::string& folder) { log_lost_folder(folder); });
}

void SearchEngine::work_on_batch(ThreadPool& pool, const std::shared_ptr<const std::vector<SimpleEntry>>& batch,
                                 std::size_t begin, std::size_t end, const TargetDir& target_dir) {
    const double started = monotonic_seconds();
    for (std::size_t i = begin; i < end; ++i) {
        // When a worker sleeps for want of work and what is left here looks long (judged by the
        // files done so far), the second half of it goes to that worker. Handing over costs a
        // wake-up, worth it only for work that takes far longer than one.
        if (i > begin && end - i > 1 && pool.has_idle_worker()) {
            const double left = (monotonic_seconds() - started) / static_cast<double>(i - begin) *
                                static_cast<double>(end - i);
            if (left > kShareAbove) {
                const std::size_t middle = i + (end - i + 1) / 2;
                pool.share([this, &pool, batch, middle, end, &target_dir] {
                    work_on_batch(pool, batch, middle, end, target_dir);
                }, end - middle);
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
    walker.walk(config.search_path, stop_event, [&](const std::string& folder, const platform::NameList& files) {
        double now = monotonic_seconds();
        if (now - last_status > kPooledStatusInterval) {
            result_queue->put({ResultMessage::Kind::Stats, "Scan: " + folder, 0, false});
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
    }, [this](const std::string& folder) { log_lost_folder(folder); });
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
        stats.matched.fetch_add(1);
        stats.matched_size.fetch_add(static_cast<std::int64_t>(st->st_size));
        result_queue->put({ResultMessage::Kind::Found, filepath, st->st_mtime, false});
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

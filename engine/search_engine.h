// SearchEngine: one search run, from the request to the "finish" message. The front end makes
// one engine per run, calls run() once on a thread of its own, reads `stats` live, sets
// `stop_event` to ask for a stop and drains `result_queue`. An engine is never reused.
//
// Threads: run() runs on the caller's thread; the walks (walks.h) take files through the run's
// pipeline (pipeline/file_pipeline.h) on workers at the same time. The request, search_terms and
// the prepared matchers are fixed before run() and only read afterwards. The parts of a run (the
// pipeline, the copier, the archive scanner, the report code) get a RunContext, not the engine;
// the methods below that belong to them are one-line forwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/archive/archive_limits.h"
#include "engine/archive/virtual_entry.h"
#include "engine/entry.h"
#include "engine/result_queue.h"
#include "engine/parallel_walker.h"
#include "engine/walker.h"
#include "engine/run_context.h"
#include "engine/search_config.h"
#include "engine/stats.h"
#include "platform/dir_listing.h"
#include "platform/helper_process.h"

namespace qm {

class NameMasks;
class MetadataFilter;
class ContentMatcher;
class VirtualEntry;
struct RunOptions;
class BytesTest;
class CachedBytesTest;
class DocumentTest;
class FilePipeline;
namespace platform {
class FolderHandle;
struct FolderListing;
}  // namespace platform
struct ArchiveScanner;
namespace copy {
class Copier;
}
namespace document {
struct DocumentSettings;
}
namespace changes {
class SavedRun;
}
namespace cache {
class TreeCaches;
class SummaryQuery;
struct MemberCache;
}  // namespace cache

class SearchEngine {
public:
    SearchEngine(SearchConfig config, LogSink callback_log, std::shared_ptr<ResultQueue> result_queue);
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    const SearchConfig config;
    LogSink callback_log;
    std::shared_ptr<ResultQueue> result_queue;
    StopFlag stop_event;
    Stats stats;
    // Text keywords as typed, or the parsed byte sequences in hex mode.
    std::vector<std::string> search_terms;
    bool search_content_mode = false;

    void log(const std::string& message, LogKind kind = LogKind::kInfo);
    static std::string _fmt_size(double size);

    // The whole run; never throws; always ends by posting "finish".
    void run();
    // One file on disk through the run's pipeline. `folder`, when given, is the file's folder held
    // open, which its identity is read relative to.
    void unified_worker(const std::string& filepath, const SimpleEntry& entry, const TargetDir& target_dir,
                        const platform::FolderHandle* folder = nullptr);

    // Name masks (include masks honour regex_enabled; exclusion masks are always wildcards).
    bool include_test(const std::string& name) const;
    bool exclude_test(const std::string& name) const;

    // Metadata filters.
    bool check_advanced_filters(const Entry& entry) const;
    bool is_hidden(const SimpleEntry& entry) const;

    // Content.
    bool check_stream_content(ByteStream& stream) const;
    bool check_content_advanced(const std::string& filepath) const;

    // Archives. scan_archive lists a ZIP or tar archive and runs every member through the
    // member pipeline, reading each member's own data from the open archive; the other three
    // open the archive anew. None of them throws.
    void scan_archive(const std::string& archive_path, const TargetDir& target_dir);
    void process_virtual_entry(const VirtualEntry& entry, const TargetDir& target_dir);
    bool check_archive_content(const std::string& archive_path, const MemberInfo& member_info) const;
    void extract_from_archive(const VirtualEntry& entry, const TargetDir& target_dir);
    // Caps on one archive; fixed in the product, lowered by tests.
    ArchiveLimits archive_limits;

    // Copying.
    // Makes the run's copy folder under target_copy_path; throws std::runtime_error on failure.
    // The folder is always new: when its stamped name is taken, "_2", "_3"... are tried.
    std::string create_copy_folder();
    // A copy that fails (never a stop) is logged as "Err Copy: NAME: REASON".
    void perform_copy_visual(const std::string& filepath, const std::string& filename, const std::string& target_dir);
    std::string get_copy_speed_str() const;
    // The summary of a finished run ("Found: ... - Time: ..."), in the current language, so a
    // front end can say it again after the language changed. Empty before the run has ended.
    std::string final_summary() const;
    void log_copy_failure(const std::string& name, const std::string& reason);
    // For a front end about to end the process at once: removes the files of copies still being
    // written that have a name (where copies cannot be written without one). Async-signal-safe
    // on POSIX.
    static void remove_unfinished_copies();

    // Run report, notifications, sound.
    std::string get_ascii_header() const;
    // True when every report the request asks for was delivered (or none was asked for).
    bool send_notifications(double duration);
    void play_sound();

    // Front-end settings that are not part of the request.
    // A run of a saved search (its lock taken): the run compares its matches with the last run's,
    // reports the difference and keeps its list. Set before run().
    std::shared_ptr<changes::SavedRun> saved_run;
    // Full path of the end-of-run sound; empty means notify.wav beside the executable.
    std::string sound_file;
    // The program that reads a PDF file's text, and its limits; empty means quillmere-pdftext
    // beside the executable. Tests name a stand-in and lower the limits. Set before run().
    std::string pdf_helper;
    platform::HelperLimits pdf_limits;
    // How much older than a read a file's or folder's stamps must be for the cache to keep what
    // was read (a change within the same tick of the file system's clock leaves the stamps as
    // they were). Tests that change files within milliseconds of a run lower it.
    double cache_racy_seconds = 2.0;
    // How much older than a read a file's stamps must be for its summary to be kept, beside the
    // above: a write through a memory map may leave them as they were for this long. Unset, the
    // platform's delay (platform::stamp_lag_seconds).
    std::optional<double> cache_writeback_seconds;
    // Test-only: a CA bundle trusted for TLS instead of the system store. Empty in the product.
    std::string tls_ca_file_for_tests;
    // Test-only: the workers of a run that reads files; 0 in the product (one per processor
    // the process may run on).
    std::size_t walk_workers_for_tests = 0;
    // The wall clock every time of day of the run is read from: the run's start, the copy
    // folder's stamped name, the prefix of a clashing copy, the report's date. Empty in the
    // product (the system clock); tests set a fixed one. Set before run().
    WallClock wall_clock;

private:
    void prepare_terms();
    void prepare_masks();
    // Ready at the start of run() when documents are searched.
    void prepare_documents();
    // Ready at the start of run() when the request asks for the cache and a cache folder is known.
    void open_cache();
    // Stacks the content test's layers from what is prepared, and makes the pipeline and the
    // archive scanner over them: when the engine is made, and again once run() has prepared.
    void assemble();
    std::string final_summary(double duration) const;
    // A saved search's run after its walk: compared with the last run, and its list kept with
    // whatever of the report could not be delivered.
    void compare_with_last_run();
    void keep_run_list(bool delivered);
    void log_lost_folder(const std::string& folder);
    // The folders to walk: the request's roots, or its one search path, each folder once.
    std::vector<std::string> walk_roots() const;
    // Walks every root under the request's walk rules (engine/walk_roots.h), reporting what cannot
    // be listed.
    void walk_all(const Walker::Visit& visit);
    // The same on `workers` threads at once (engine/parallel_walker.h).
    void walk_all_parallel(std::size_t workers, int held, const ParallelWalker::Visit& visit);
    void report_lost(const std::string& folder);

    std::unique_ptr<NameMasks> masks_;
    std::unique_ptr<MetadataFilter> filter_;
    std::unique_ptr<ContentMatcher> matcher_;
    // Document text is UTF-8 whatever the encoding chosen for files.
    std::unique_ptr<ContentMatcher> document_matcher_;
    RunContext run_;
    std::unique_ptr<copy::Copier> copier_;
    std::unique_ptr<document::DocumentSettings> documents_;
    std::unique_ptr<cache::TreeCaches> cache_;
    std::unique_ptr<cache::SummaryQuery> summary_query_;  // null when no summary can answer the terms
    std::unique_ptr<cache::MemberCache> member_cache_;    // with archives searched
    // The content test, layer by layer (pipeline/content_test.h), and the pipeline over it.
    std::unique_ptr<BytesTest> bytes_test_;
    std::unique_ptr<CachedBytesTest> cached_test_;
    std::unique_ptr<DocumentTest> document_test_;
    std::unique_ptr<FilePipeline> pipeline_;
    std::unique_ptr<ArchiveScanner> archives_;
};

}  // namespace qm

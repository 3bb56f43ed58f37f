#include "cli/cli_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/cli_output.h"
#include "engine/cache/cache_folder.h"
#include "engine/changes/saved_run.h"
#include "settings/saved_searches.h"
#include "engine/search_engine.h"
#include "i18n/lang_manager.h"
#include "platform/dir_listing.h"
#include "platform/file_info.h"

namespace qm::cli {

namespace {

// A pipe or file gets matches in blocks this large: a write per line would cost a system call
// per match, and a run may report hundreds of thousands of them.
constexpr std::size_t kOutputBlock = 256 * 1024;
// How long the printing thread sleeps at most when no message is waiting; after such a pause
// the matches it holds are written out, so a reader of a slow run's pipe is not kept waiting.
constexpr std::chrono::milliseconds kIdleWrite{100};

// A run over a path that exists but is no folder, or a folder that cannot be listed, ends like
// a run over an empty folder; this says which it was. Looked at only after a run that scanned
// nothing, so that a good run never lists its top folder twice.
void warn_if_not_listable(const std::string& path, std::ostream& err) {
    platform::FolderListing listing;
    if (platform::list_folder(nullptr, {}, path, listing, nullptr)) return;
    std::error_code ec;
    const bool folder =
        std::filesystem::is_directory(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
    if (folder) err << "warning: the folder " << path << " cannot be read: nothing was scanned\n";
    else err << "warning: " << path << " is not a folder: nothing was scanned\n";
}

// The text behind `key` with "{0}" replaced by `value`.
std::string text_with(const char* key, const std::string& value) {
    std::string text = LM().get(key);
    if (const auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
    return text;
}

// The saved search's run, when the call names one: saved first with --save-as, then its stored
// list locked for the run. Null without one; null with `refused` set when it cannot be had (said
// on `err`).
std::shared_ptr<changes::SavedRun> begin_saved_run(const CliOptions& options, std::ostream& err, bool& refused) {
    const std::string saved_name = options.save_as.empty() ? options.saved_name : options.save_as;
    if (saved_name.empty()) return nullptr;
    const std::string folder = saved_search_folder(options);
    refused = true;
    if (!options.save_as.empty()) {
        settings::SavedSearch search;
        search.form = options.form;
        search.password_file = options.smtp_password_file;
        if (settings::Status kept = settings::save_saved_search(folder, options.save_as, search); !kept.ok()) {
            err << "quillmere-cli: " << kept.message() << '\n';
            return nullptr;
        }
        err << "Saved search: " << settings::saved_file(folder, options.save_as) << '\n';
    }
    std::string why;
    std::shared_ptr<changes::SavedRun> saved = changes::SavedRun::begin(settings::saved_file(folder, saved_name), why);
    if (!saved) {
        err << "quillmere-cli: " << why << '\n';
        return nullptr;
    }
    refused = false;
    return saved;
}

}  // namespace

int run_cli(const CliOptions& options, std::ostream& out, std::ostream& err,
            const std::function<void(StopFlag*)>& on_start, bool out_is_terminal) {
    auto langs = LM().get_available_langs();
    bool known = std::find(langs.begin(), langs.end(), options.lang) != langs.end();
    LM().set_current_lang(known ? options.lang : "English");
    for (const request::FormProblem& p : options.warnings) err << "warning: " << request::problem_text(p) << '\n';

    const auto& roots = options.config.search_roots;
    const bool search = !options.config.search_path.empty() || !roots.empty();
    if (search &&
        (roots.empty() ? !platform::path_exists(options.config.search_path)
                       : !std::all_of(roots.begin(), roots.end(), platform::path_exists))) {
        err << LM().get("err_path") << '\n';
        return 2;
    }
    if (options.clear_cache) {
        // Only after the path checks, so that a mistyped command leaves the cache alone. A
        // cache that cannot be emptied ends the call with status 2 before any search, so that a
        // script asking for a clean start learns it did not get one.
        const std::string folder = cache::cache_folder(options.config);
        if (!cache::clear_cache(folder)) {
            err << text_with("err_clear_cache", folder) << '\n';
            return 2;
        }
        err << text_with("msg_cache_cleared", folder) << '\n';
        if (!search) return 0;
    }

    // A saved search's run holds its lock from here to its end; --save-as saves first.
    bool refused = false;
    const std::shared_ptr<changes::SavedRun> saved = begin_saved_run(options, err, refused);
    if (refused) return 2;

    std::mutex err_mu;
    // The run's failures and warnings are shown as they come; the start line and the summary
    // are shown elsewhere or not at all.
    auto sink = [&](LogKind kind, const std::string& line) {
        if (kind == LogKind::kInfo) return;
        std::lock_guard lock(err_mu);
        err << line << '\n' << std::flush;
    };
    auto queue = std::make_shared<ResultQueue>();
    SearchEngine engine(options.config, sink, queue);
    engine.saved_run = saved;
    if (on_start) on_start(&engine.stop_event);
    std::thread runner([&] { engine.run(); });

    const OutputForm form = options.json ? OutputForm::kJson
        : options.null_separated         ? OutputForm::kNulSeparated
                                         : OutputForm::kLines;
    std::vector<ResultMessage> batch;
    std::string text;  // printed and not yet written to `out`
    auto write_out = [&] {
        if (text.empty()) return;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        text.clear();
    };
    bool finished = false;
    bool failed = false;
    while (!finished) {
        batch.clear();
        const bool pause = !queue->wait_for(kIdleWrite);
        queue->pop_batch(batch, 4096);
        std::lock_guard lock(err_mu);
        for (const auto& msg : batch) {
            if (msg.kind == ResultMessage::Kind::Finish) {
                // The run compared before it finished: what changed comes before the summary.
                if (saved && (options.changes_only || form == OutputForm::kJson))
                    for (const changes::Change& change : saved->changes().items) print_change(change, form, text);
                write_out();  // the matches before the summary
                finished = true;
                failed = msg.failed;
            }
            if (!(options.changes_only && msg.kind == ResultMessage::Kind::Found))
                print_message(msg, form, text, err, options.hits);
            if (options.list_skipped && form != OutputForm::kJson && msg.kind == ResultMessage::Kind::Skipped)
                err << "skipped: " << msg.text << " (" << skip_text(msg.reason) << ")\n";
            if (out_is_terminal || text.size() >= kOutputBlock) write_out();
        }
        if (pause) write_out();
    }
    write_out();
    runner.join();
    if (on_start) on_start(nullptr);

    if (failed) return 2;
    if (options.changes_only) return saved->changes().items.empty() ? 1 : 0;
    if (engine.stats.scanned.load() == 0 && !engine.stop_event.is_set() && roots.empty())
        warn_if_not_listable(options.config.search_path, err);
    return engine.stats.matched.load() > 0 ? 0 : 1;
}

}  // namespace qm::cli

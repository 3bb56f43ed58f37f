// The engine's walk of the request's roots, under its walk rules: the folders each root holds,
// each folder once in the run, and what could not be listed or was lost on the way reported.
#include "engine/cache/tree_cache.h"
#include "engine/folder_masks.h"
#include "engine/search_engine.h"
#include "engine/walk_roots.h"

namespace qm {

std::vector<std::string> SearchEngine::walk_roots() const { return distinct_roots(config); }

namespace {

WalkRules walk_rules(const SearchConfig& config, const FolderMasks& folders, cache::TreeCaches* cache) {
    WalkRules rules;
    if (!folders.empty())
        rules.leave_out = [&folders](std::string_view name, std::string_view relative) {
            return folders.leaves_out(name, relative);
        };
    rules.max_depth = config.max_depth;
    rules.follow_links = config.follow_links;
    if (cache) rules.listings = cache->listings();
    return rules;
}

}  // namespace

void SearchEngine::report_lost(const std::string& folder) {
    log_lost_folder(folder);
    run_.report_skipped(folder, platform::ListFailure::kVanished);
}

void SearchEngine::walk_all(const Walker::Visit& visit) {
    RootOrder roots(walk_roots(), config.max_depth);
    const FolderMasks folders(config.exclude_dirs);
    WalkRules rules = walk_rules(config, folders, cache_.get());
    roots.arm(rules);
    // One Walker for all roots, so that followed links reach no folder twice in the run.
    Walker walker(std::move(rules));
    for (const std::string* root = roots.next(); root && !stop_event.is_set(); root = roots.next()) {
        walker.walk(
            *root, stop_event, visit, [this](const std::string& folder) { report_lost(folder); },
            [this](const std::string& folder, platform::ListFailure why) { run_.report_skipped(folder, why); });
    }
}

void SearchEngine::walk_all_parallel(std::size_t workers, int held, const ParallelWalker::Visit& visit) {
    RootOrder roots(walk_roots(), config.max_depth);
    const FolderMasks folders(config.exclude_dirs);
    WalkRules rules = walk_rules(config, folders, cache_.get());
    roots.arm(rules);
    ParallelWalker walker(std::move(rules), workers, held);
    for (const std::string* root = roots.next(); root && !stop_event.is_set(); root = roots.next()) {
        walker.walk(
            *root, stop_event, visit, [this](const std::string& folder) { report_lost(folder); },
            [this](const std::string& folder, platform::ListFailure why) { run_.report_skipped(folder, why); });
    }
}

void SearchEngine::log_lost_folder(const std::string& folder) {
    log("Err Folder: " + folder + ": moved or replaced during the search; its subfolders were skipped",
        LogKind::kError);
}

}  // namespace qm

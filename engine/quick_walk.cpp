#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy/copier.h"
#include "engine/match_stats.h"
#include "engine/name_masks.h"
#include "engine/disk_file.h"
#include "engine/walks.h"
#include "platform/join_path.h"
#include "platform/processors.h"

namespace qm {

namespace {

constexpr double kStatusInterval = 0.15;
constexpr std::size_t kHelperFrom = 64;  // matches in one folder that start the helpers

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void quick_walk(const WalkParts& parts, const TargetDir& target_dir) {
    const RunContext& run = parts.run;
    const NameMasks& masks = parts.pipeline.masks();
    double last_status = monotonic_seconds();
    std::string filepath;
    std::string filename;
    std::vector<std::size_t> matched;
    // Where many files match, reading their metadata costs more than the walk itself, so
    // helper threads read it while the walk goes on, and report the matches in walk order
    // (MatchStats). They start at the first folder with many matches; from then on every
    // folder's matches go to them, so none overtakes another.
    std::unique_ptr<MatchStats> helpers;
    const unsigned processors = platform::usable_processors();
    const bool helpers_allowed = processors > 1;
    parts.walk(
        [&](const std::string& folder, const platform::FolderListing& listing, const platform::FolderHandle& handle) {
        const double now = monotonic_seconds();
        if (now - last_status > kStatusInterval) {
            std::string text = "Scan: " + folder;
            if (run.config.do_copy)
                text += " | Copy: " + std::to_string(run.stats.copied.load()) + " (" +
                    parts.pipeline.copier().speed_text() + ")";
            run.queue.put({ResultMessage::Kind::Stats, std::move(text), 0, false, {}, -1});
            last_status = now;
        }
        const platform::NameList& files = listing.files;
        matched.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string_view name = files[i];
            if (masks.include(name) && !masks.exclude(name)) matched.push_back(i);
        }
        run.stats.scanned.fetch_add(static_cast<std::int64_t>(files.size()), std::memory_order_relaxed);
        if (!helpers && helpers_allowed && matched.size() >= kHelperFrom) {
            try {
                helpers = std::make_unique<MatchStats>(parts.pipeline, target_dir, processors);
            } catch (const std::exception&) {
            }
        }
        if (helpers && !matched.empty()) {
            if (helpers->hand_over(folder, listing, handle, matched)) return;
            helpers->wait_all();  // what the helpers hold comes first
        }
        for (std::size_t i : matched) {
            try {
                platform::join_path_into(filepath, folder, files[i]);
                filename.assign(files[i]);
                const ListedEntry entry(handle, listing, i, filepath, filename);
                DiskFile file(filepath, entry, &handle, nullptr);
                parts.pipeline.take(file, target_dir);
            } catch (const std::exception&) {
                // One file's failure never ends the walk.
            }
        }
    });
    if (helpers) helpers->close();
}

}  // namespace qm

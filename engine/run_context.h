// RunContext: what the parts of one run share — the request, the counters, the result queue,
// the stop flag, the wall clock and the log sink — handed to the copier, the archive scanner
// and the report code instead of the engine itself. The engine makes one per run and owns
// everything it refers to; the context is only read, by any number of workers at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/entry.h"
#include "engine/result_queue.h"
#include "engine/search_config.h"
#include "engine/skip_reason.h"
#include "engine/stats.h"
#include "platform/dir_listing.h"

namespace qm {

class VirtualEntry;
namespace changes {
class SavedRun;
}

// What a log line is, so that a front end picks lines without reading their text. The text says
// it too ("Err ...", "Warn ..."): the window's log shows it as it is.
enum class LogKind {
    kInfo,     // the start line, the cache's tally, the summary
    kWarning,  // a filter that cannot hold for some files ("Warn ...")
    kError,    // a failure the run went on past ("Err ...")
};
using LogSink = std::function<void(LogKind, const std::string&)>;
// Seconds since the epoch. An empty one means the system clock.
using WallClock = std::function<double()>;
// The run's copy folder, when the run copies.
using TargetDir = std::optional<std::string>;

struct RunContext {
    const SearchConfig& config;
    Stats& stats;
    ResultQueue& queue;
    const StopFlag& stop;
    const WallClock& clock;
    const LogSink& log_sink;
    // A run of a saved search: every match is also kept for the comparison with the last run.
    changes::SavedRun* saved = nullptr;

    // The wall clock's reading: every place of a run that needs the time of day asks here.
    double now() const;
    void log(const std::string& line, LogKind kind = LogKind::kInfo) const;
    // The one place a match is reported: counted and posted together, so the counters never
    // name a file that the list does not show. Without `size_known` (a member whose size no
    // header gives and that was not read to its end) the list shows the size as unknown (-1)
    // and the found bytes do not grow. Archive members go through report_member, which posts
    // their place with them; this one is for files.
    // `hits`: what the content test counted, when the run counts hits.
    void report_match(const std::string& display_path, const EntryStat& st, bool archive_member, bool size_known = true,
                      std::shared_ptr<const FileHits> hits = {}) const;
    // The same for an archive member: its message also holds its place as parts. `st` is the
    // member's own, or one with the size its data gave.
    void report_member(const VirtualEntry& entry, const EntryStat& st, bool size_known = true,
                       std::shared_ptr<const FileHits> hits = {}) const;
    // The one place a file or folder that could not be searched is reported: counted and posted
    // together, like a match, so nothing is left out silently.
    void report_skipped(const std::string& display_path, SkipReason reason) const;
    // The same for a folder that could not be listed or a file that could not be opened or read,
    // with the reason that failure stands for.
    void report_skipped(const std::string& display_path, platform::ListFailure why) const;
};

}  // namespace qm

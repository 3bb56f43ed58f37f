// One search run for the command line: checks the path, runs the engine on a thread of its
// own and prints its messages from the calling thread as they arrive.
#pragma once

#include <functional>
#include <ostream>

#include "cli/cli_options.h"
#include "engine/stats.h"

namespace qm::cli {

// Exit status: 0 when the run matched at least one file, 1 when none, 2 when the path does not
// exist (the err_path text is printed on `err`) or the run ended with "ERR: ". A path that is
// not a folder, or a folder that cannot be listed, runs (and scans nothing) with a
// "warning: ..." line on `err` after the summary.
// `on_start` is handed the run's stop flag before the run begins (Ctrl-C sets it) and is
// called again with nullptr once the run has ended. The input checks' warnings come first on
// `err`, one "warning: ..." line each.
// With options.clear_cache the cache folder is emptied after the path checks and before the
// run, with one line on `err` saying so; without a PATH that is all, and the status is 0. A
// folder that cannot be emptied gives status 2 and no run.
// With `out_is_terminal`, every match is flushed as soon as it is printed, for someone watching;
// otherwise matches are written in large blocks, and whatever is held is written out whenever
// the run has had nothing new to print for a moment.
// A saved search's run (--saved, --save-as) takes its lock first (another run holding it gives
// status 2 and a line saying so), compares its matches with the last run's and keeps its list;
// with --changes-only it prints only the changes and its status is 0 when there are any, 1 when
// none; with --json the change lines come before the summary.
int run_cli(const CliOptions& options, std::ostream& out, std::ostream& err,
            const std::function<void(StopFlag*)>& on_start = {}, bool out_is_terminal = false);

}  // namespace qm::cli

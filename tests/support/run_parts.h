// RunParts: what the parts of one run share (engine/run_context.h), without an engine, for tests
// of one part on its own: the copier, the report's delivery, the sound. The log lines are kept,
// and the run reads the test clock (copy_names.h) unless the test sets another. Engine tests
// only: it links the engine.
#pragma once

// The engine header first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/run_context.h"
#include "tests/support/copy_names.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

// A log line's kind is what the command line picks lines by, and its text is what the window
// shows: the two must agree on every line a test sees.
inline void expect_kind_fits_text(LogKind kind, const std::string& line) {
    EXPECT_EQ(kind == LogKind::kError, line.starts_with("Err ")) << line;
    EXPECT_EQ(kind == LogKind::kWarning, line.starts_with("Warn ")) << line;
}

class RunParts {
    mutable std::mutex log_mu_;
    std::vector<std::string> lines_;
    LogSink sink_ = [this](LogKind kind, const std::string& line) {
        expect_kind_fits_text(kind, line);
        std::lock_guard lock(log_mu_);
        lines_.push_back(line);
    };

public:
    explicit RunParts(SearchConfig cfg = {}) : config(std::move(cfg)) {}
    RunParts(const RunParts&) = delete;
    RunParts& operator=(const RunParts&) = delete;

    const SearchConfig config;
    Stats stats;
    ResultQueue queue;
    StopFlag stop;
    WallClock clock = test_clock;
    // Refers to the members above; parts made on it see every change the test makes to them.
    const RunContext context{config, stats, queue, stop, clock, sink_};

    // The lines logged so far, in order; any thread may log meanwhile.
    std::vector<std::string> log() const {
        std::lock_guard lock(log_mu_);
        return lines_;
    }
    void clear_log() {
        std::lock_guard lock(log_mu_);
        lines_.clear();
    }
};

}  // namespace qm::test

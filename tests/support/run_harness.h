// The one way a test runs the engine over a tree: the run goes on a thread of its own while the
// test drains the queue like a front end, and everything the run showed comes back as one value.
// Every run checks that "finish" comes exactly once and last and that the run ended as expected;
// a run that has not finished after 60 s is a hang and aborts the test binary, since nothing can
// end it safely. Lives in its own support library, as it links the engine.
#pragma once

// The engine header first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

struct RunSetup {
    // Called on the test's thread before run(): the engine's test hooks (archive limits, clocks,
    // CA file), or a stop set before the first folder.
    std::function<void(SearchEngine&)> before_run = {};
    // Sees each message as the front end takes it, on the test's thread while the run goes on,
    // with the run's stop flag at hand.
    std::function<void(const ResultMessage&, StopFlag&)> on_message = {};
    // The run is expected to fail ("finish" carrying "ERR: ..."); otherwise it must not.
    bool expect_failure = false;
};

struct RunOutcome {
    std::vector<ResultMessage> messages;  // every message in the order posted; "finish" last
    std::vector<std::string> found;       // the Found messages' paths, sorted
    std::int64_t scanned = 0, matched = 0, matched_size = 0, copied = 0, copy_bytes = 0;
    std::vector<std::string> log;    // every log line, in order
    std::vector<LogKind> log_kinds;  // each one's kind
    std::string summary;             // the text of "finish"

    // The error lines of the log ("Err ..."), sorted: workers log failures in no fixed order.
    std::vector<std::string> errors() const;
};

// The engine runs on the test clock (copy_names.h) unless `before_run` sets another.
RunOutcome run_engine(const SearchConfig& cfg, const RunSetup& setup = {});

// "*.txt" below root, copied to copy_to, without sound; with keywords a content search.
SearchConfig copy_run_config(const std::string& root, const std::string& copy_to, std::vector<std::string> keywords);

// A name-only run takes the quick walk; a content search the pooled one.
struct WalkMode {
    const char* name;
    std::vector<std::string> keywords;
};
inline const WalkMode kWalkModes[] = {{"quick walk, names only", {}}, {"pooled walk, content search", {"needle"}}};

}  // namespace qm::test

// Shared by the fault tests: a run with copying, driven like a front end under a time bound, and
// the reading of a copy folder's names. Header-only, so that the support library needs no engine.
#pragma once

// The engine header first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// Takes the millisecond prefix of a clashing copy's name ("<ms>_" or "<ms>_<n>_") off.
inline std::string source_name(const std::string& name) {
    auto digits_end = [&](std::size_t i) {
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        return i;
    };
    std::size_t end = digits_end(0);
    if (end < 13 || end >= name.size() || name[end] != '_') return name;
    const std::size_t next = digits_end(end + 1);
    if (next > end + 1 && next < name.size() && name[next] == '_') end = next;
    return name.substr(end + 1);
}

// "*.txt" below root, copied to copy_to; with keywords a content search.
inline SearchConfig copy_run_config(const std::string& root, const std::string& copy_to,
                                    std::vector<std::string> keywords) {
    SearchConfig cfg;
    cfg.search_path = root;
    cfg.file_masks = {"*.txt"};
    cfg.content_keywords = std::move(keywords);
    cfg.do_copy = true;
    cfg.target_copy_path = copy_to;
    cfg.sound_enabled = false;
    return cfg;
}

// A name-only run takes the quick walk; a content search the pooled one.
struct WalkMode {
    const char* name;
    std::vector<std::string> keywords;
};
inline const WalkMode kWalkModes[] = {{"quick walk, names only", {}}, {"pooled walk, content search", {"needle"}}};

struct BoundedOutcome {
    std::vector<std::string> found;  // sorted
    std::int64_t matched = 0;        // the "Found" counter
    std::int64_t copied = 0;
    std::vector<std::string> log;  // the engine's "Err ..." log lines, sorted
};

// Runs the engine on a thread of its own and drains the queue like a front end. A run that has
// not posted "finish" after 60 s is a hang: the test binary aborts, as nothing can end it safely.
// Checks that "finish" comes exactly once and last, and that the run did not fail. `on_message`,
// when given, sees each message as the front end takes it, with the run's stop flag at hand.
inline BoundedOutcome run_bounded(const SearchConfig& cfg,
                                  const std::function<void(const ResultMessage&, StopFlag&)>& on_message = {}) {
    auto queue = std::make_shared<ResultQueue>();
    std::mutex log_mu;
    std::vector<std::string> log;
    SearchEngine engine(cfg, [&](const std::string& line) {
        if (line.rfind("Err ", 0) != 0) return;
        std::lock_guard lock(log_mu);
        log.push_back(line);
    }, queue);
    std::thread runner([&] { engine.run(); });
    std::vector<ResultMessage> messages;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool finished = false;
    while (!finished) {
        while (auto m = queue->try_pop()) {
            finished = finished || m->kind == ResultMessage::Kind::Finish;
            if (on_message) on_message(*m, engine.stop_event);
            messages.push_back(std::move(*m));
        }
        if (finished) break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "FATAL: the run over %s did not finish within 60 s\n", cfg.search_path.c_str());
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    while (auto m = queue->try_pop()) messages.push_back(std::move(*m));

    BoundedOutcome out;
    int finishes = 0;
    for (const auto& m : messages) {
        if (m.kind == ResultMessage::Kind::Found) out.found.push_back(m.text);
        finishes += m.kind == ResultMessage::Kind::Finish;
    }
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(messages.back().kind, ResultMessage::Kind::Finish) << "a message after finish";
    EXPECT_EQ(messages.back().text.rfind("ERR", 0), std::string::npos) << messages.back().text;
    std::sort(out.found.begin(), out.found.end());
    out.matched = engine.stats.matched.load();
    out.copied = engine.stats.copied.load();
    out.log = std::move(log);
    std::sort(out.log.begin(), out.log.end());
    return out;
}

}  // namespace qm::test

#include "tests/support/run_harness.h"
#include "tests/support/copy_names.h"
#include "tests/support/run_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::test {

std::vector<std::string> RunOutcome::errors() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log_kinds[i] == LogKind::kError) out.push_back(log[i]);
    std::sort(out.begin(), out.end());
    return out;
}

RunOutcome run_engine(const SearchConfig& cfg, const RunSetup& setup) {
    auto queue = std::make_shared<ResultQueue>();
    RunOutcome out;
    std::mutex log_mu;
    SearchEngine engine(
        cfg,
        [&](LogKind kind, const std::string& line) {
        expect_kind_fits_text(kind, line);
        std::lock_guard lock(log_mu);
        out.log.push_back(line);
        out.log_kinds.push_back(kind);
        },
        queue);
    engine.wall_clock = test_clock;
    if (setup.before_run) setup.before_run(engine);

    std::thread runner([&] { engine.run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool finished = false;
    while (!finished) {
        while (auto m = queue->try_pop()) {
            finished = finished || m->kind == ResultMessage::Kind::Finish;
            if (setup.on_message) setup.on_message(*m, engine.stop_event);
            out.messages.push_back(std::move(*m));
        }
        if (finished) break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "FATAL: the run over %s did not finish within 60 s\n", cfg.search_path.c_str());
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    // Anything posted after "finish" is a fault the checks below must see.
    while (auto m = queue->try_pop()) out.messages.push_back(std::move(*m));

    int finishes = 0;
    for (const auto& m : out.messages) {
        if (m.kind == ResultMessage::Kind::Found) out.found.push_back(m.text);
        if (m.kind == ResultMessage::Kind::Finish) {
            ++finishes;
            out.summary = m.text;
        }
    }
    std::sort(out.found.begin(), out.found.end());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(out.messages.back().kind, ResultMessage::Kind::Finish) << "a message after finish";
    EXPECT_EQ(out.summary.rfind("ERR: ", 0) == 0, setup.expect_failure) << out.summary;
    if (!out.messages.empty()) {
        EXPECT_EQ(out.messages.back().failed, setup.expect_failure) << out.summary;
    }

    out.scanned = engine.stats.scanned.load();
    out.matched = engine.stats.matched.load();
    out.matched_size = engine.stats.matched_size.load();
    out.copied = engine.stats.copied.load();
    out.copy_bytes = engine.stats.copy_bytes.load();
    return out;
}

SearchConfig copy_run_config(const std::string& root, const std::string& copy_to, std::vector<std::string> keywords) {
    SearchConfig cfg;
    cfg.search_path = root;
    cfg.file_masks = {"*.txt"};
    cfg.content_keywords = std::move(keywords);
    cfg.do_copy = true;
    cfg.target_copy_path = copy_to;
    cfg.sound_enabled = false;
    return cfg;
}

}  // namespace qm::test

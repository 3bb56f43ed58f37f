// Run counters: each one a separate atomic, updated by the run thread and the workers and read
// live by the front end. No lock spans several counters.
#pragma once

#include <atomic>
#include <cstdint>

namespace qm {

struct Stats {
    std::atomic<std::int64_t> scanned{0};
    std::atomic<std::int64_t> matched{0};
    std::atomic<std::int64_t> matched_size{0};
    std::atomic<std::int64_t> copied{0};
    std::atomic<std::int64_t> copy_bytes{0};
    // Files and folders that could not be opened or read; each one is also posted as a
    // "skipped" message.
    std::atomic<std::int64_t> skipped{0};
    // Seconds since the epoch; written once at the start of run(). 0 means "not started".
    std::atomic<double> start_time{0};
    // Seconds since the epoch when the walk ended (before the report went out); 0 until then.
    std::atomic<double> end_time{0};
};

// The stop flag: set by the front end, never cleared, tested without blocking.
class StopFlag {
public:
    void set() { flag_.store(true, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

}  // namespace qm

// A fixed pool of worker threads for the pooled walk. One thread (the walker) submits tasks;
// the workers run them in submission order as they become free. Each task carries a number of
// units (the files it handles); the pool counts the units submitted and not yet finished, which
// is the walker's pending list, so the walker can hold back when too many are waiting and can
// wait for all of them at the end.
//
// Workers are started as tasks arrive, up to the pool's size: one more whenever a task is
// queued and no sleeping worker is left to take it. A run over a few files starts a few threads.
//
// Tasks must not throw. Destroying the pool waits for every submitted task, then joins the
// workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t max_workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Called by one thread only (the one that also calls close()).
    void submit(std::function<void()> task, std::size_t units = 1);
    // Units submitted and not yet finished.
    std::size_t pending() const;
    // True when no submitted task is waiting for a worker (all are running or done).
    bool queue_empty() const;
    // If more than `limit` units are pending, blocks until at least one task has finished.
    void wait_if_above(std::size_t limit);
    // Blocks until every submitted task has finished.
    void wait_all();
    // Waits for every task, then stops and joins the workers. Called by the destructor too.
    void close();

    // min(64, 8 x logical processors), assuming 4 processors when their number is unknown.
    static std::size_t worker_count(unsigned logical_processors);

private:
    void work();

    mutable std::mutex mu_;
    std::condition_variable has_task_;
    std::condition_variable task_done_;
    struct Task {
        std::function<void()> run;
        std::size_t units;
    };
    std::deque<Task> queue_;
    std::size_t unfinished_ = 0;
    std::uint64_t finished_ = 0;
    bool closing_ = false;
    // Threads asleep on has_task_ / task_done_: a wake-up is only signalled when someone sleeps,
    // which saves a system call per task while every worker is busy.
    std::size_t idle_workers_ = 0;
    std::size_t done_waiters_ = 0;
    std::size_t max_workers_;
    std::vector<std::thread> workers_;  // touched by the submitting thread only
};

}  // namespace qm

// A fixed pool of worker threads for the quick walk's helpers (MatchStats). One thread (the
// walker) submits tasks; the workers run them in submission order as they become free. Each
// task carries a number of
// units (the files it handles); the pool counts the units submitted and not yet finished, which
// is the walker's pending list, so the walker can hold back when too many are waiting and can
// wait for all of them at the end.
//
// A running task may hand part of its work to an idle worker (share): the walker gives out
// files in batches to keep hand-offs rare, and a batch splits when a worker would otherwise
// sit idle, so one batch of large files never leaves the others waiting.
//
// Workers are started as tasks arrive, up to the pool's size: one more whenever a task is
// queued and no sleeping worker is left to take it. A run over a few files starts a few threads.
//
// Tasks must not throw. Destroying the pool waits for every submitted task, then joins the
// workers.
#pragma once

#include <atomic>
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
    // processors: how many run at once (0: unknown); share() starts workers up to that many.
    explicit ThreadPool(std::size_t max_workers, unsigned processors = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Called by one thread only (the one that also calls close()).
    void submit(std::function<void()> task, std::size_t units = 1);
    // Called from inside a running task of this pool: `task` takes over `units` of the running
    // task's units and goes to the next free worker, ahead of the queued tasks.
    void share(std::function<void()> task, std::size_t units);
    // A hint, without locking: nothing is queued, and a worker sleeps for want of a task or,
    // while fewer workers run than there are processors, one more could be started.
    bool has_idle_worker() const {
        return queued_hint_.load(std::memory_order_relaxed) == 0 &&
            (idle_hint_.load(std::memory_order_relaxed) > 0 ||
             started_hint_.load(std::memory_order_relaxed) < share_workers_);
    }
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

private:
    struct Task {
        std::function<void()> run;
        std::size_t units;
    };
    void work();
    void update_hints();  // with mu_ held
    // Starts one more worker unless the pool is full. False when none could be started.
    bool start_worker();

    mutable std::mutex mu_;
    std::condition_variable has_task_;
    std::condition_variable task_done_;
    std::deque<Task> queue_;
    std::size_t unfinished_ = 0;
    std::uint64_t finished_ = 0;
    bool closing_ = false;
    // Threads asleep on has_task_ / task_done_: a wake-up is only signalled when someone sleeps,
    // which saves a system call per task while every worker is busy.
    std::size_t idle_workers_ = 0;
    std::size_t done_waiters_ = 0;
    std::atomic<std::size_t> idle_hint_{0};     // idle_workers_, readable without the lock
    std::atomic<std::size_t> queued_hint_{0};   // queue_.size(), readable without the lock
    std::atomic<std::size_t> started_hint_{0};  // workers_.size()
    const std::size_t max_workers_;
    const std::size_t share_workers_;  // min(max_workers_, processors)
    std::mutex workers_mu_;            // guards workers_; close() joins them once no task runs
    std::vector<std::thread> workers_;
};

}  // namespace qm

#include "engine/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <system_error>

namespace qm {

namespace {
// The task the calling worker thread is running, for share().
thread_local std::size_t* running_task_units = nullptr;
}  // namespace

ThreadPool::ThreadPool(std::size_t max_workers, unsigned processors)
    : max_workers_(std::max<std::size_t>(1, max_workers)),
      share_workers_(std::min<std::size_t>(max_workers_, std::max(1u, processors))) {
    workers_.reserve(max_workers_);
}

ThreadPool::~ThreadPool() { close(); }

void ThreadPool::update_hints() {
    idle_hint_.store(idle_workers_, std::memory_order_relaxed);
    queued_hint_.store(queue_.size(), std::memory_order_relaxed);
}

void ThreadPool::submit(std::function<void()> task, std::size_t units) {
    bool wake;
    bool start;
    {
        std::lock_guard lock(mu_);
        queue_.push_back({std::move(task), units});
        unfinished_ += units;
        wake = idle_workers_ > 0;
        start = queue_.size() > idle_workers_ && started_hint_.load() < max_workers_;
        update_hints();
    }
    if (wake) has_task_.notify_one();
    if (!start || start_worker()) return;
    // Without a thread the task would never run: with workers running, they take it; with
    // none, it is withdrawn and the failure goes to the caller.
    if (started_hint_.load() > 0) return;
    {
        std::lock_guard lock(mu_);
        unfinished_ -= queue_.back().units;
        queue_.pop_back();
        update_hints();
    }
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no worker thread");
}

bool ThreadPool::start_worker() {
    std::lock_guard lock(workers_mu_);
    if (workers_.size() >= max_workers_) return true;
    try {
        workers_.emplace_back([this] { work(); });
    } catch (...) {
        return false;
    }
    started_hint_.store(workers_.size());
    return true;
}

void ThreadPool::share(std::function<void()> task, std::size_t units) {
    assert(running_task_units != nullptr && *running_task_units >= units);
    bool wake;
    {
        std::lock_guard lock(mu_);
        *running_task_units -= units;
        queue_.push_front({std::move(task), units});
        wake = idle_workers_ > 0;
        update_hints();
    }
    // A worker that cannot be started leaves the task to the next one free, this one included.
    if (wake) has_task_.notify_one();
    else if (started_hint_.load() < share_workers_) start_worker();
}

std::size_t ThreadPool::pending() const {
    std::lock_guard lock(mu_);
    return unfinished_;
}

bool ThreadPool::queue_empty() const {
    std::lock_guard lock(mu_);
    return queue_.empty();
}

void ThreadPool::wait_if_above(std::size_t limit) {
    std::unique_lock lock(mu_);
    if (unfinished_ <= limit) return;
    std::uint64_t seen = finished_;
    ++done_waiters_;
    task_done_.wait(lock, [&] { return finished_ != seen; });
    --done_waiters_;
}

void ThreadPool::wait_all() {
    std::unique_lock lock(mu_);
    ++done_waiters_;
    task_done_.wait(lock, [&] { return unfinished_ == 0; });
    --done_waiters_;
}

void ThreadPool::close() {
    wait_all();
    {
        std::lock_guard lock(mu_);
        closing_ = true;
    }
    has_task_.notify_all();
    std::lock_guard lock(workers_mu_);
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

void ThreadPool::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mu_);
            ++idle_workers_;
            update_hints();
            has_task_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            --idle_workers_;
            if (queue_.empty()) {
                update_hints();
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            update_hints();
        }
        // share() lowers the units of the running task under the lock; they are read back
        // under the lock below.
        running_task_units = &task.units;
        task.run();
        running_task_units = nullptr;
        task.run = nullptr;  // release what the task holds before it counts as finished
        bool wake;
        {
            std::lock_guard lock(mu_);
            unfinished_ -= task.units;
            ++finished_;
            wake = done_waiters_ > 0;
        }
        if (wake) task_done_.notify_all();
    }
}

}  // namespace qm

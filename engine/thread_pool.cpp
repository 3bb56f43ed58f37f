#include "engine/thread_pool.h"

#include <algorithm>

namespace qm {

std::size_t ThreadPool::worker_count(unsigned logical_processors) {
    std::size_t cpus = logical_processors == 0 ? 4 : logical_processors;
    return std::min<std::size_t>(64, 8 * cpus);
}

ThreadPool::ThreadPool(std::size_t max_workers) : max_workers_(std::max<std::size_t>(1, max_workers)) {
    workers_.reserve(max_workers_);
}

ThreadPool::~ThreadPool() { close(); }

void ThreadPool::submit(std::function<void()> task, std::size_t units) {
    bool wake;
    bool start;
    {
        std::lock_guard lock(mu_);
        queue_.push_back({std::move(task), units});
        unfinished_ += units;
        wake = idle_workers_ > 0;
        start = queue_.size() > idle_workers_ && workers_.size() < max_workers_;
    }
    if (wake) has_task_.notify_one();
    if (!start) return;
    try {
        workers_.emplace_back([this] { work(); });
    } catch (...) {
        // Without a thread the task would never run: with workers running, they take it; with
        // none, it is withdrawn and the failure goes to the caller.
        if (!workers_.empty()) return;
        {
            std::lock_guard lock(mu_);
            unfinished_ -= queue_.back().units;
            queue_.pop_back();
        }
        throw;
    }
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
        if (closing_ && workers_.empty()) return;
        closing_ = true;
    }
    has_task_.notify_all();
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
            has_task_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            --idle_workers_;
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task.run();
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

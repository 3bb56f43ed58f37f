#include "ui/results_arranger.h"

namespace qm {

void ResultsArranger::submit(ArrangeJob&& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    latest_.store(job.generation);
    next_ = std::move(job);
    if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
    wake_.notify_one();
}

void ResultsArranger::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        next_.reset();
        latest_.store(~std::uint64_t{0});
        wake_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
}

void ResultsArranger::loop() {
    for (;;) {
        ArrangeJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closed_ || next_; });
            if (closed_) return;
            job = std::move(*next_);
            next_.reset();
        }
        const std::uint64_t generation = job.generation;
        std::optional<ArrangeResult> result =
            run(job, [this, generation] { return latest_.load(std::memory_order_relaxed) != generation; });
        // The rows may go as soon as the job does; the result holds only row numbers.
        job = ArrangeJob{};
        std::lock_guard<std::mutex> lock(mutex_);
        if (result && !closed_ && latest_.load() == generation) deliver_(std::move(*result));
    }
}

std::optional<ArrangeResult> ResultsArranger::run(const ArrangeJob& job, const Cancelled& cancelled) {
    ArrangeResult out;
    out.generation = job.generation;
    out.covered = job.rows.rows();
    out.sorted = job.sorted;
    auto shown = std::make_shared<RowList>();
    if (job.narrow_from) {
        if (!job.filter.select(job.rows, *job.narrow_from, *shown, cancelled)) return std::nullopt;
        out.shown = std::move(shown);
        return out;
    }
    SharedRows base = job.sorted;
    if (!base) {
        auto all = std::make_shared<RowList>(out.covered);
        for (std::size_t i = 0; i < out.covered; ++i) (*all)[i] = static_cast<std::uint32_t>(out.covered - 1 - i);
        if (job.column >= 0) {
            if (!sort_rows(job.rows, {job.column, job.descending}, *all, cancelled)) return std::nullopt;
            out.sorted = all;
        }
        base = std::move(all);
    }
    if (job.filter.empty()) {
        out.shown = base;
        return out;
    }
    if (!job.filter.select(job.rows, *base, *shown, cancelled)) return std::nullopt;
    out.shown = std::move(shown);
    return out;
}

}  // namespace qm

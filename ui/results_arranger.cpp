/*
 * Turns jobs of row numbers into sorted and filtered lists, on one worker thread that the first
 * submitted job starts. One slot holds the job waiting to be taken, and the atomic latest_ names
 * the newest generation, which a running job polls to learn that it is outdated. The loop takes a
 * job under the lock, works on it unlocked, then locks again to deliver. A job becomes either a
 * full build in run() or a merge of later rows into existing lists, and both hand back new lists
 * instead of editing the ones they were given.
 */
#include "ui/results_arranger.h"

#include <algorithm>

namespace qm {

namespace {

// `fresh`, in the list's order, merged into `old`; at[i] is where fresh[i] went among the old
// rows.
RowList merged(const RowList& old, const RowList& fresh, const RowsView& view, RowOrder order,
               std::vector<std::size_t>& at) {
    // Because fresh is in list order, each search can start where the previous one ended. With old
    // keys 10, 20, 30 and fresh keys 15, 25, at becomes 1, 2 and the result is 10, 15, 20, 25, 30.
    auto before = [&](std::uint32_t a, std::uint32_t b) { return row_before(view, order, a, b); };
    at.resize(fresh.size());
    auto from = old.begin();
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        from = std::lower_bound(from, old.end(), fresh[i], before);
        at[i] = static_cast<std::size_t>(from - old.begin());
    }
    RowList out;
    out.reserve(old.size() + fresh.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(next),
                   old.begin() + static_cast<std::ptrdiff_t>(at[i]));
        out.push_back(fresh[i]);
        next = at[i];
    }
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(next), old.end());
    return out;
}

bool never() { return false; }

}  // namespace

void ResultsArranger::submit(ArrangeJob&& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    latest_.store(job.generation);
    next_ = std::move(job);
    // Created under the lock, so two submits cannot both start a thread; a program that never
    // sorts or filters has none.
    if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
    wake_.notify_one();
}

void ResultsArranger::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        next_.reset();
        // No job is expected to carry the highest number, so a running job sees itself as outdated
        // and the join below waits only until its next check.
        latest_.store(~std::uint64_t{0});
        wake_.notify_one();
    }
    // Joined after the lock is released, since the worker needs that lock to leave its loop. A
    // second call finds nothing to join.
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
        // A relaxed read is enough here: a late view of latest_ only costs some extra work, and
        // the check under the lock below decides about delivery.
        std::optional<ArrangeResult> result =
            run(job, [this, generation] { return latest_.load(std::memory_order_relaxed) != generation; });
        // The rows may go as soon as the job does; the result holds only row numbers.
        job = ArrangeJob{};
        std::lock_guard<std::mutex> lock(mutex_);
        if (result && !closed_ && latest_.load() == generation) deliver_(std::move(*result));
    }
}

ArrangeResult ResultsArranger::merge(const ArrangeJob& job) {
    ArrangeResult out;
    out.generation = job.generation;
    out.covered = job.rows.rows();
    out.merged = true;
    const RowsView& view = job.rows;
    RowList fresh;
    fresh.reserve(out.covered - job.merge_from);
    // With merge_from 3 and 5 rows covered, fresh becomes 4, 3.
    for (std::size_t i = out.covered; i-- > job.merge_from;)
        fresh.push_back(static_cast<std::uint32_t>(i));  // newest first
    const RowOrder order{job.column, job.descending};
    if (job.column >= 0)
        std::sort(fresh.begin(), fresh.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return row_before(view, order, a, b); });
    RowList passing;
    job.filter.select(view, fresh, passing, never);
    // The same pointer in both means an unfiltered sorted list; it is then merged once below and
    // shared again.
    const bool one_list = job.shown == job.sorted;
    out.sorted = job.sorted;
    out.shown = job.shown;
    if (job.sorted && !one_list) {
        std::vector<std::size_t> unused;
        out.sorted = std::make_shared<const RowList>(merged(*job.sorted, fresh, view, order, unused));
    }
    // No new row passes the filter, so the shown list stays the same object and inserted_at stays
    // empty.
    if (passing.empty()) return out;
    if (job.column < 0) {
        // Filtered arrival order: the newest on top.
        out.inserted_at.assign(passing.size(), 0);
        auto list = std::make_shared<RowList>(std::move(passing));
        list->insert(list->end(), job.shown->begin(), job.shown->end());
        out.shown = std::move(list);
        return out;
    }
    out.shown = std::make_shared<const RowList>(merged(*job.shown, passing, view, order, out.inserted_at));
    if (one_list) out.sorted = out.shown;
    return out;
}

std::optional<ArrangeResult> ResultsArranger::run(const ArrangeJob& job, const Cancelled& cancelled) {
    if (job.merge) return merge(job);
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
    // Without a ready list, start from arrival order, newest first: 3 rows give 2, 1, 0.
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
        // Sharing the pointer, not a copy, is what lets a later merge recognise a single list.
        out.shown = base;
        return out;
    }
    if (!job.filter.select(job.rows, *base, *shown, cancelled)) return std::nullopt;
    out.shown = std::move(shown);
    return out;
}

}  // namespace qm

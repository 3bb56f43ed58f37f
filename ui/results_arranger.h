// ResultsArranger: builds the results list's order (sort, filter) on a worker thread of its
// own, so that a million rows never hold up the UI thread. Rows that arrive while the list is
// sorted or filtered are merged into it here too: copying a million-row list and finding the new
// rows' places is work the UI thread would feel on every tick.
//
// The owner (the results model, on the UI thread) submits jobs; a job submitted before the
// worker took the previous one replaces it, and a running job stops at its next check once a
// newer generation is announced. A finished job is handed to the `deliver` callback on the
// worker thread, under the arranger's lock, and only when it is still the newest; close()
// takes the same lock, so after close() returns nothing is delivered. Qt-free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ui/results_order.h"
#include "ui/results_rows.h"

namespace qm {

// Lists of row numbers are never changed once shared: a change makes a new list.
using RowList = std::vector<std::uint32_t>;
using SharedRows = std::shared_ptr<const RowList>;

struct ArrangeJob {
    std::uint64_t generation = 0;
    std::shared_ptr<const RowStore> store;  // keeps the rows of `rows` alive
    RowsView rows;                          // the rows to arrange: all of them, in any case
    int column = -1;                        // a SortColumn, or -1 for arrival order (newest first)
    bool descending = false;
    PathFilter filter;
    // Optional shortcuts, each covering exactly rows.rows() rows: the full list already in this
    // order, or a list in this order that every row passing `filter` is in.
    SharedRows sorted;
    SharedRows narrow_from;
    // A merge instead: `sorted` and `shown` are the lists in place (arranged as above), covering
    // the rows before merge_from; the rows from merge_from on are put into their places.
    bool merge = false;
    std::size_t merge_from = 0;
    SharedRows shown;
};

struct ArrangeResult {
    std::uint64_t generation = 0;
    std::size_t covered = 0;  // the rows the lists take into account
    SharedRows shown;         // the rows to show, in order
    SharedRows sorted;        // every row in the job's order; null in arrival order
    // For a merge: the rows added to `shown`, each as the position among the old shown rows it
    // went before, in ascending order.
    bool merged = false;
    std::vector<std::size_t> inserted_at;
};

class ResultsArranger {
public:
    using Deliver = std::function<void(ArrangeResult&&)>;
    explicit ResultsArranger(Deliver deliver) : deliver_(std::move(deliver)) {}
    ~ResultsArranger() { close(); }
    ResultsArranger(const ResultsArranger&) = delete;
    ResultsArranger& operator=(const ResultsArranger&) = delete;

    void submit(ArrangeJob&& job);
    // Work for generations before `generation` is useless from now on.
    void announce(std::uint64_t generation) { latest_.store(generation); }
    // Stops the worker, waiting for it; nothing is delivered afterwards.
    void close();

    // The work of one job, on the calling thread; empty when cancelled.
    static std::optional<ArrangeResult> run(const ArrangeJob& job, const Cancelled& cancelled);
    static ArrangeResult merge(const ArrangeJob& job);

private:
    void loop();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ArrangeJob> next_;
    bool closed_ = false;
    std::atomic<std::uint64_t> latest_{0};
    std::thread worker_;
};

}  // namespace qm

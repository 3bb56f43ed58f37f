// The results list at scale: inserting one tick's 1000 rows on top of 1,000,000 rows and
// scrolling to the top, with the model alone and behind the window's QTreeView (uniform row
// heights, no root decoration), and the memory a row costs. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <cstdio>
#include <fstream>
#include <string>

#include "ui/results_model.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kBatch = 1000;

std::vector<qm::FoundRow> make_rows(int first, int n) {
    std::vector<qm::FoundRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = first; i < first + n; ++i)
        rows.push_back({"/home/user/projects/folder" + std::to_string(i % 997) + "/file_" + std::to_string(i) + ".txt",
                        1000 + i, 1.7e9 + i});
    return rows;
}

void fill(qm::ResultsModel& model, int rows) {
    for (int i = 0; i < rows; i += kBatch) model.prepend_batch(make_rows(i, kBatch));
}

long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string key;
    while (f >> key) {
        if (key == "VmRSS:") {
            long v = 0;
            f >> v;
            return v;
        }
        f.ignore(1 << 20, '\n');
    }
    return -1;
}

// Registered first: memory that later benchmarks free stays with the process and would hide
// the growth. Resident memory per row, model alone and with the view, less the path's own characters
// (heap block of the path text: its length + 1, rounded up by malloc to 16 bytes, + 8).
void BM_MemoryPerRow(benchmark::State& state) {
    for (auto _ : state) {
        const long before = rss_kib();
        auto* model = new qm::ResultsModel;
        fill(*model, kRows);
        const long with_model = rss_kib();
        auto* view = new QTreeView;
        view->setUniformRowHeights(true);
        view->setRootIsDecorated(false);
        view->setModel(model);
        view->resize(900, 500);
        view->show();
        QApplication::processEvents();
        const long with_view = rss_kib();
        double path_bytes = 0;
        for (int r = 0; r < 1000; ++r) {
            std::size_t len = model->row_at(r).path.size();
            path_bytes += len > 15 ? static_cast<double>(((len + 1 + 8 + 15) / 16) * 16) : 0.0;
        }
        path_bytes /= 1000;
        state.counters["model_B_per_row"] = (with_model - before) * 1024.0 / kRows - path_bytes;
        state.counters["model+view_B_per_row"] = (with_view - before) * 1024.0 / kRows - path_bytes;
        state.counters["path_heap_B"] = path_bytes;
        delete view;
        delete model;
    }
}
BENCHMARK(BM_MemoryPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrependBatch_ModelOnly(benchmark::State& state) {
    qm::ResultsModel model;
    fill(model, kRows);
    int next = kRows;
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = make_rows(next, kBatch);
        next += kBatch;
        state.ResumeTiming();
        model.prepend_batch(std::move(rows));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_PrependBatch_ModelOnly)->Unit(benchmark::kMillisecond);

// What a tick costs the UI thread: the insertion, the scroll to the top, and the view's
// relayout and repaint that follow in the event loop.
void prepend_and_scroll(benchmark::State& state, qm::ResultsModel& model, QAbstractItemView& view) {
    view.setModel(&model);
    view.resize(900, 500);
    view.show();
    QApplication::processEvents();
    int next = kRows;
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = make_rows(next, kBatch);
        next += kBatch;
        state.ResumeTiming();
        model.prepend_batch(std::move(rows));
        view.scrollToTop();
        QApplication::processEvents();
        view.viewport()->repaint();
    }
}

void BM_PrependBatchAndScroll_TreeView(benchmark::State& state) {
    qm::ResultsModel model;
    fill(model, kRows);
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    prepend_and_scroll(state, model, view);
}
BENCHMARK(BM_PrependBatchAndScroll_TreeView)->Unit(benchmark::kMillisecond);

// The same through a QTableView styled as a list (hidden row header), for comparison: it has
// no per-row layout to rebuild when rows are inserted on top.
void BM_PrependBatchAndScroll_TableView(benchmark::State& state) {
    qm::ResultsModel model;
    fill(model, kRows);
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setShowGrid(false);
    prepend_and_scroll(state, model, view);
}
BENCHMARK(BM_PrependBatchAndScroll_TableView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Sorting and filtering the results list at 1,000,000 rows: the time from the request to the
// arranged() signal (the index is built on a worker), the longest stall of the UI thread
// meanwhile (5 ms heartbeat gap), the UI-thread time to merge one tick's 1000 new rows into the
// sorted list, and resident memory per row. Prints figures, asserts nothing. Run with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "ui/results_model.h"

namespace {

std::vector<qm::FoundRow> make_rows(int first, int n) {
    std::vector<qm::FoundRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = first; i < first + n; ++i) {
        // Scrambled so that no column arrives already in order.
        const int k = static_cast<int>((static_cast<long long>(i) * 7919) % 1000003);
        rows.push_back({"/home/user/projects/folder" + std::to_string(k % 997) + "/file_" + std::to_string(k) +
                            (k % 3 ? ".txt" : ".log"),
                        (k % 11) ? 1000 + k : -1, 1.7e9 + k});
    }
    return rows;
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

// CPU time of the whole process (UI thread and worker): steadier than wall time on a busy machine.
double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs `ask`, then the event loop until arranged(); prints wall time, CPU time and the longest
// stall.
void timed(const char* what, qm::ResultsModel& model, const std::function<void()>& ask) {
    QElapsedTimer clock;
    qint64 last = -1, worst = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    QObject::connect(&model, &qm::ResultsModel::arranged, &loop, &QEventLoop::quit);
    const double cpu = process_cpu_ms();
    clock.start();
    beat.start(5);
    ask();
    const qint64 asked = clock.nsecsElapsed();
    if (model.arranging()) loop.exec();
    std::printf(
        "%-34s %8.1f ms to arranged (CPU %.1f ms, call itself %.1f ms), longest UI stall %.1f ms, %d rows "
        "shown\n",
        what, clock.nsecsElapsed() / 1e6, process_cpu_ms() - cpu, asked / 1e6, worst / 1e6, model.rowCount());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const long before = rss_kib();
    qm::ResultsModel model;
    for (int i = 0; i < n; i += 1000) model.prepend_batch(make_rows(i, 1000));
    const long with_rows = rss_kib();
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(25);
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    std::printf("rows=%d, resident memory per row (model, path text included): %.0f B\n", n,
                (with_rows - before) * 1024.0 / n);

    timed("sort by name (natural)", model, [&] { model.sort(qm::ResultsModel::kColName, Qt::AscendingOrder); });
    timed("sort by size", model, [&] { model.sort(qm::ResultsModel::kColSize, Qt::DescendingOrder); });
    timed("sort by folder", model, [&] { model.sort(qm::ResultsModel::kColFolder, Qt::AscendingOrder); });
    timed("filter text \"file_12\"", model, [&] { model.set_filter("file_12"); });
    timed("filter wildcard \"*7.log\"", model, [&] { model.set_filter("*7.log"); });
    timed("filter off", model, [&] { model.set_filter(""); });
    timed("sort by name again", model, [&] { model.sort(qm::ResultsModel::kColName, Qt::AscendingOrder); });
    // Typing into the filter box while sorted by name: each key a request; then one deletion.
    for (const char* typed : {"f", "fi", "fil", "file", "file_", "file_1", "file_12", "file_1"}) {
        const std::string what = std::string("typed \"") + typed + "\"";
        timed(what.c_str(), model, [&] { model.set_filter(typed); });
    }
    timed("filter off again", model, [&] { model.set_filter(""); });
    // One tick's rows merged into the sorted million: the time until they are shown, the UI
    // thread's part (the call and the repaint), and the longest stall.
    timed("merge 1000 rows into sorted list", model, [&] {
        QElapsedTimer ui;
        ui.start();
        model.prepend_batch(make_rows(n, 1000));
        view.viewport()->repaint();
        std::printf("%-34s %8.1f ms (UI thread, with repaint)\n", "merge: the call", ui.nsecsElapsed() / 1e6);
    });
    // More ticks, one after the other as during a run, each until its rows are shown.
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 20;
    double worst_call = 0, sum = 0;
    for (int t = 1; t <= ticks; ++t) {
        QElapsedTimer tick;
        tick.start();
        QEventLoop loop;
        QObject::connect(&model, &qm::ResultsModel::arranged, &loop, &QEventLoop::quit);
        model.prepend_batch(make_rows(n + 1000 * t, 1000));
        view.viewport()->repaint();
        worst_call = std::max(worst_call, tick.nsecsElapsed() / 1e6);
        if (model.arranging()) loop.exec();
        view.viewport()->repaint();
        sum += tick.nsecsElapsed() / 1e6;
    }
    std::printf("%-34s %8.1f ms mean until shown, longest call with repaint %.1f ms (%d ticks)\n",
                "merge 1000 rows, more ticks", sum / ticks, worst_call, ticks);
    return 0;
}

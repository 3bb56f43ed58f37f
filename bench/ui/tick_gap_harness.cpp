// How the window keeps up with a fast run: a producer posts N matches (default 200,000) as fast
// as a quick walk does, with a status message every 5000, then "finish". Measured: the time
// from the producer's "finish" to the window's done signal (every row then shown), the longest
// stretch the event loop could not run (5 ms heartbeat gap) and the longest UI-thread CPU
// stretch between heartbeats. The rows go into the window's table view, which scrolls to the
// top after every batch. Prints figures, asserts nothing. Run with QT_QPA_PLATFORM=offscreen.
// The source uses only what the poller has offered all along, so one copy measures both the
// code before a change and after it.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <vector>

#include "ui/results_model.h"
#include "ui/run_controller.h"

namespace {
// CPU time of the calling thread: unlike the wall clock it does not grow while the machine's
// other work keeps the thread waiting for a core.
qint64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int matches = argc > 1 ? std::atoi(argv[1]) : 200000;

    // Real files, so that each row's size is read from disk as in a real run.
    QTemporaryDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(dir.path().toStdString() + "/file_" + std::to_string(i) + ".txt");
        std::ofstream(files.back()) << std::string(static_cast<std::size_t>(i) * 10, 'x');
    }

    qm::ResultsModel model;
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(25);
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    qm::RunController run(&model);
    QObject::connect(&run, &qm::RunController::rows_prepended, &view, &QTableView::scrollToTop);

    QElapsedTimer clock;
    std::atomic<qint64> finish_put{-1};
    qint64 done_at = -1;
    qint64 last_beat = -1, max_beat_gap = 0, last_cpu = -1, max_cpu_gap = 0;
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Measured from the first tick on: the window's first show and paint are not the run's.
        if (ticks == 0) return;
        if (last_beat >= 0) max_beat_gap = std::max(max_beat_gap, now - last_beat);
        last_beat = now;
        const qint64 cpu = thread_cpu_ns();
        if (last_cpu >= 0) max_cpu_gap = std::max(max_cpu_gap, cpu - last_cpu);
        last_cpu = cpu;
    });
    QObject::connect(&run, &qm::RunController::ticked, [&] { ++ticks; });
    QObject::connect(&run, &qm::RunController::done, [&] {
        done_at = clock.nsecsElapsed();
        QApplication::quit();
    });

    clock.start();
    heartbeat.start(5);
    run.start(qm::SearchConfig{}, [&files, &clock, &finish_put, matches](qm::SearchEngine& e) {
        for (int i = 0; i < matches; ++i) {
            e.result_queue->put({qm::ResultMessage::Kind::Found,
                                 files[static_cast<std::size_t>(i) % files.size()],
                                 1.7e9,
                                 false,
                                 {},
                                 -1});
            e.stats.scanned.fetch_add(1);
            e.stats.matched.fetch_add(1);
            if (i % 5000 == 0)
                e.result_queue->put({qm::ResultMessage::Kind::Stats, "Scan: /somewhere", 0, false, {}, -1});
        }
        finish_put = clock.nsecsElapsed();
        e.result_queue->put({qm::ResultMessage::Kind::Finish, "done", 0, false, {}, -1});
    });
    app.exec();
    std::printf("matches=%d rows=%d ticks=%d\n", matches, model.rowCount(), ticks);
    std::printf("producer finished at %.2f s; all rows shown (done) at %.2f s: %.2f s after the finish\n",
                finish_put.load() / 1e9, done_at / 1e9, (done_at - finish_put.load()) / 1e9);
    std::printf("longest UI-thread stall (5 ms heartbeat gap): %.1f ms\n", max_beat_gap / 1e6);
    std::printf("longest UI-thread busy stretch (thread CPU time between heartbeats): %.1f ms\n", max_cpu_gap / 1e6);
    return 0;
}

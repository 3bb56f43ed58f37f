// How long the UI thread is blocked while a run posts 100,000 matches: the poller drains the
// queue 1000 messages a tick into the results list shown in a QTreeView that scrolls to the
// top after every batch. A 5 ms heartbeat timer measures the longest stretch the event loop
// could not run; the gaps between poll ticks are reported too. Prints figures, asserts nothing.
// Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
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
    const int matches = argc > 1 ? std::atoi(argv[1]) : 100000;

    // Real files, so that each row's size is read from disk as in a real run.
    QTemporaryDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(dir.path().toStdString() + "/file_" + std::to_string(i) + ".txt");
        std::ofstream(files.back()) << std::string(static_cast<std::size_t>(i) * 10, 'x');
    }

    qm::ResultsModel model;
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    qm::RunController run(&model);
    QObject::connect(&run, &qm::RunController::rows_prepended, &view, &QTreeView::scrollToTop);

    QElapsedTimer clock;
    qint64 last_beat = -1, max_beat_gap = 0, max_beat_at = 0, last_tick = -1, max_tick_gap = 0;
    qint64 last_cpu = -1, max_cpu_gap = 0;
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Measured from the first tick on: the window's first show and paint are not the run's.
        if (ticks == 0) return;
        if (last_beat >= 0 && now - last_beat > max_beat_gap) {
            max_beat_gap = now - last_beat;
            max_beat_at = now;
        }
        last_beat = now;
        const qint64 cpu = thread_cpu_ns();
        if (last_cpu >= 0) max_cpu_gap = std::max(max_cpu_gap, cpu - last_cpu);
        last_cpu = cpu;
    });
    QObject::connect(&run, &qm::RunController::ticked, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last_tick >= 0) max_tick_gap = std::max(max_tick_gap, now - last_tick);
        last_tick = now;
        ++ticks;
    });
    QObject::connect(&run, &qm::RunController::done, &app, &QApplication::quit);

    clock.start();
    heartbeat.start(5);
    // The producer posts in bursts as a fast walk does, with a status message now and then.
    run.start(qm::SearchConfig{}, [&files, matches](qm::SearchEngine& e) {
        for (int i = 0; i < matches; ++i) {
            e.result_queue->put(
                {qm::ResultMessage::Kind::Found, files[static_cast<std::size_t>(i) % files.size()], 1.7e9, false});
            e.stats.matched.fetch_add(1);
            e.stats.scanned.fetch_add(3);
            if (i % 5000 == 0) {
                e.result_queue->put({qm::ResultMessage::Kind::Stats, "Scan: /somewhere", 0, false});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        e.result_queue->put({qm::ResultMessage::Kind::Finish, "done", 0, false});
    });
    app.exec();
    std::printf("matches=%d rows=%d ticks=%d total=%.2f s\n", matches, model.rowCount(), ticks,
                clock.nsecsElapsed() / 1e9);
    std::printf("longest UI-thread stall (5 ms heartbeat gap): %.1f ms, ending %.2f s into the run\n",
                max_beat_gap / 1e6, max_beat_at / 1e9);
    std::printf("longest UI-thread busy stretch (thread CPU time between heartbeats): %.1f ms\n", max_cpu_gap / 1e6);
    std::printf("longest gap between poll ticks (100 ms nominal): %.1f ms\n", max_tick_gap / 1e6);
    return 0;
}

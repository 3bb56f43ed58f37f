// The results list with counted hits: a producer posts FILES found files (default 10,000) with
// LINES listed hit lines each (default 100: 1,000,000 lines in all) as fast as it can; then,
// with the window's table view and delegate, every file is opened (a hundred per event-loop
// turn, as F3 through the whole list would), the list is sorted by Hits and by name, F3 steps
// over 20,000 hits, the view scrolls to the bottom and back, and the list is filtered (which
// shuts the files it hides) and unfiltered.
// Measured per phase: the longest stretch the event loop could not run (5 ms heartbeat gap) and
// the longest UI-thread CPU stretch between heartbeats; and the resident memory the hit lines
// and the rows cost, per hit line. Prints figures, asserts nothing. Run with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ui/hit_rows_delegate.h"
#include "ui/results_model.h"
#include "ui/run_controller.h"

namespace {

qint64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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

struct Gaps {
    qint64 beat = 0, cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 100;

    qm::ResultsModel model;
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(25);
    view.setModel(&model);
    view.setItemDelegate(new qm::HitRowsDelegate(&model, &view));
    view.resize(1200, 700);
    view.show();
    qm::RunController run(&model);
    QObject::connect(&run, &qm::RunController::rows_prepended, &view, &QTableView::scrollToTop);

    // Heartbeats, charged to the phase running.
    std::vector<std::pair<const char*, Gaps>> phases;
    int rows_open = 0;
    qint64 last_beat = -1, last_cpu = -1;
    QElapsedTimer clock;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = thread_cpu_ns();
        if (!phases.empty() && last_beat >= 0) {
            Gaps& g = phases.back().second;
            g.beat = std::max(g.beat, now - last_beat);
            g.cpu = std::max(g.cpu, cpu - last_cpu);
        }
        last_beat = now;
        last_cpu = cpu;
    });
    auto phase = [&](const char* name) {
        phases.push_back({name, {}});
        last_beat = clock.nsecsElapsed();
        last_cpu = thread_cpu_ns();
    };

    // The phases after the run, each started from the event loop once the one before is done.
    std::vector<std::function<void(std::function<void()>)>> steps;
    std::size_t step = 0;
    std::function<void()> next = [&] {
        if (step == steps.size()) {
            // A last heartbeat or two, so that the last phase's work is measured.
            QTimer::singleShot(50, [] { QApplication::quit(); });
            return;
        }
        QTimer::singleShot(20, [&] { steps[step++](next); });
    };
    auto when_arranged = [&](std::function<void()> done) {
        auto* c = new QMetaObject::Connection;
        *c = QObject::connect(&model, &qm::ResultsModel::arranged, [c, done] {
            QObject::disconnect(*c);
            delete c;
            done();
        });
    };
    steps.push_back([&](std::function<void()> done) {
        phase("open every file (100 per turn)");
        auto f = std::make_shared<int>(0);
        auto* t = new QTimer;
        QObject::connect(t, &QTimer::timeout, [&, f, t, done] {
            for (int k = 0; k < 100 && *f < model.files(); ++k) model.expand((*f)++);
            if (*f >= model.files()) {
                t->deleteLater();
                done();
            }
        });
        t->start(0);
    });
    steps.push_back([&](std::function<void()> done) {
        rows_open = model.rowCount();
        phase("sort by Hits, every file open");
        when_arranged(done);
        model.sort(qm::ResultsModel::kColHits, Qt::DescendingOrder);
    });
    steps.push_back([&](std::function<void()> done) {
        phase("sort by name");
        when_arranged(done);
        model.sort(qm::ResultsModel::kColName, Qt::AscendingOrder);
    });
    steps.push_back([&](std::function<void()> done) {
        phase("F3 over 20,000 hits (100 per turn)");
        auto n = std::make_shared<int>(0);
        auto r = std::make_shared<int>(-1);
        auto* t = new QTimer;
        QObject::connect(t, &QTimer::timeout, [&, n, r, t, done] {
            for (int k = 0; k < 100; ++k, ++*n) {
                *r = model.step_hit(*r, false);
                view.selectionModel()->setCurrentIndex(model.index(*r, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                view.scrollTo(model.index(*r, 0));
            }
            if (*n >= 20000) {
                t->deleteLater();
                done();
            }
        });
        t->start(0);
    });
    steps.push_back([&](std::function<void()> done) {
        phase("scroll to the bottom and back");
        view.scrollToBottom();
        view.viewport()->repaint();
        view.scrollToTop();
        view.viewport()->repaint();
        done();
    });

    steps.push_back([&](std::function<void()> done) {
        phase("filter, then no filter");
        when_arranged([&, done] {
            when_arranged(done);
            model.set_filter("");
        });
        model.set_filter("file_1");
    });
    const long rss_before = rss_kib();
    long rss_after_run = 0;
    QObject::connect(&run, &qm::RunController::done, [&] {
        rss_after_run = rss_kib();
        next();
    });
    clock.start();
    heartbeat.start(5);
    phase("run: rows with their hits arrive");
    run.start(qm::SearchConfig{}, [files, lines](qm::SearchEngine& e) {
        for (int i = 0; i < files; ++i) {
            auto hits = std::make_shared<qm::FileHits>();
            hits->lines.reserve(static_cast<std::size_t>(lines));
            for (int n = 0; n < lines; ++n) {
                qm::HitLine line;
                line.line = static_cast<std::uint64_t>(n * 7 + 1);
                line.column = 12;
                line.text = "    const value = lookup(needle, " + std::to_string(n) + "); // and the rest";
                line.spans = {{25, 31}};
                hits->lines.push_back(std::move(line));
            }
            hits->matching_lines = static_cast<std::uint64_t>(lines) + static_cast<std::uint64_t>(i % 3) * 500;
            hits->hits = hits->matching_lines + static_cast<std::uint64_t>(i % 7);
            qm::ResultMessage m{
                qm::ResultMessage::Kind::Found,
                "/home/user/src/folder" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".cpp",
                1.7e9,
                false,
                {},
                4096};
            m.hits = std::move(hits);
            e.result_queue->put(std::move(m));
            e.stats.scanned.fetch_add(1);
            e.stats.matched.fetch_add(1);
        }
        e.result_queue->put({qm::ResultMessage::Kind::Finish, "done", 0, false, {}, -1});
    });
    app.exec();
    const double total_lines = static_cast<double>(files) * lines;
    std::printf("files=%d lines per file=%d hit lines=%.0f rows shown with every file open=%d\n", files, lines,
                total_lines, rows_open);
    std::printf("resident memory for the run's rows and hit lines: %.1f MiB, %.0f bytes per hit line\n",
                (rss_after_run - rss_before) / 1024.0, (rss_after_run - rss_before) * 1024.0 / total_lines);
    for (const auto& [name, g] : phases)
        std::printf("%-40s longest stall %6.1f ms, longest UI CPU stretch %6.1f ms\n", name, g.beat / 1e6, g.cpu / 1e6);
    return 0;
}

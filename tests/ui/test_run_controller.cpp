// The run controller: a real run from START to "finish", STOP during a run, and the tick rules
// (a time budget per tick, newest rows on top, status, progress and done texts).
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "i18n/lang_manager.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"
#include "ui/run_controller.h"

using namespace qm;

namespace {

// A match of the file at `path`, or, with `member`, of the member "m.txt" of the archive there.
ResultMessage found(std::string path, double mtime = 0, bool member = false, std::int64_t size = -1) {
    ResultMessage msg{ResultMessage::Kind::Found, std::move(path), mtime, member, {}, size};
    if (member) {
        msg.member = std::make_shared<const MemberPath>(MemberPath{msg.text, {}, "m.txt"});
        msg.text = display_path(*msg.member);
    }
    return msg;
}

QStringList column(const ResultsModel& m, int col) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, col).data().toString();
    return out;
}

}  // namespace

class TestRunController : public QObject {
    Q_OBJECT
private slots:
    void init() { LM().set_current_lang("English"); }

    void real_run_from_start_to_finish() {
        test::TempTree tree({{"a.txt", "alpha"}, {"sub/b.txt", "bravo!"}, {"sub/c.log", "x"}, {"d.txt", ""}});
        ResultsModel model;
        RunController run(&model);
        QSignalSpy done(&run, &RunController::done);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.file_masks = {"*.txt"};
        cfg.sound_enabled = false;
        run.start(cfg);
        QVERIFY(run.running());
        QVERIFY(done.wait(10000));
        QVERIFY(!run.running());

        QStringList paths;
        for (int r = 0; r < model.rowCount(); ++r) paths << model.path_text(r);
        paths.sort();
        const QString root = QString::fromStdString(tree.root());
        QCOMPARE(paths, (QStringList{root + "/a.txt", root + "/d.txt", root + "/sub/b.txt"}));
        QStringList sizes;
        for (int r = 0; r < model.rowCount(); ++r)
            sizes << model.path_text(r).section('/', -1) + "=" + model.size_text(r);
        sizes.sort();
        QCOMPARE(sizes, (QStringList{"a.txt=5 B", "b.txt=6 B", "d.txt=0 B"}));
        QVERIFY(!model.date_text(0).isEmpty());

        const QString summary = done.at(0).at(0).toString();
        QVERIFY2(summary.startsWith("Found: 3 (11.00 B) / Scanned: 4"), qPrintable(summary));
        QCOMPARE(done.at(0).at(1).toString(), QString::fromStdString(LM().get("status_done")));
        QCOMPARE(RunController::status_line(run.engine()->stats), QStringLiteral("Found: 3 (11 B) / Scanned: 4"));
    }

    // Members reach the list as members, with their place, their own size and date; "Copy name"
    // gives a nested member's own name.
    void real_run_with_archive_members() {
        test::ZipMember member;
        member.name = "docs/a.txt";
        member.data = "hello";
        member.method = 0;
        test::ZipMember note;
        note.name = "note.txt";
        note.data = "deep";
        note.method = 0;
        const std::string inner = test::make_zip({note});
        const std::string mid = test::make_tar({test::tar_file("inner.zip", inner)}, test::TarFilter::Gzip);
        test::ZipMember holder;
        holder.name = "mid.tar.gz";
        holder.data = mid;
        test::TempTree tree(
            {{"pack.zip", test::make_zip({member})}, {"b.txt", "x"}, {"outer.zip", test::make_zip({holder})}});
        ResultsModel model;
        RunController run(&model);
        QSignalSpy done(&run, &RunController::done);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.search_archives = true;
        cfg.sound_enabled = false;
        run.start(cfg);
        QVERIFY(done.wait(10000));
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(model.path_text(r).mid(static_cast<qsizetype>(tree.root().size())), model.size_text(r))
                        .arg(model.row_at(r).archive_member())
                        .arg(model.row_at(r).archive_member() ? model.date_text(r) : QString());
        rows.sort();
        QCOMPARE(rows,
                 (QStringList{"/b.txt|1 B|0|", "/outer.zip > mid.tar.gz > inner.zip > note.txt|4 B|1|2024-03-15 10:30",
                              "/pack.zip > docs/a.txt|5 B|1|2024-03-15 10:30"}));
        std::vector<FoundRow> nested;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.row_at(r).path.ends_with("note.txt")) nested.push_back(model.row_at(r));
        QCOMPARE(nested.size(), std::size_t(1));
        QVERIFY(nested[0].member &&
                *nested[0].member == (MemberPath{tree.path("outer.zip"), {"mid.tar.gz", "inner.zip"}, "note.txt"}));
        QCOMPARE(clipboard_text(nested, true), QStringLiteral("note.txt"));
        QCOMPARE(clipboard_text(nested, false),
                 QString::fromStdString(tree.path("outer.zip")) + " > mid.tar.gz > inner.zip > note.txt");
    }

    void stop_during_a_run() {
        ResultsModel model;
        RunController run(&model);
        QSignalSpy done(&run, &RunController::done);
        QSignalSpy ticks(&run, &RunController::ticked);
        // A producer that keeps going until the stop flag is set, as a long walk does.
        run.start(SearchConfig{}, [](SearchEngine& e) {
            int n = 0;
            while (!e.stop_event.is_set()) {
                e.result_queue->put(found("/nowhere/f" + std::to_string(n++)));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            e.result_queue->put({ResultMessage::Kind::Finish, "stopped", 0, false, {}, -1});
        });
        QVERIFY(ticks.wait(5000));
        QVERIFY(done.isEmpty());
        run.stop();
        QVERIFY(run.running());  // STOP alone does not end the run on the window's side
        QVERIFY(done.wait(5000));
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("stopped"));
        QVERIFY(!run.running());
        QVERIFY(model.rowCount() > 0);
        QCOMPARE(model.row_at(0).path, "/nowhere/f" + std::to_string(model.rowCount() - 1));
        // No tick follows "finish".
        const int after = static_cast<int>(ticks.count());
        QTest::qWait(3 * RunController::kTickMs);
        QCOMPARE(static_cast<int>(ticks.count()), after);
    }

    // From the second status of a run on, the action line says how many files a second the run
    // searches, measured between status messages a second or more apart.
    void status_says_files_per_second() {
        ResultsModel model;
        qint64 now = 0;
        RunController run(&model, nullptr, [&now] { return now; });
        QSignalSpy status(&run, &RunController::status);
        QSignalSpy done(&run, &RunController::done);
        std::atomic<int> step{0};
        auto at = [&step](int n) {
            while (step.load() != n) std::this_thread::yield();
        };
        run.start(SearchConfig{}, [&](SearchEngine& e) {
            auto& q = *e.result_queue;
            const int scanned[] = {1000, 1400, 6000};
            for (int i = 0; i < 3; ++i) {
                e.stats.scanned = scanned[i];
                q.put({ResultMessage::Kind::Stats, "Scan: /f" + std::to_string(i), 0, false, {}, -1});
                step = 2 * i + 1;
                at(2 * i + 2);
            }
            q.put({ResultMessage::Kind::Finish, "summary", 0, false, {}, -1});
        });
        const qint64 times[] = {0, 500, 2000};
        for (int i = 0; i < 3; ++i) {
            at(2 * i + 1);
            now = times[i];
            run.check_queue();
            step = 2 * i + 2;
        }
        QVERIFY(done.wait(5000));
        QCOMPARE(status.count(), 3);
        QCOMPARE(status.at(0).at(1).toString(), QStringLiteral("Scan: /f0"));
        // Half a second is too short to measure over: still none.
        QCOMPARE(status.at(1).at(1).toString(), QStringLiteral("Scan: /f1"));
        // 5,000 files in 2 s.
        QCOMPARE(status.at(2).at(1).toString(), QStringLiteral("Scan: /f2  ·  2500 files/s"));
    }

    // A tick drains until its budget is spent and is then followed at once, so a backlog left
    // when the engine finishes is shown as fast as the UI work allows, one insertion per tick.
    void ticks_drain_by_budget() {
        test::TempTree tree({{"real.bin", std::string(3000, 'x')}});
        const std::string real = tree.path("real.bin");
        ResultsModel model;
        // Every reading of the clock moves it by 1 ms: a tick then takes 14 messages.
        qint64 now = 0;
        RunController run(&model, nullptr, [&now] { return now++; });
        QSignalSpy ticks(&run, &RunController::ticked);
        QSignalSpy status(&run, &RunController::status);
        QSignalSpy progress(&run, &RunController::progress_update);
        QSignalSpy done(&run, &RunController::done);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QList<int> rows_after_tick, next_tick;
        connect(&run, &RunController::ticked, this, [&] {
            rows_after_tick << model.rowCount();
            if (run.running()) next_tick << run.next_tick_ms();
        });

        std::atomic<bool> produced{false};
        run.start(SearchConfig{}, [real, &produced](SearchEngine& e) {
            auto& q = *e.result_queue;
            e.stats.matched = 2400;
            e.stats.matched_size = 1536;
            e.stats.scanned = 9000;
            for (int i = 0; i < 2400; ++i) {
                if (i == 10) q.put({ResultMessage::Kind::Stats, "Scan: /x", 0, false, {}, -1});
                if (i == 20) q.put({ResultMessage::Kind::Progress, "big.iso", 42.25, false, {}, -1});
                if (i == 30) q.put({ResultMessage::Kind::Progress, "", 100, false, {}, -1});
                // The size shown is the one the run reported, not what the disk holds now.
                if (i == 0) q.put(found(real, 0, false, 3000));
                else if (i == 1) q.put(found(real, 0, true));  // a member the archive gives no size for
                else q.put(found("/gone/f" + std::to_string(i), 0));
            }
            q.put({ResultMessage::Kind::Finish, "summary", 0, false, {}, -1});
            q.put(found("/after/finish"));  // nothing of a run follows its finish
            produced = true;
        });
        // Ticks run from the event loop, so none can start before everything is queued.
        while (!produced) std::this_thread::yield();
        QVERIFY(done.wait(5000));
        // 2404 messages up to "finish": 171 full ticks of 14, then 10 with the finish.
        QCOMPARE(ticks.count(), 172);
        QCOMPARE(rows_after_tick.first(), 13);  // 14 messages, one of them the stats line
        QCOMPARE(rows_after_tick.at(1), 26);    // one progress message
        QCOMPARE(rows_after_tick.last(), 2400);
        QCOMPARE(next_tick, QList<int>(171, 0));
        QCOMPARE(inserted.count(), 172);
        QCOMPARE(model.rowCount(), 2400);
        QCOMPARE(model.row_at(0).path, std::string("/gone/f2399"));
        QCOMPARE(model.size_text(0), QStringLiteral("??"));
        QCOMPARE(model.row_at(2398).archive_member(), true);
        QCOMPARE(model.size_text(2398), QStringLiteral("??"));
        QCOMPARE(model.path_text(2399), QString::fromStdString(real));
        QCOMPARE(model.size_text(2399), QStringLiteral("2.93 KB"));

        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Found: 2400 (1.50 KB) / Scanned: 9000"));
        QCOMPARE(status.at(0).at(1).toString(), QStringLiteral("Scan: /x"));
        QCOMPARE(progress.count(), 2);
        QCOMPARE(progress.at(0).at(0).toDouble(), 42.25);
        QCOMPARE(progress.at(0).at(1).toString(), QStringLiteral("Copying: big.iso (42.2%)"));
        QCOMPARE(progress.at(1).at(1).toString(), QString());
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("summary"));
    }

    // With nothing waiting, the next tick comes after the idle interval.
    void idle_tick_waits() {
        ResultsModel model;
        RunController run(&model);
        QSignalSpy ticks(&run, &RunController::ticked);
        QSignalSpy done(&run, &RunController::done);
        run.start(SearchConfig{}, [](SearchEngine& e) {
            while (!e.stop_event.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            e.result_queue->put({ResultMessage::Kind::Finish, "stopped", 0, false, {}, -1});
        });
        QVERIFY(ticks.wait(5000));
        QCOMPARE(run.next_tick_ms(), RunController::kTickMs);
        run.stop();
        QVERIFY(done.wait(5000));
    }

    // Counters move while they are read; the line never shows more found than scanned.
    void status_line_is_consistent_data() {
        QTest::addColumn<int>("matched");
        QTest::addColumn<int>("scanned");
        QTest::addColumn<QString>("line");
        QTest::newRow("usual") << 3 << 10 << "Found: 3 (0 B) / Scanned: 10";
        QTest::newRow("found counted first") << 5 << 3 << "Found: 5 (0 B) / Scanned: 5";
        QTest::newRow("nothing yet") << 0 << 0 << "Found: 0 (0 B) / Scanned: 0";
    }
    void status_line_is_consistent() {
        QFETCH(int, matched);
        QFETCH(int, scanned);
        QFETCH(QString, line);
        Stats stats;
        stats.matched = matched;
        stats.scanned = scanned;
        QCOMPARE(RunController::status_line(stats), line);
    }

    // Delivery happens on the run thread before "finish": its failure line reaches the window
    // first, and the run is over only after it.
    void delivery_lines_come_before_done() {
        test::TempTree tree{{{"a.txt", "alpha"}}};
        ResultsModel model;
        RunController run(&model);
        QStringList events;
        connect(&run, &RunController::log_lines, this, [&](const QStringList& lines) {
            for (const QString& l : lines)
                if (l.startsWith("Err ") || l.startsWith("Email")) events << l.section(':', 0, 0);
        });
        connect(&run, &RunController::done, this, [&] { events << "done"; });
        QSignalSpy done(&run, &RunController::done);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.sound_enabled = false;
        cfg.webhook_enabled = true;
        cfg.webhook_url = "http://127.0.0.1:9/hook";  // discard port: nothing listens
        run.start(cfg);
        QVERIFY(done.wait(20000));
        QCOMPARE(events, (QStringList{"Err Webhook", "done"}));
    }

    void start_is_refused_while_running_and_clears_old_rows() {
        ResultsModel model;
        RunController run(&model);
        QSignalSpy done(&run, &RunController::done);
        auto one_row = [](const std::string& p) {
            return [p](SearchEngine& e) {
                e.result_queue->put(found(p));
                e.result_queue->put({ResultMessage::Kind::Finish, p, 0, false, {}, -1});
            };
        };
        run.start(SearchConfig{}, one_row("first"));
        SearchEngine* first = run.engine();
        run.start(SearchConfig{}, one_row("ignored"));
        QCOMPARE(run.engine(), first);
        QVERIFY(done.wait(2000));
        QCOMPARE(column(model, 0), QStringList{"first"});
        run.start(SearchConfig{}, one_row("second"));
        QVERIFY(run.engine() != first);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(done.wait(2000));
        QCOMPARE(column(model, 0), QStringList{"second"});
    }
};

QTEST_MAIN(TestRunController)
#include "test_run_controller.moc"

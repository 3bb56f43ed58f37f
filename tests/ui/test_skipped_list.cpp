// The skipped count beside the counters and its list: fed by the run controller's skipped
// messages as the window wires them, rows inserted once per tick, reasons translated.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "ui/results_model.h"
#include "ui/run_controller.h"
#include "ui/skipped_list.h"

namespace qm {

class SkippedListTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { LM().set_current_lang("English"); }

    void skipped_messages_reach_the_count_and_the_list() {
        ResultsModel results;
        RunController run(&results);
        SkippedButton button;
        QAbstractItemModelTester tester(button.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        connect(&run, &RunController::skipped, button.model(), &SkippedModel::add);
        connect(&run, &RunController::ticked, &button, &SkippedButton::refresh);
        QSignalSpy inserted(button.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy done(&run, &RunController::done);
        button.refresh();
        QVERIFY(button.isHidden());

        run.start(SearchConfig{}, [](SearchEngine& e) {
            const LogSink no_log;
            RunContext ctx{e.config, e.stats, *e.result_queue, e.stop_event, e.wall_clock, no_log};
            ctx.report_skipped("/t/locked", "permission denied");
            ctx.report_skipped("/t/gone", "vanished");
            ctx.report_skipped("/t/odd", "some new reason");
            e.result_queue->put({ResultMessage::Kind::Finish, "summary", 0, false, {}, -1});
        });
        QVERIFY(done.wait(5000));
        QVERIFY(!button.isHidden());
        QCOMPARE(button.text(), QStringLiteral("3 skipped"));
        QCOMPARE(inserted.count(), 1);  // one model update for the tick
        SkippedModel& m = *button.model();
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("/t/locked"));
        QCOMPARE(m.data(m.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("some new reason"));

        LM().set_current_lang("Deutsch");
        button.refresh();
        QCOMPARE(button.text(), QStringLiteral("3 übersprungen"));
        QCOMPARE(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Zugriff verweigert"));
        QCOMPARE(m.data(m.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("verschwunden"));

        button.clear();
        QVERIFY(button.isHidden());
        QCOMPARE(m.rowCount(), 0);
    }

    // Every reason the engine gives shows in the window's language; in English as it is.
    void every_engine_reason_is_translated_data() {
        QTest::addColumn<QString>("reason");
        for (const char* reason :
             {"permission denied", "vanished", "path too long", "read error", "document could not be read",
              "document too large", "encrypted", "decompression limit reached", "archive depth limit reached",
              "no scratch file to hold the archive", "compression needs too much memory",
              "unsupported compression method", "damaged archive: later members not read", "expression too complex"})
            QTest::newRow(reason) << QString::fromLatin1(reason);
    }
    void every_engine_reason_is_translated() {
        QFETCH(QString, reason);
        QCOMPARE(SkippedModel::reason_text(reason), reason);
        for (const char* lang : {"Deutsch", "Čeština", "Español", "中文"}) {
            LM().set_current_lang(lang);
            QVERIFY2(SkippedModel::reason_text(reason) != reason, lang);
        }
    }
};

}  // namespace qm

QTEST_MAIN(qm::SkippedListTest)
#include "test_skipped_list.moc"

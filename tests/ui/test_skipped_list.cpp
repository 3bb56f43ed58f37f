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
            ctx.report_skipped("/t/locked", SkipReason::kPermissionDenied);
            ctx.report_skipped("/t/gone", SkipReason::kVanished);
            ctx.report_skipped("/t/odd", SkipReason::kNotReplayable);
            e.result_queue->put({ResultMessage::Kind::Finish, "summary", 0, false, {}, -1});
        });
        QVERIFY(done.wait(5000));
        QVERIFY(!button.isHidden());
        QCOMPARE(button.text(), QStringLiteral("3 skipped"));
        QCOMPARE(inserted.count(), 1);  // one model update for the tick
        SkippedModel& m = *button.model();
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("/t/locked"));
        const QString untranslated = QStringLiteral("not an archive, and its data could not be read again");
        QCOMPARE(m.data(m.index(2, 1), Qt::DisplayRole).toString(), untranslated);

        LM().set_current_lang("Deutsch");
        button.refresh();
        QCOMPARE(button.text(), QStringLiteral("3 übersprungen"));
        QCOMPARE(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Zugriff verweigert"));
        QCOMPARE(m.data(m.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("verschwunden"));
        QCOMPARE(m.data(m.index(2, 1), Qt::DisplayRole).toString(), untranslated);

        button.clear();
        QVERIFY(button.isHidden());
        QCOMPARE(m.rowCount(), 0);
    }

    // Every reason with a key shows in the window's language, and in English exactly as the
    // command line prints it; one without a key shows in English everywhere.
    void every_engine_reason_is_translated_data() {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < std::size(kSkipReasons); ++i)
            QTest::newRow(kSkipReasons[i].text) << static_cast<int>(i);
    }
    void every_engine_reason_is_translated() {
        QFETCH(int, row);
        const SkipReasonText& entry = kSkipReasons[row];
        const QString english = QString::fromLatin1(entry.text);
        QCOMPARE(SkippedModel::reason_text(entry.reason), english);
        for (const char* lang : {"Deutsch", "Čeština", "Español", "中文"}) {
            LM().set_current_lang(lang);
            const QString shown = SkippedModel::reason_text(entry.reason);
            if (entry.key) QVERIFY2(shown != english, lang);
            else QCOMPARE(shown, english);
        }
    }
};

}  // namespace qm

QTEST_MAIN(qm::SkippedListTest)
#include "test_skipped_list.moc"

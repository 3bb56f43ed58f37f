// The skipped count beside the counters and its list: fed by the run controller's skipped
// messages as the window wires them, rows inserted once per tick, reasons translated.
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "ui/results_model.h"
#include "ui/run_controller.h"
#include "ui/skipped_list.h"

namespace qm {

// Tests the skipped count and its list at three levels. One test hands RunController a job of its
// own, so reports travel through the controller's signals to SkippedModel::add and
// SkippedButton::refresh. Another fills the model directly and works the list window with clicks
// and keys, its dialogs replaced by lambdas. The last walks kSkipReasons row by row through
// SkippedModel::reason_text. Where rows are added, refresh() runs before the button or list is
// checked.
class SkippedListTest : public QObject {
    Q_OBJECT
private slots:
    // The language is shared by all tests and QtTest calls this after each function and data row,
    // so a test that ends in German or Chinese cannot upset the English comparisons of the next.
    void cleanup() { LM().set_current_lang("English"); }

    void skipped_messages_reach_the_count_and_the_list() {
        ResultsModel results;
        RunController run(&results);
        SkippedButton button;
        // Checks the model's signals and indexes at every change and turns a broken model contract
        // into a test failure.
        QAbstractItemModelTester tester(button.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        connect(&run, &RunController::skipped, button.model(), &SkippedModel::add);
        connect(&run, &RunController::ticked, &button, &SkippedButton::refresh);
        QSignalSpy inserted(button.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy done(&run, &RunController::done);
        button.refresh();
        QVERIFY(button.isHidden());

        // This job stands in for a search: its context is built on the engine's own queue and
        // stats, so no real locked or vanished file is needed.
        run.start(SearchConfig{}, [](SearchEngine& e) {
            const LogSink no_log;
            RunContext ctx{e.config, e.stats, *e.result_queue, e.stop_event, e.wall_clock, no_log};
            ctx.report_skipped("/t/locked", SkipReason::kPermissionDenied);
            ctx.report_skipped("/t/gone", SkipReason::kVanished);
            ctx.report_skipped("/t/odd", SkipReason::kNotReplayable);
            e.result_queue->put({ResultMessage::Kind::Finish, "summary", 0, false, {}, -1});
        });
        // Waiting runs the event loop, which lets the controller's signals arrive; it fails if
        // done has not come within five seconds.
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

        // Hides the button and empties the rows at once, with no refresh() in between.
        button.clear();
        QVERIFY(button.isHidden());
        QCOMPARE(m.rowCount(), 0);
    }

    // The list of a long run: over the main window, closed by Esc, sorted by a heading click,
    // copied and exported in the order shown.
    void the_list_window_sorts_copies_and_exports() {
        QWidget main;
        main.setGeometry(400, 300, 900, 800);
        auto* button = new SkippedButton(&main);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Added as b, c, a so that sorting visibly changes the order; the comma in the second path
        // makes the export quote it.
        button->model()->add("/t/b", SkipReason::kVanished);
        button->model()->add("/t/c,1", SkipReason::kPermissionDenied);
        button->model()->add("/t/a", SkipReason::kVanished);
        button->refresh();
        // Captured by reference: the path assigned later, just before the export, is what the
        // replaced file dialog returns.
        QString chosen;
        std::vector<QString> said;
        button->dialogs.choose_csv = [&chosen](QWidget*) { return chosen; };
        button->dialogs.message = [&said](QWidget*, const QString&, const QString& text, bool) {
            said.push_back(text);
        };

        // A QPointer turns null when the window is destroyed, which the Esc check at the end
        // relies on.
        QPointer<QWidget> win = button->open_list();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QVERIFY2(main.frameGeometry().contains(win->frameGeometry().center()),
                 qPrintable(QStringLiteral("%1,%2").arg(win->x()).arg(win->y())));
        auto* view = win->findChild<QTableView*>("skipped_view");
        QVERIFY(view);
        // Reads through the view's own model, so it gives the rows in the order shown.
        auto column = [view] {
            QStringList out;
            for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, 0).data().toString();
            return out;
        };
        QCOMPARE(column(), (QStringList{"/t/b", "/t/c,1", "/t/a"}));  // as the run met them
        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(view->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(column(), (QStringList{"/t/a", "/t/b", "/t/c,1"}));

        QApplication::clipboard()->clear();
        win->findChild<QPushButton*>("skipped_copy")->click();  // nothing selected: every row
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("/t/a\tvanished\n/t/b\tvanished\n/t/c,1\tpermission denied\n"));
        // Row 1 as shown is /t/b, though it was added first: the copy must follow the sorted
        // order.
        view->selectRow(1);
        view->setFocus();
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/t/b\tvanished\n"));

        QTemporaryDir dir;
        chosen = dir.filePath("skipped.csv");
        win->findChild<QPushButton*>("skipped_export")->click();
        QFile csv(chosen);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The heading comes first, lines end in CRLF, and only the path with a comma is quoted.
        QCOMPARE(csv.readAll(),
                 QByteArray("Path,Reason\r\n/t/a,vanished\r\n/t/b,vanished\r\n\"/t/c,1\",permission denied\r\n"));
        QCOMPARE(said.size(), std::size_t(1));

        QTest::keyClick(win, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&win] { return win.isNull(); }, 1000));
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
        // Must come before the loop, while the language is still English.
        QCOMPARE(SkippedModel::reason_text(entry.reason), english);
        for (const char* lang : {"Deutsch", "Čeština", "Español", "中文"}) {
            LM().set_current_lang(lang);
            const QString shown = SkippedModel::reason_text(entry.reason);
            // A null key means the reason has no translation, so each of the four languages must
            // give the English text.
            if (entry.key) QVERIFY2(shown != english, lang);
            else QCOMPARE(shown, english);
        }
    }
};

}  // namespace qm

QTEST_MAIN(qm::SkippedListTest)
#include "test_skipped_list.moc"

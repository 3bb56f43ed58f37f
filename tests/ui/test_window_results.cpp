// The results as a workplace: keys, heading clicks, the filter box and the row actions.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QDropEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "tests/support/temp_tree.h"
#include "ui/main_window.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"
#include "ui/run_controller.h"

using qm::App;
using qm::FoundRow;
namespace test = qm::test;

namespace {

using Harness = qm::test::WindowHarness;
using qm::test::settled;

// Reads the name column from the top down, so the result reflects the model's present sort and
// filter.
QStringList names(const qm::ResultsModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, qm::ResultsModel::kColName).data().toString();
    return out;
}

}  // namespace

class TestWindowResults : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function, so the English texts compared below do not
    // depend on an earlier language choice.
    void init() { qm::LM().set_current_lang("English"); }

    // F5 and Enter in a field start a run, Esc stops it.
    void keys_start_and_stop() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        test::TempTree tree{{{"a.txt", "x"}}};
        a.cb_path->setEditText(QString::fromStdString(tree.root()));
        a.v_sound->setChecked(false);
        QTest::keyClick(&a, Qt::Key_F5);
        QVERIFY(!a.b_start->isEnabled());
        QVERIFY(h.run_ended());
        QCOMPARE(a.results->rowCount(), 1);

        a.cb_mask->lineEdit()->setFocus();
        QTest::keyClick(a.cb_mask->lineEdit(), Qt::Key_Return);
        QVERIFY(!a.b_start->isEnabled());
        QVERIFY(h.run_ended());

        a.start();
        QVERIFY(!a.runner()->engine()->stop_event.is_set());
        QTest::keyClick(&a, Qt::Key_Escape);
        QVERIFY(a.runner()->engine()->stop_event.is_set());
        QVERIFY(h.run_ended());
    }

    // On the list: Ctrl+C copies the selected paths, Ctrl+Shift+C their names, Enter opens the
    // first (a member is extracted first; this one's archive is gone: the window says so).
    void keys_on_the_list() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        a.results->prepend_batch({qm::member_row({"/d/a.zip", {}, "in/m.txt"}, -1, 0), {"/d/sub/b.txt", 1, 0}});
        a.tree->setFocus();
        a.tree->selectAll();
        QTest::keySequence(a.tree, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("/d/sub/b.txt\n/d/a.zip > in/m.txt"));
        QTest::keyClick(a.tree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("b.txt\nin/m.txt"));
        a.tree->selectionModel()->select(a.results->index(1, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(a.tree, Qt::Key_Return);
        QTRY_COMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages[0].title, QString("Error"));
        QCOMPARE(h.messages[0].text, QString("Could not extract: member not found in the archive"));
    }

    // A heading click sorts ascending, a second descending, a third restores arrival order.
    void heading_clicks_cycle() {
        Harness h;
        App& a = h.build();
        a.show();
        a.results->prepend_batch({{"/b", 1, 0}, {"/c", 1, 0}, {"/a", 1, 0}});
        const QStringList steps[] = {{"a", "b", "c"}, {"c", "b", "a"}, {"a", "c", "b"}};
        for (const QStringList& expected : steps) {
            emit a.tree->horizontalHeader()->sectionClicked(qm::ResultsModel::kColName);
            QVERIFY(settled(*a.results));
            QCOMPARE(names(*a.results), expected);
        }
        QVERIFY(!a.tree->horizontalHeader()->isSortIndicatorShown());
    }

    // Ctrl+F goes to the filter box; typing narrows the list and says how many are shown.
    void filter_box() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        a.results->prepend_batch({{"/x/one.txt", 1, 0}, {"/x/two.log", 1, 0}});
        QCOMPARE(a.lbl_shown->text(), QString());
        a.tree->setFocus();
        QTest::keySequence(&a, QKeySequence::Find);
        QVERIFY(a.e_filter->hasFocus());
        QTest::keyClicks(a.e_filter, "*.log");
        QVERIFY(settled(*a.results));
        QCOMPARE(names(*a.results), QStringList{"two.log"});
        QCOMPARE(a.lbl_shown->text(), QString("shown 1 of 2"));
        a.results->prepend_batch({{"/y/three.log", 1, 0}});
        QVERIFY(settled(*a.results));
        QCOMPARE(a.lbl_shown->text(), QString("shown 2 of 3"));
    }

    // The preview follows the filter box: a filter that still shows the selected row keeps its
    // preview, one that hides it empties the pane.
    void preview_follows_the_filter() {
        Harness h;
        App& a = h.build();
        a.show();
        test::TempTree tree{{{"keep/one.txt", "needle one"}, {"gone/two.txt", "needle two"}}};
        a.cb_key->setEditText("needle");
        a.results->prepend_batch({{tree.path("keep/one.txt"), 1, 0}, {tree.path("gone/two.txt"), 1, 0}});
        a.tree->selectRow(0);  // the newest: two.txt
        QTRY_VERIFY(a.txt_ctx->toPlainText().contains("needle two"));
        a.e_filter->setText("two");
        QVERIFY(settled(*a.results));
        QCOMPARE(names(*a.results), QStringList{"two.txt"});
        QVERIFY(a.txt_ctx->toPlainText().contains("needle two"));
        a.e_filter->setText("keep/");
        QVERIFY(settled(*a.results));
        QCOMPARE(names(*a.results), QStringList{"one.txt"});
        QCOMPARE(a.txt_ctx->toPlainText(), QString());
    }

    // A folder dropped on the window becomes the search path; a file does not. Rows drag out as
    // file URLs, members left out.
    void drag_and_drop() {
        Harness h;
        App& a = h.build();
        a.show();
        test::TempTree tree{{{"sub/f.txt", "x"}}};
        a.cb_path->setEditText("before");
        for (const std::string& dropped : {tree.path("sub/f.txt"), tree.path("sub")}) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
            QCOMPARE(a.drop_folder(&mime), dropped == tree.path("sub"));
        }
        QCOMPARE(a.cb_path->currentText(), QString::fromStdString(tree.path("sub")));

        a.results->prepend_batch({{tree.path("sub/f.txt"), 1, 0}, qm::member_row({"/d/a.zip", {}, "m"}, -1, 0)});
        std::unique_ptr<QMimeData> out(
            a.results->mimeData({a.results->index(0, 0), a.results->index(1, 0), a.results->index(1, 2)}));
        QVERIFY(out);
        QCOMPARE(out->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(tree.path("sub/f.txt")))});
    }

    // "Open containing folder" that nothing could show is reported, as the double click does.
    void open_folder_failure_is_reported() {
        test::TempTree tree{{{"f.txt", "x"}}};
        const FoundRow row{tree.path("f.txt"), 1, 0};
        qm::DesktopHooks hooks{[](const std::string&, QString*) { return true; },
                               [](const std::string&) { return false; }};
        std::vector<QString> shown;
        auto message = [&](const QString& title, const QString& text, bool error) {
            shown.push_back(title + "|" + text + "|" + (error ? "error" : "info"));
        };
        qm::run_row_action(qm::RowAction::OpenFolder, {row}, hooks, message);
        QCOMPARE(shown, std::vector<QString>{"Error|No file manager could show this item.|error"});
        hooks.show_item = [](const std::string&) { return true; };
        qm::run_row_action(qm::RowAction::OpenFolder, {row}, hooks, message);
        QCOMPARE(shown.size(), std::size_t(1));
    }
};

// Supplies main with a QApplication. The .moc include below it is needed because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(TestWindowResults)
#include "test_window_results.moc"

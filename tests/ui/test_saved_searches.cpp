// The window's saved searches: the list saves the form (never the password), names a file it
// cannot read, renames and deletes; running one puts it into the form, takes its lock and shows
// what is new, changed and gone in the Changes view when the run ends. A window that never opens
// the list writes no saved searches.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "engine/changes/saved_run.h"
#include "i18n/lang_manager.h"
#include "settings/saved_searches.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_harness.h"
#include "ui/changes_view.h"
#include "ui/main_window.h"
#include "ui/saved_searches_dialog.h"

using qm::App;
using Harness = qm::test::WindowHarness;

namespace {

// The Changes view's rows, as "mark path".
QStringList rows(const qm::ChangesView& view) {
    // Rows are read in the table's own order and not sorted here, so each comparison with this
    // list also pins the order the view shows.
    QStringList out;
    for (int r = 0; r < view.table->rowCount(); ++r)
        out << view.table->item(r, 0)->text() + " " + view.table->item(r, 1)->text();
    return out;
}

}  // namespace

// Each test builds its own window through the harness, which hands scripted answers to the name
// and confirm prompts and records the messages and questions shown. An answer therefore has to be
// set before the call that prompts for it. Where a temp tree is used, it is declared before the
// harness and so is destroyed after it.
class TestSavedSearches : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. The expected texts, such as "new", "already
    // exists" and "every 15 minutes", are English.
    void init() { qm::LM().set_current_lang("English"); }

    void saved_from_the_form_and_run_again_with_its_changes() {
        // Three files match the "*.txt" mask saved below; other.log does not and must never appear
        // among the changes.
        qm::test::TempTree tree{{{"keep.txt", "a"}, {"grow.txt", "b"}, {"drop.txt", "c"}, {"other.log", "d"}}};
        Harness h;
        App& a = h.build();
        a.cb_path->setEditText(QString::fromStdString(tree.root()));
        a.cb_mask->setEditText("*.txt");
        a.e_pass->setText("s3cret-pass");
        a.v_sound->setChecked(false);
        a.open_saved_searches();
        QVERIFY(a.saved_dialog && a.saved_dialog->isVisible());
        h.text_answer = "texts";
        a.saved_dialog->save_current();
        QCOMPARE(a.saved_dialog->list->count(), 1);
        QCOMPARE(a.saved_dialog->selected(), QString("texts"));
        const std::string file = qm::settings::saved_file(a.saved_dir(), "texts");
        // The search goes over the raw text of the file, so a password written in plain under any
        // key would be found.
        QVERIFY(qm::test::TempTree::read_file(file).find("s3cret-pass") == std::string::npos);

        // The form changed since: running the search puts it back and runs it.
        a.cb_mask->setEditText("*.log");
        a.saved_dialog->run_selected();
        QVERIFY(h.run_ended());
        QCOMPARE(a.cb_mask->currentText(), QString("*.txt"));
        QVERIFY(a.changes_view && a.changes_view->isVisible());
        // The first run has no earlier list to compare with, so every match counts as new. Rows
        // come in path order.
        QCOMPARE(rows(*a.changes_view),
                 QStringList({"new " + QString::fromStdString(tree.path("drop.txt")),
                              "new " + QString::fromStdString(tree.path("grow.txt")),
                              "new " + QString::fromStdString(tree.path("keep.txt"))}));

        // One file grows from 1 byte to 6, one appears and one goes; keep.txt is left alone and
        // must get no row in the next comparison.
        tree.write("grow.txt", "bigger");
        tree.write("added.txt", "e");
        QFile::remove(QString::fromStdString(tree.path("drop.txt")));
        QVERIFY(a.run_saved_search("texts"));
        QVERIFY(h.run_ended());
        // The order is by path and not by mark: added, drop, grow, with "gone" between "new" and
        // "changed".
        QCOMPARE(rows(*a.changes_view),
                 QStringList({"new " + QString::fromStdString(tree.path("added.txt")),
                              "gone " + QString::fromStdString(tree.path("drop.txt")),
                              "changed " + QString::fromStdString(tree.path("grow.txt"))}));
        // Row 1 is drop.txt, the file that is gone; its path is struck out.
        QVERIFY(a.changes_view->table->item(1, 1)->font().strikeOut());
        QVERIFY(h.messages.empty());

        // A plain START afterwards is no saved search's run: no view, the list stays.
        a.changes_view->hide();
        // Taken before later.txt is written. That file matches the mask still in the form, so a
        // plain run that updated the list would change this text.
        const std::string list = qm::test::TempTree::read_file(qm::changes::list_path_of(file));
        tree.write("later.txt", "f");
        a.start();
        QVERIFY(h.run_ended());
        QVERIFY(!a.changes_view->isVisible());
        QCOMPARE(qm::test::TempTree::read_file(qm::changes::list_path_of(file)), list);

        // Another run of the same search holding its list: the window says so and runs nothing.
        std::string why;
        // The result is kept in a named variable so that it lives until the end of the test; a
        // temporary would be destroyed before the second run is tried.
        const auto holder = qm::changes::SavedRun::begin(file, why);
        QVERIFY(holder);
        QVERIFY(!a.run_saved_search("texts"));
        // No message had been shown up to here, so the single one is this refusal.
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(h.messages[0].text.contains("another run of this saved search"));
    }

    void the_list_names_unreadable_files_renames_and_deletes() {
        Harness h;
        App& a = h.build();
        a.cb_path->setEditText("/tmp");
        QVERIFY(a.save_current_search("b").ok());
        QVERIFY(a.save_current_search("a").ok());
        const std::string broken = qm::settings::saved_file(a.saved_dir(), "broken");
        // The broken file lies where a search named "broken" would be saved, so the dialog comes
        // across it while listing the two good ones.
        qm::test::TempTree::write_file(broken, "{ not json");
        a.open_saved_searches();
        qm::SavedSearchesDialog& d = *a.saved_dialog;
        QCOMPARE(d.list->count(), 2);
        // isVisibleTo asks whether the label is shown within the dialog, whatever the state of the
        // dialog itself.
        QVERIFY(d.unreadable->isVisibleTo(&d));
        QVERIFY(d.unreadable->text().contains(QString::fromStdString(broken)));

        QVERIFY(d.select("a"));
        h.text_answer = "b";
        // The name "b" is taken, so the rename is refused and "a" stays selected; the second
        // attempt below relies on that and turns "a" into "c".
        d.rename_selected();
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(h.messages[0].text.contains("already exists"));
        h.text_answer = "c";
        d.rename_selected();
        QCOMPARE(d.selected(), QString("c"));

        QVERIFY(d.select("b"));
        // A "no" must leave both entries; the same call with a "yes" then removes "b", which is
        // still selected.
        h.confirm_answers = {false};
        d.delete_selected();
        QCOMPARE(d.list->count(), 2);
        h.confirm_answers = {true};
        d.delete_selected();
        QCOMPARE(d.list->count(), 1);
        QCOMPARE(h.questions.back(), QString("Delete the saved search \"b\" and its last results?"));

        QVERIFY(d.select("c"));
        d.copy_schedule_command();
        const QString lines = QGuiApplication::clipboard()->text();
        QVERIFY(lines.contains("quillmere-cli --saved 'c' --changes-only"));
        QVERIFY(lines.contains("*/15 * * * *"));
    }

    // keep_watch takes the name, an interval in minutes and whether to run on change. An empty
    // return means the watch was set up as asked; otherwise it is the text explaining the
    // fallback. Zero minutes with false ends the watch.
    void keeping_watch_runs_on_change_and_falls_back_to_the_schedule() {
        qm::test::TempTree tree{{{"a.txt", "x"}}};
        {
            Harness h;
            App& a = h.build();
            a.cb_path->setEditText(QString::fromStdString(tree.root()));
            a.cb_mask->setEditText("*.txt");
            a.v_sound->setChecked(false);
            QVERIFY(a.save_current_search("watched").ok());
            // Only the folder in the form changes, so the second search is saved with a path that
            // does not exist.
            a.cb_path->setEditText(QString::fromStdString(tree.path("missing")));
            QVERIFY(a.save_current_search("unwatchable").ok());
            QCOMPARE(a.keep_watch("watched", 0, true), QString());
            QVERIFY(a.watch_states().at("watched").watching);

            // A change below the folder starts a run of the search, which shows what changed.
            tree.write("b.txt", "y");
            // The run starts from the event loop, so the test waits for its outcome. The view is
            // null until first needed, hence the null check.
            QVERIFY(QTest::qWaitFor([&a] { return a.changes_view && a.changes_view->isVisible(); }, 5000));
            QVERIFY(h.run_ended());
            QVERIFY(rows(*a.changes_view).contains("new " + QString::fromStdString(tree.path("b.txt"))));

            // No interval was asked for, yet the watch ends up with 15 minutes because the folder
            // cannot be watched.
            const QString fallback = a.keep_watch("unwatchable", 0, true);
            QVERIFY(fallback.contains("no such folder"));
            QVERIFY(fallback.contains("every 15 minutes"));
            QCOMPARE(a.watch_states().at("unwatchable").minutes, 15);
            QVERIFY(!a.watch_states().at("unwatchable").watching);
            QVERIFY(a.txt_log->toPlainText().contains(fallback));
            // This replaces the folder watch with a 30-minute schedule, the state the second
            // window has to find.
            QCOMPARE(a.keep_watch("watched", 30, false), QString());

            // The next window keeps the same watch.
            Harness again;
            // Sharing the base path is what lets the second window read the watches kept by the
            // first, which is still open.
            qm::AppOptions options;
            options.base_path = a.base_path;
            App& b = again.build(options);
            QCOMPARE(b.watch_states().at("watched").minutes, 30);
            QVERIFY(!b.watch_states().at("watched").watching);
            QCOMPARE(b.watch_states().size(), std::size_t(2));
            // Stopping it is kept too.
            b.keep_watch("watched", 0, false);
            QCOMPARE(b.watch_states().count("watched"), std::size_t(0));
        }
    }

    void a_fresh_window_writes_no_saved_searches() {
        qm::test::TempTree tree{{{"a.txt", "x"}}};
        Harness h;
        App& a = h.build();
        h.start_over(QString::fromStdString(tree.root()));
        QVERIFY(h.run_ended());
        // The folder itself must be absent, not merely empty, even after a complete run.
        QVERIFY(!QDir(QString::fromStdString(a.saved_dir())).exists());
        QVERIFY(!a.changes_view);
        QVERIFY(a.watch_states().empty());
    }
};

QTEST_MAIN(TestSavedSearches)
#include "test_saved_searches.moc"

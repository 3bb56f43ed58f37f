// What the window tells the user around a run and an edit, and what it keeps over a restart:
// a stopped run says it was stopped, marks and refusals go once their cause is gone, and an
// emptied exclusion box comes back empty.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/main_window.h"
#include "ui/results_model.h"

using qm::App;

namespace {

using Harness = qm::test::WindowHarness;

QString text_for(const char* key) { return QString::fromStdString(qm::LM().get(key)); }

// Builds a second window over a copy of the first one's stored files: a restart.
void restart(const Harness& from, Harness& to) {
    for (const char* name : {"config.ini", "history.ini"}) {
        QFile f(from.dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) to.write(name, f.readAll());
    }
    to.build();
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int count = 0;
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

}  // namespace

class TestWindowFeedback : public QObject {
    Q_OBJECT
private slots:
    void init() { qm::LM().set_current_lang("English"); }

    // A stopped run's figures are partial: the action line says so, also after relabelling.
    void stopped_run_says_it_was_stopped() {
        Harness h;
        App& a = h.build();
        QTemporaryDir tree;
        h.start_over(tree.path());
        a.stop();
        QVERIFY(h.run_ended());
        QCOMPARE(a.lbl_action->text(), text_for("status_stopped"));
        QVERIFY(text_for("status_stopped") != text_for("status_done"));
        qm::LM().set_current_lang("Deutsch");
        a.update_ui_text();
        QCOMPARE(a.lbl_action->text(), text_for("status_stopped"));
        qm::LM().set_current_lang("English");
        a.update_ui_text();

        // A run left alone still says it is done.
        h.start_over(tree.path());
        QVERIFY(h.run_ended());
        QCOMPARE(a.lbl_action->text(), text_for("status_done"));
    }

    // START after mending a refused field redraws it without its mark at once (not when the
    // pointer next passes over it), and the refusal's text leaves the line above the bar.
    void mark_and_refusal_go_with_their_cause() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QTemporaryDir tree;
        a.cb_path->setEditText(tree.path());
        a.v_sound->setChecked(false);
        a.v_hex->setChecked(true);
        a.cb_key->setEditText("ZZ 4G 1");
        a.start();
        QVERIFY(a.cb_key->property("problem").toBool());
        const QString refusal = a.lbl_action->text();
        QVERIFY(!refusal.isEmpty());
        QTest::qWait(50);

        PaintCounter painted(a.cb_key);
        a.cb_key->setEditText("41 42");
        QTest::qWait(50);  // the edit's own repaint
        painted.count = 0;
        a.start();
        QVERIFY(!a.cb_key->property("problem").toBool());
        QVERIFY(QTest::qWaitFor([&] { return painted.count > 0; }, 1000));
        QVERIFY2(a.lbl_action->text() != refusal, qPrintable(a.lbl_action->text()));
        QVERIFY(h.run_ended());
        QVERIFY(a.lbl_action->text() != refusal);
    }

    // An exclusion the user emptied does not come back after a restart to hide results.
    void emptied_exclusions_stay_empty() {
        Harness h;
        App& a = h.build();
        a.cb_exclude_dirs->setEditText("node_modules");
        a.cb_exclude->setEditText("*.log");
        QVERIFY(a.save_history().ok());
        a.cb_exclude_dirs->setEditText("");
        a.cb_exclude->setEditText("");
        QVERIFY(a.save_history().ok());

        Harness again;
        restart(h, again);
        App& b = *again.app;
        QCOMPARE(b.cb_exclude_dirs->currentText(), QString());
        QCOMPARE(b.cb_exclude->currentText(), QString());
        // Still offered in the list, for the next time they are wanted.
        QCOMPARE(b.cb_exclude_dirs->findText("node_modules") >= 0, true);
        QCOMPARE(b.cb_exclude->findText("*.log") >= 0, true);

        // A box not emptied keeps its last text as before.
        b.cb_exclude_dirs->setEditText("build");
        QVERIFY(b.save_history().ok());
        Harness third;
        restart(again, third);
        QCOMPARE(third.app->cb_exclude_dirs->currentText(), QString("build"));
    }

    // Texts the window took from elsewhere follow the language too: the run's summary after a
    // change of language, the cache's log line, the results' frame and the About tab.
    void every_text_follows_the_language() {
        Harness h;
        App& a = h.build();
        QTemporaryDir tree;
        QFile f(tree.filePath("a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("needle");
        f.close();
        a.cb_key->setEditText("needle");
        a.v_cache->setChecked(true);
        h.start_over(tree.path());
        QVERIFY(h.run_ended());
        const QString english_summary = a.lbl_stats->text();
        QVERIFY2(english_summary.startsWith("Found: 1 "), qPrintable(english_summary));

        qm::LM().set_current_lang("Deutsch");
        a.update_ui_text();
        QVERIFY2(a.lbl_stats->text().startsWith("Gefunden: 1 "), qPrintable(a.lbl_stats->text()));
        QVERIFY(a.lbl_stats->text().contains(text_for("report_time") + ": "));
        QCOMPARE(a.results_frame->title(), QString("Ergebnisse"));
        QCOMPARE(a.nb->tabText(3), QString("Über / Hilfe"));
        QVERIFY(a.findChild<QLabel*>("about_version")->text().startsWith("Version "));

        // The cache's line in the run log is said in the language of the run.
        a.txt_log->clear();
        h.start_over(tree.path());
        QVERIFY(h.run_ended());
        QVERIFY2(a.txt_log->toPlainText().contains("Zwischenspeicher: "), qPrintable(a.txt_log->toPlainText()));
        qm::LM().set_current_lang("中文");
        a.update_ui_text();
        QCOMPARE(a.findChild<QLabel*>("about_version")->text().left(3), QString("版本 "));
    }

    // The filter box keeps its width while "shown N of M" beside it grows.
    void filter_box_keeps_its_width() {
        for (const char* language : {"English", "Deutsch", "中文"}) {
            qm::LM().set_current_lang(language);
            Harness h;
            App& a = h.build();
            a.show();
            QVERIFY(QTest::qWaitForWindowExposed(&a));
            a.e_filter->setText("x");
            QVERIFY(qm::test::settled(*a.results));
            emit a.results->counts_changed(0, 0);
            QApplication::processEvents();
            const int width = a.e_filter->width();
            for (const auto& [shown, total] : {std::pair{5, 10}, {4000, 90000}, {1500000, 9000000}}) {
                emit a.results->counts_changed(shown, total);
                QApplication::processEvents();
                QVERIFY2(a.e_filter->width() == width,
                         qPrintable(QStringLiteral("%1: %2 -> %3 at %4")
                                        .arg(language)
                                        .arg(width)
                                        .arg(a.e_filter->width())
                                        .arg(total)));
                QVERIFY(a.lbl_shown->text().contains(QString::number(total)));
            }
        }
    }

    // Size, place, the list's column widths and order, and a chosen theme come back after a
    // restart: kept when the settings are written (START, Save Settings), not at exit.
    void the_window_look_is_kept() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        a.resize(1020, 880);
        a.move(40, 30);
        QHeaderView* header = a.tree->horizontalHeader();
        header->resizeSection(0, 301);
        header->resizeSection(1, 222);
        header->moveSection(header->visualIndex(2), 0);  // Size first
        a.toggle_theme();
        QVERIFY(a.manual_dark_mode);
        QApplication::processEvents();
        const QRect before = a.geometry();
        a.save_config_manual();

        Harness again;
        restart(h, again);
        App& b = *again.app;
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QCOMPARE(b.size(), QSize(1020, 880));
        QCOMPARE(b.geometry().topLeft(), before.topLeft());
        QHeaderView* kept = b.tree->horizontalHeader();
        QCOMPARE(kept->sectionSize(0), 301);
        QCOMPARE(kept->sectionSize(1), 222);
        QCOMPARE(kept->logicalIndex(0), 2);
        QCOMPARE(kept->logicalIndex(1), 0);
        QVERIFY(b.manual_dark_mode);

        // A theme never chosen follows the desktop; a profile carries no window look.
        Harness fresh;
        fresh.build();
        QVERIFY(fresh.app->save_config().ok());
        QFile written(fresh.dir.filePath("config.ini"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY(!text.contains("theme"));
        QVERIFY(text.contains("window_geometry"));
        h.text_answer = QString("look");
        a.save_profile_dialog();
        QFile profile(h.dir.filePath("profiles/look.ini"));
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY(!profile.readAll().contains("window_"));
    }

    // The licence opened without any program to show it: said in a box, as results' Open does.
    void licence_that_cannot_be_opened_is_said() {
        Harness h;
        h.write("LICENSE.txt", "terms");
        std::string opened;
        qm::AppOptions options;
        options.desktop.open_path = [&opened](const std::string& path, QString* error) {
            opened = path;
            *error = "xdg-open: not found";
            return false;
        };
        App& a = h.build(std::move(options));
        qobject_cast<QPushButton*>(a.widgets_ref.at("btn_open_license").control)->click();
        QCOMPARE(QString::fromStdString(opened), h.dir.filePath("LICENSE.txt"));
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(h.messages[0].error);
        QVERIFY2(h.messages[0].text.startsWith("xdg-open: not found"), qPrintable(h.messages[0].text));
        QVERIFY(h.messages[0].text.contains("LICENSE.txt"));
    }
};

QTEST_MAIN(TestWindowFeedback)
#include "test_window_feedback.moc"

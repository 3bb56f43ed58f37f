// The window around the input checks and the status texts: fields at fault are marked and
// explained before a run (the table is shared with the CLI's tests), history never rewrites
// typing, the run log shows delivery lines, and relabelling redraws the status texts.
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "tests/support/form_check_cases.h"
#include "ui/main_window.h"

using qm::App;
using qm::request::FormField;

namespace {

using Harness = qm::test::WindowHarness;

void put_form(App& a, const qm::request::FormState& f) {
    a.cb_mask->setEditText(QString::fromStdString(f.masks));
    a.v_regex->setChecked(f.v_regex);
    a.cb_key->setEditText(QString::fromStdString(f.content));
    a.v_hex->setChecked(f.v_hex);
    a.v_date->setChecked(f.v_date);
    a.e_date_from->setText(QString::fromStdString(f.date_from));
    a.e_date_to->setText(QString::fromStdString(f.date_to));
    a.v_size->setChecked(f.v_size);
    a.e_size->setText(QString::fromStdString(f.size_text));
    a.e_max_depth->setText(QString::fromStdString(f.max_depth));
    a.v_within->setChecked(f.v_within);
    a.e_within->setText(QString::fromStdString(f.within_count));
    // The security box offers its three words only; a word from elsewhere is put in as a choice.
    const QString security = QString::fromStdString(f.security);
    if (a.cb_sec->findText(security) < 0) a.cb_sec->addItem(security);
    a.cb_sec->setCurrentText(security);
}

// The fields marked, through the option table's controls; a mark without its reason is a fault.
std::set<FormField> marked(const App& a) {
    std::set<FormField> out;
    for (const qm::request::OptionRow& row : qm::request::option_table()) {
        if (row.binding.empty()) continue;
        const QWidget* w = a.findChild<QWidget*>(QString::fromUtf8(row.binding));
        if (!w) continue;
        const bool on = w->property("problem").toBool();
        if (on != !w->toolTip().isEmpty()) out.insert(FormField(-1));
        if (on) out.insert(row.field);
    }
    return out;
}

}  // namespace

class TestWindowChecks : public QObject {
    Q_OBJECT
private slots:
    void init() { qm::LM().set_current_lang("English"); }

    void input_checks_from_the_shared_table() {
        Harness h;
        App& a = h.build();
        for (const qm::test::FormCheckCase& c : qm::test::form_check_cases()) {
            if (!c.in_window) continue;
            const QByteArray name = c.name;
            h.messages.clear();
            put_form(a, c.form);
            const bool refused = qm::request::refused(c.problems);
            QVERIFY2(a.check_input(a.form_state()) == !refused, name);
            std::set<FormField> expected;
            QStringList texts;
            for (const auto& p : c.problems) {
                expected.insert(p.field);
                texts << QString::fromStdString(qm::request::problem_text(p));
            }
            QVERIFY2(marked(a) == expected, name);
            if (refused) {
                QCOMPARE(h.messages.size(), std::size_t(1));
                QVERIFY2(h.messages[0].error && h.messages[0].text == texts.join('\n'), name);
            } else {
                QVERIFY2(h.messages.empty(), name);
                QCOMPARE(a.txt_log->toPlainText(), texts.join('\n'));
            }
        }
    }

    // A refused request starts nothing: no run, START stays available.
    void refused_request_starts_nothing() {
        Harness h;
        App& a = h.build();
        QTemporaryDir tree;
        QFile f(tree.filePath("a.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        a.cb_path->setEditText(tree.path());
        a.v_hex->setChecked(true);
        a.cb_key->setEditText("ZZ 4G 1");
        a.start();
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(a.b_start->isEnabled());
        QVERIFY(!a.b_stop->isEnabled());
        QTest::qWait(300);
        QCOMPARE(a.tree->model()->rowCount(), 0);
    }

    // Typing into a history box keeps exactly what was typed; suggestions pop up and follow case.
    void history_never_rewrites_typing_data() {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("suggestions");
        QTest::newRow("prefix of an entry") << "*.txt"
                                            << "*" << 1;
        QTest::newRow("other case") << "Zanzibarquux"
                                    << "zanzibarquux" << 0;
        QTest::newRow("same case") << "zanzibarquux"
                                   << "zanz" << 1;
    }
    void history_never_rewrites_typing() {
        QFETCH(QString, history);
        QFETCH(QString, typed);
        QFETCH(int, suggestions);
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        for (QComboBox* box : {a.cb_mask, a.cb_key}) {
            box->clear();
            box->addItem(history);
            box->setEditText(QString());
            box->lineEdit()->setFocus();
            QTest::keyClicks(box->lineEdit(), typed);
            QCOMPARE(box->currentText(), typed);
            QCOMPARE(box->lineEdit()->selectedText(), QString());
            QCOMPARE(box->completer()->completionCount(), suggestions);
        }
    }

    // Delivery failures reach the run log before START comes back.
    void delivery_failure_is_shown() {
        Harness h;
        App& a = h.build();
        QTemporaryDir tree;
        QFile f(tree.filePath("a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        a.cb_path->setEditText(tree.path());
        a.v_sound->setChecked(false);
        a.v_wb->setChecked(true);
        a.e_wb->setText("http://127.0.0.1:9/hook");  // discard port: nothing listens
        a.start();
        QVERIFY(h.run_ended());
        QVERIFY(a.txt_log->isVisibleTo(&a));
        QVERIFY2(a.txt_log->toPlainText().contains("Err Webhook: "), qPrintable(a.txt_log->toPlainText()));
    }

    // The status texts follow a change of language, before and after a run.
    void relabelling_redraws_status() {
        Harness h;
        App& a = h.build();
        qm::LM().set_current_lang("Deutsch");
        a.update_ui_text();
        QCOMPARE(a.lbl_stats->text(), QString::fromStdString(qm::LM().get("status_ready")));
        qm::LM().set_current_lang("English");
        a.update_ui_text();
        QTemporaryDir tree;
        h.start_over(tree.path());
        QVERIFY(h.run_ended());
        const QString summary = a.lbl_stats->text();
        qm::LM().set_current_lang("中文");
        a.update_ui_text();
        QCOMPARE(a.lbl_action->text(), QString::fromStdString(qm::LM().get("status_done")));
        // The run's figures stay, in the words of the new language.
        QVERIFY2(a.lbl_stats->text().startsWith(QString::fromStdString(qm::LM().get("report_found")) + ": 0 "),
                 qPrintable(a.lbl_stats->text()));
        qm::LM().set_current_lang("English");
        a.update_ui_text();
        QCOMPARE(a.lbl_action->text(), QStringLiteral("Done."));
        QCOMPARE(a.lbl_stats->text(), summary);
    }
};

QTEST_MAIN(TestWindowChecks)
#include "test_window_checks.moc"

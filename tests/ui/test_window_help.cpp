// Help in the window: every field of the form has its help text, with an example where text is
// typed, in every built-in language; the text shows when the pointer rests on a field, a refused
// field's reason first; F1 opens the help page shipped with the program, which covers every
// topic a field points to.
#include <QToolButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolTip>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/main_window.h"

using qm::App;

namespace {

using Harness = qm::test::WindowHarness;

// The fields of the first three tabs and the filter box; the edit field inside a box is the box's.
std::vector<QWidget*> fields(App& a) {
    std::vector<QWidget*> out{a.e_filter};
    for (int tab = 0; tab < 3; ++tab)
        for (QWidget* w : a.nb->widget(tab)->findChildren<QWidget*>()) {
            const bool inner =
                qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget());
            if (inner) continue;
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) ||
                qobject_cast<QCheckBox*>(w))
                out.push_back(w);
        }
    return out;
}

QString name_of(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The tooltip the pointer resting on `w` brings up.
QString tip_over(QWidget* w) {
    QWidget* target = w;
    if (auto* box = qobject_cast<QComboBox*>(w); box && box->lineEdit()) target = box->lineEdit();
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class TestWindowHelp : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qm::LM().set_current_lang("English"); }

    void every_field_has_help_in_every_language() {
        const std::pair<const char*, const char*> languages[] = {
            {"English", "e.g."}, {"Čeština", "např."}, {"Español", "p. ej."}, {"Deutsch", "z. B."}, {"中文", "例如"}};
        Harness h;
        App& a = h.build();
        QStringList faults;
        std::map<QWidget*, QString> english;
        for (const auto& [language, example] : languages) {
            qm::LM().set_current_lang(language);
            for (QWidget* w : fields(a)) {
                const QString help = App::help_text(w);
                const QString where = QString::fromUtf8(language) + " " + name_of(w) + ": ";
                if (help.isEmpty() || help.startsWith("tip_")) {
                    faults << where + "no help";
                    continue;
                }
                if (std::string_view(language) == "English") english[w] = help;
                else if (help == english[w]) faults << where + "not translated";
                // A field that is typed into shows how, by an example.
                const bool typed = qobject_cast<QLineEdit*>(w) ||
                    (qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable() &&
                     !static_cast<QComboBox*>(w)->lineEdit()->isReadOnly());
                if (typed && !help.contains(QString::fromUtf8(example))) faults << where + "no example: " + help;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The pointer on a field brings its help; on a refused field the reason, then the help again.
    void help_shows_on_hover_and_gives_way_to_a_refusal() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QCOMPARE(tip_over(a.cb_key), App::help_text(a.cb_key));
        QVERIFY(!tip_over(a.cb_key).isEmpty());
        a.nb->setCurrentIndex(1);
        QCOMPARE(tip_over(a.e_max_depth), App::help_text(a.e_max_depth));
        a.nb->setCurrentIndex(0);

        QTemporaryDir tree;
        a.cb_path->setEditText(tree.path());
        a.v_hex->setChecked(true);
        a.cb_key->setEditText("ZZ 4G 1");
        a.start();
        QVERIFY(a.cb_key->property("problem").toBool());
        QCOMPARE(tip_over(a.cb_key), a.cb_key->toolTip());
        a.cb_key->setEditText("41 42");
        a.v_sound->setChecked(false);
        a.start();
        QVERIFY(h.run_ended());
        QCOMPARE(tip_over(a.cb_key), App::help_text(a.cb_key));
    }

    // F1 and the Help button open the page beside the program, or say that it is missing.
    void f1_opens_the_help_page() {
        Harness h;
        std::vector<std::string> opened;
        qm::AppOptions options;
        options.desktop.open_path = [&opened](const std::string& path, QString*) {
            opened.push_back(path);
            return true;
        };
        App& a = h.build(std::move(options));
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QTest::keyClick(&a, Qt::Key_F1);
        QVERIFY(opened.empty());
        QCOMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages[0].text, QString::fromStdString(qm::LM().get("err_no_help")));

        h.write("help.html", "<html></html>");
        QTest::keyClick(&a, Qt::Key_F1);
        a.b_help->click();
        QCOMPARE(opened, (std::vector<std::string>(2, h.dir.filePath("help.html").toStdString())));
    }

    // The page shipped covers what the fields point to.
    void the_help_page_covers_every_topic() {
        QFile page(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../packaging/help.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        for (const char* topic : {"folders", "masks", "keywords", "hex", "expressions", "sizes", "dates", "within",
                                  "archives", "documents", "cache", "keys"})
            QVERIFY2(html.contains(QByteArray("<h2 id=\"") + topic + "\">"), topic);
        QVERIFY(html.contains("<kbd>F1</kbd>"));
    }
};

QTEST_MAIN(TestWindowHelp)
#include "test_window_help.moc"

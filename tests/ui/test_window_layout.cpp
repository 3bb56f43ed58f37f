// The window's layout in every built-in language at the default and the minimum size: no text
// of a keyed control is cut or elided, nothing runs over the window's or a page's edge, the
// results list keeps at least eight rows at the minimum size and takes the height a taller
// window brings.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTextEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/main_window.h"

using qm::App;

namespace {

using Harness = qm::test::WindowHarness;

const char* const kLanguages[] = {"English", "Čeština", "Español", "Deutsch", "中文"};
const QSize kSizes[] = {{950, 950}, {800, 700}};

// Lays the window out at `size` with tab `tab` in front.
void lay_out(App& a, QSize size, int tab) {
    a.resize(size);
    a.nb->setCurrentIndex(tab);
    QApplication::processEvents();
    QApplication::processEvents();
}

// What is wrong with one control's text as laid out, or an empty text.
QString cut(QWidget* w) {
    if (w->height() < w->minimumSizeHint().height())
        return QStringLiteral("squeezed %1 < %2 high").arg(w->height()).arg(w->minimumSizeHint().height());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width())) return QStringLiteral("wrapped label too low");
        } else if (label->width() < label->sizeHint().width()) {
            return QStringLiteral("label %1 < %2").arg(label->width()).arg(label->sizeHint().width());
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->width() < button->sizeHint().width())
            return QStringLiteral("button %1 < %2").arg(button->width()).arg(button->sizeHint().width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect title =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        const int needed = group->fontMetrics().horizontalAdvance(group->title());
        if (title.width() < needed || title.right() > group->width())
            return QStringLiteral("title %1 < %2").arg(title.width()).arg(needed);
    }
    return {};
}

// Visible children of `page` that stick out of it. A page that scrolls may run past its bottom,
// never past its sides.
QStringList outside(QWidget* page) {
    QStringList out;
    QRect room = page->rect();
    if (auto* area = qobject_cast<QScrollArea*>(page)) {
        page = area->widget();
        room = QRect(0, 0, area->viewport()->width(), page->height());
    }
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || w->isWindow()) continue;
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        if (!room.contains(r)) {
            out << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                       .arg(w->metaObject()->className(), w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        }
    }
    return out;
}

int list_rows(const App& a) { return a.tree->viewport()->height() / a.tree->verticalHeader()->defaultSectionSize(); }

}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qm::LM().set_current_lang("English"); }

    void no_text_is_cut_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : kLanguages) QTest::newRow(language) << QString::fromUtf8(language);
    }
    // Every keyed control's text in full on the first three tabs, and nothing out of the page.
    void no_text_is_cut() {
        QFETCH(QString, language);
        Harness h;
        App& a = h.build();
        a.cb_lang->setEditText(language);
        a.change_language();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QStringList faults;
        for (const QSize size : kSizes) {
            for (int tab = 0; tab < 3; ++tab) {
                lay_out(a, size, tab);
                const QString where = QStringLiteral("%1x%2 tab %3: ").arg(size.width()).arg(size.height()).arg(tab);
                if (a.size() != size)
                    faults << where + QStringLiteral("window is %1x%2").arg(a.width()).arg(a.height());
                QWidget* page = a.nb->widget(tab);
                for (const auto& [key, control] : a.widgets_ref) {
                    if (control.notebook || !control.control->isVisibleTo(page) || !page->isAncestorOf(control.control))
                        continue;
                    if (const QString why = cut(control.control); !why.isEmpty())
                        faults << where + QString::fromStdString(key) + ": " + why;
                }
                for (const QString& o : outside(page)) faults << where + "outside the page: " + o;
                for (const QString& o : outside(a.centralWidget())) faults << where + "outside the window: " + o;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void rows_at_the_minimum_size_data() { no_text_is_cut_data(); }
    // Eight result rows at least at the minimum size with any of the three tabs in front.
    void rows_at_the_minimum_size() {
        QFETCH(QString, language);
        Harness h;
        App& a = h.build();
        a.cb_lang->setEditText(language);
        a.change_language();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        for (int tab = 0; tab < 3; ++tab) {
            lay_out(a, QSize(800, 700), tab);
            QVERIFY2(list_rows(a) >= 8, qPrintable(QStringLiteral("tab %1: %2 rows").arg(tab).arg(list_rows(a))));
        }
    }

    // A taller window gives its extra height to the list, not to the preview.
    void a_taller_window_gives_the_list_its_height() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        lay_out(a, QSize(950, 950), 0);
        const int list = a.tree->height(), preview = a.txt_ctx->height();
        lay_out(a, QSize(950, 1150), 0);
        QVERIFY2(a.tree->height() >= list + 150,
                 qPrintable(QStringLiteral("%1 -> %2").arg(list).arg(a.tree->height())));
        QVERIFY2(a.txt_ctx->height() <= preview + 50,
                 qPrintable(QStringLiteral("%1 -> %2").arg(preview).arg(a.txt_ctx->height())));
    }
};

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"

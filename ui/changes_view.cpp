/*
 * Fills one dialog with the outcome of a saved search: a summary label on top, then a table with a
 * mark and a path for each change. The constructor lays out the widgets once; show_changes
 * replaces title, headers, counts and rows, so the same dialog can be filled again. mark_key and
 * mark_colour map a change's kind to its label key and colour for both cells of a row.
 */
#include "ui/changes_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/tr_key.h"

namespace qm {

namespace {

const char* mark_key(changes::ChangeKind kind) {
    switch (kind) {
        case changes::ChangeKind::New: return "change_new";
        case changes::ChangeKind::Changed: return "change_changed";
        // Gone leaves the switch for the return below it, which also gives any value outside the
        // enum an answer.
        case changes::ChangeKind::Gone: break;
    }
    return "change_gone";
}

QColor mark_colour(changes::ChangeKind kind, bool dark) {
    switch (kind) {
        case changes::ChangeKind::New: return dark ? QColor(0x81, 0xc7, 0x84) : QColor(0x1b, 0x5e, 0x20);
        case changes::ChangeKind::Changed: return dark ? QColor(0xff, 0xcc, 0x80) : QColor(0x9a, 0x5b, 0x00);
        case changes::ChangeKind::Gone: break;
    }
    return dark ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x61, 0x61, 0x61);
}

}  // namespace

ChangesView::ChangesView(QWidget* parent) : QDialog(parent) {
    setObjectName("changes_view");
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    summary->setWordWrap(true);
    table = new QTableWidget(0, 2, this);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* close = new QPushButton(tr_key("btn_close"), this);
    // accept() hides the dialog, and the constructor does not set WA_DeleteOnClose, so
    // show_changes can show it again.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(summary);
    layout->addWidget(table, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void ChangesView::show_changes(const QString& name, const changes::ChangeLists& lists, const QStringList& notes) {
    setWindowTitle(tr_key("changes_title") + " — " + name);
    table->setHorizontalHeaderLabels({tr_key("col_change"), tr_key("col_path")});
    QStringList counts;
    for (const auto kind : {changes::ChangeKind::New, changes::ChangeKind::Changed, changes::ChangeKind::Gone})
        counts << tr_key(kind == changes::ChangeKind::New           ? "report_new"
                             : kind == changes::ChangeKind::Changed ? "report_changed"
                                                                    : "report_gone") +
                ": " + QString::number(lists.count(kind));
    summary->setText((notes.isEmpty() ? QString() : notes.join('\n') + "\n") + counts.join("   "));
    // Qt lightness runs from 0 to 255: a window grey of 43 counts as dark, 240 as light. It is
    // read once per call, so rows already filled keep their colours if the theme changes.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // The rows must exist before setItem places cells in them; a lower count than before drops the
    // surplus rows. The table owns the items it is given.
    table->setRowCount(static_cast<int>(lists.items.size()));
    int row = 0;
    for (const changes::Change& change : lists.items) {
        auto* mark = new QTableWidgetItem(tr_key(mark_key(change.kind)));
        auto* path = new QTableWidgetItem(QString::fromStdString(change.path));
        for (QTableWidgetItem* item : {mark, path}) {
            item->setForeground(mark_colour(change.kind, dark));
            if (change.kind == changes::ChangeKind::Gone) {
                QFont font = item->font();
                font.setStrikeOut(true);
                item->setFont(font);
            }
        }
        // Taken after the loop above, so the mark of a gone row keeps its strike-out and becomes
        // bold as well.
        QFont bold = mark->font();
        bold.setBold(true);
        mark->setFont(bold);
        table->setItem(row, 0, mark);
        table->setItem(row, 1, path);
        ++row;
    }
    table->resizeColumnToContents(0);
    show();
    raise();
}

}  // namespace qm

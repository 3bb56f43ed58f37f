#include "ui/skipped_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/results_actions.h"
#include "ui/tr_key.h"

namespace qm {

int SkippedModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SkippedModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant SkippedModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    const auto& [path, reason] = rows_[static_cast<std::size_t>(index.row())];
    return index.column() == 0 ? path : reason_text(reason);
}

QVariant SkippedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? tr_key("col_path") : tr_key("col_reason");
}

void SkippedModel::add(const QString& path, SkipReason reason) { pending_.emplace_back(path, reason); }

void SkippedModel::flush() {
    if (pending_.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    endInsertRows();
}

void SkippedModel::clear() {
    beginResetModel();
    rows_.clear();
    pending_.clear();
    endResetModel();
}

QString SkippedModel::reason_text(SkipReason reason) {
    const SkipReasonText& row = skip_reason_text(reason);
    return row.key ? tr_key(row.key) : QString::fromLatin1(row.text);
}

namespace {

QString cell(const QAbstractItemModel& m, int row, int column) {
    return m.data(m.index(row, column), Qt::DisplayRole).toString();
}

}  // namespace

QString skipped_text(const QAbstractItemModel& shown, const std::vector<int>& rows) {
    QString out;
    for (int r : rows) out += cell(shown, r, 0) + '\t' + cell(shown, r, 1) + '\n';
    return out;
}

QByteArray skipped_csv(const QAbstractItemModel& shown) {
    QByteArray out = csv_field(tr_key("col_path").toUtf8()) + ',' + csv_field(tr_key("col_reason").toUtf8()) + "\r\n";
    for (int r = 0; r < shown.rowCount(); ++r)
        out += csv_field(cell(shown, r, 0).toUtf8()) + ',' + csv_field(cell(shown, r, 1).toUtf8()) + "\r\n";
    return out;
}

SkippedButton::SkippedButton(QWidget* parent) : QPushButton(parent) {
    dialogs.choose_csv = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("CSV (*.csv)"));
    };
    dialogs.message = [](QWidget* parent, const QString& title, const QString& text, bool error) {
        if (error) QMessageBox::critical(parent, title, text);
        else QMessageBox::information(parent, title, text);
    };
    setObjectName("skipped_button");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(this, &QPushButton::clicked, this, &SkippedButton::open_list);
}

void SkippedButton::refresh() {
    model_.flush();
    const int n = model_.total();
    setVisible(n > 0);
    setText(tr_key("lbl_skipped").replace("{n}", QString::number(n)));
}

void SkippedButton::clear() {
    model_.clear();
    refresh();
}

QWidget* SkippedButton::open_list() {
    auto* win = new QWidget(this, Qt::Window);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("skipped_window");
    win->setWindowTitle(tr_key("skipped_title"));
    win->resize(700, 300);
    // Over the window it belongs to, not where the window manager would put a new one.
    win->move(window()->frameGeometry().center() - win->rect().center());
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sorted = new QSortFilterProxyModel(win);
    sorted->setSourceModel(&model_);
    sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    auto* view = new QTableView(win);
    view->setObjectName("skipped_view");
    view->setModel(sorted);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    // Rows stay in the order the run met them until a heading is clicked.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Measuring every row's reason would take seconds on a long list.
    view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    view->setColumnWidth(1, 220);
    layout->addWidget(view, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(6, 4, 6, 6);
    auto* copy = new QPushButton(tr_key("btn_copy_rows"), win);
    copy->setObjectName("skipped_copy");
    auto* export_button = new QPushButton(tr_key("btn_export"), win);
    export_button->setObjectName("skipped_export");
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(export_button);
    layout->addLayout(buttons);

    auto copy_rows = [view, sorted] {
        std::vector<int> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        if (rows.empty())
            for (int r = 0; r < sorted->rowCount(); ++r) rows.push_back(r);
        QApplication::clipboard()->setText(skipped_text(*sorted, rows));
    };
    connect(copy, &QPushButton::clicked, win, copy_rows);
    new QShortcut(QKeySequence::Copy, view, copy_rows, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Escape), win, win, &QWidget::close, Qt::WindowShortcut);
    connect(export_button, &QPushButton::clicked, win, [this, win, sorted] {
        const QString name = dialogs.choose_csv(win);
        if (name.isEmpty()) return;
        // Written beside and renamed into place, so that a failed export leaves no half file.
        QSaveFile file(name);
        const QByteArray data = skipped_csv(*sorted);
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
            dialogs.message(win, QStringLiteral("Export"), tr_key("msg_exported"), false);
        else dialogs.message(win, QStringLiteral("Error"), file.errorString(), true);
    });
    win->show();
    return win;
}

}  // namespace qm

#include "ui/skipped_list.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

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

SkippedButton::SkippedButton(QWidget* parent) : QPushButton(parent) {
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

void SkippedButton::open_list() {
    auto* win = new QWidget(this, Qt::Window);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("skipped_window");
    win->setWindowTitle(tr_key("skipped_title"));
    win->resize(700, 300);
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QTableView(win);
    view->setModel(&model_);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(view);
    win->show();
}

}  // namespace qm

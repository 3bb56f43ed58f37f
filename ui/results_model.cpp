#include "ui/results_model.h"

#include <QDateTime>

#include <cmath>

#include "i18n/lang_manager.h"
#include "ui/request_builder.h"

namespace qm {

QString format_date_text(double mtime) {
    if (!std::isfinite(mtime)) return {};
    // Beyond this, years leave the four-digit range the date format shows.
    constexpr double kLimit = 253402300799.0;  // 9999-12-31 23:59:59 UTC
    if (mtime < -kLimit || mtime > kLimit) return {};
    QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(mtime)));
    if (!t.isValid()) return {};
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    switch (index.column()) {
        case kColPath: return path_text(index.row());
        case kColSize: return size_text(index.row());
        case kColDate: return date_text(index.row());
        default: return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kKeys[] = {"col_file", "col_size", "col_date"};
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromStdString(LM().get(kKeys[section]));
}

void ResultsModel::prepend_batch(std::vector<FoundRow>&& rows) {
    if (rows.empty()) return;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    for (FoundRow& r : rows) rows_.push_back(std::move(r));
    endInsertRows();
}

void ResultsModel::clear() {
    beginResetModel();
    std::deque<FoundRow>().swap(rows_);
    endResetModel();
}

void ResultsModel::retranslate() { emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1); }

QString ResultsModel::path_text(int r) const {
    const std::string& p = row_at(r).path;
    return QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
}

QString ResultsModel::size_text(int r) const {
    const FoundRow& row = row_at(r);
    if (row.size < 0) return QStringLiteral("??");
    return QString::fromStdString(format_bytes(static_cast<double>(row.size)));
}

QString ResultsModel::date_text(int r) const { return format_date_text(row_at(r).mtime); }

}  // namespace qm

#include "ui/results_model.h"

#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include "i18n/lang_manager.h"
#include "platform/local_time.h"
#include "text/size_text.h"
#include "text/time_text.h"
#include "ui/results_actions.h"

namespace qm {

namespace {

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString format_date_text(double mtime) {
    // Cut to the second first: the conversion rounds to the microsecond, which could carry the
    // last instant of a minute into the next.
    return QString::fromStdString(text::list_date_text(platform::to_local_time(std::floor(mtime))));
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent), store_(std::make_shared<RowStore>()) {
    // Called on the worker under the arranger's lock; the destructor closes the arranger first,
    // so the model is alive here.
    arranger_ = std::make_unique<ResultsArranger>([this](ArrangeResult&& result) {
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { apply(std::move(result)); }, Qt::QueuedConnection);
    });
}

ResultsModel::~ResultsModel() { arranger_->close(); }

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(shown_ ? shown_->size() : covered_);
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

std::size_t ResultsModel::stored_index(int r) const {
    if (shown_) return (*shown_)[static_cast<std::size_t>(r)];
    return covered_ - 1 - static_cast<std::size_t>(r);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (role == Qt::ToolTipRole) return path_text(index.row());
    if (role != Qt::DisplayRole) return {};
    const std::size_t i = stored_index(index.row());
    const StoredRow& row = store_->row(i);
    switch (index.column()) {
        case kColName: return utf8(row.name_view());
        case kColFolder: return utf8(store_->prefix_of(i).folder());
        case kColSize: return size_text(index.row());
        case kColDate: return date_text(index.row());
        case kColType: return utf8(name_type(row.name_view())).toLower();
        default: return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kKeys[] = {"col_name", "col_folder", "col_size", "col_date", "col_type"};
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromStdString(LM().get(kKeys[section]));
}

void ResultsModel::prepend_batch(std::vector<FoundRow>&& rows) {
    if (rows.empty()) return;
    for (const FoundRow& r : rows) store_->append(r);
    show_stored();
}

void ResultsModel::show_stored() {
    if (covered_ >= store_->size()) return;
    merge_new_rows();
    emit counts_changed(rowCount(), total());
}

void ResultsModel::clear() {
    beginResetModel();
    // A worker may still read the old rows; they go when it is done with them.
    store_ = std::make_shared<RowStore>();
    covered_ = 0;
    ++generation_;
    arranger_->announce(generation_);
    pending_ = 0;
    // The sort and filter asked for stay: the next run's rows land in their places.
    shown_column_ = sort_column_;
    shown_descending_ = sort_order_ == Qt::DescendingOrder;
    shown_filter_ = filter_;
    const bool arranged = sort_column_ != kArrival || !filter_.empty();
    sorted_ = sort_column_ != kArrival ? std::make_shared<const RowList>() : nullptr;
    // Unfiltered, the shown list is the sorted one, so that a merge builds one list, not two.
    shown_ = !arranged ? nullptr : filter_.empty() ? sorted_ : std::make_shared<const RowList>();
    endResetModel();
    emit counts_changed(0, 0);
}

void ResultsModel::retranslate() { emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1); }

void ResultsModel::sort(int column, Qt::SortOrder order) {
    if (column < kArrival || column >= kColumnCount) column = kArrival;
    sort_column_ = column;
    sort_order_ = order;
    request_arrangement();
}

void ResultsModel::set_filter(const QString& text) {
    filter_ = PathFilter(text.trimmed().toStdString());
    request_arrangement();
}

void ResultsModel::request_arrangement() {
    const std::uint64_t generation = ++generation_;
    arranger_->announce(generation);
    const bool descending = sort_order_ == Qt::DescendingOrder;
    if (sort_column_ == kArrival && filter_.empty()) {
        // Plain arrival order needs no list.
        pending_ = 0;
        show(kArrival, false, filter_, nullptr, nullptr, covered_);
        merge_new_rows();
        emit counts_changed(rowCount(), total());
        emit arranged();
        return;
    }
    ArrangeJob job;
    job.generation = generation;
    job.store = store_;
    job.rows = store_->view();
    job.column = sort_column_;
    job.descending = descending;
    job.filter = filter_;
    const bool same_order =
        shown_column_ == sort_column_ && (sort_column_ == kArrival || shown_descending_ == descending);
    // What is shown can only help when it takes every stored row into account.
    if (same_order && covered_ == store_->size()) {
        if (shown_ && filter_.narrows(shown_filter_)) job.narrow_from = shown_;
        job.sorted = sorted_;
    }
    pending_ = generation;
    arranger_->submit(std::move(job));
}

void ResultsModel::apply(ArrangeResult&& result) {
    if (result.generation != generation_ || result.generation != pending_) return;  // a newer one was asked for
    pending_ = 0;
    if (result.merged) put_merged(std::move(result));
    else
        show(sort_column_, sort_order_ == Qt::DescendingOrder, filter_, std::move(result.shown),
             std::move(result.sorted), result.covered);
    merge_new_rows();
    emit counts_changed(rowCount(), total());
    if (!pending_) emit arranged();
}

void ResultsModel::show(int column, bool descending, const PathFilter& filter, SharedRows shown, SharedRows sorted,
                        std::size_t covered) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<std::size_t> stored;
    stored.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& p : persistent) stored.push_back(stored_index(p.row()));
    shown_ = std::move(shown);
    sorted_ = std::move(sorted);
    covered_ = covered;
    shown_column_ = column;
    shown_descending_ = descending;
    shown_filter_ = filter;
    QModelIndexList moved;
    if (!persistent.isEmpty()) {
        // Where the few rows the view holds on to went: one pass over the new list, a bit per
        // stored row telling whether it is one of them.
        std::vector<int> where(stored.size(), -1);
        if (shown_) {
            std::vector<bool> wanted(covered_);
            for (std::size_t s : stored) wanted[s] = true;
            std::unordered_map<std::size_t, int> found;
            for (std::size_t r = 0; r < shown_->size(); ++r)
                if (wanted[(*shown_)[r]]) found[(*shown_)[r]] = static_cast<int>(r);
            for (std::size_t k = 0; k < stored.size(); ++k)
                if (auto it = found.find(stored[k]); it != found.end()) where[k] = it->second;
        } else {
            for (std::size_t k = 0; k < stored.size(); ++k) where[k] = static_cast<int>(covered_ - 1 - stored[k]);
        }
        moved.reserve(persistent.size());
        for (qsizetype k = 0; k < persistent.size(); ++k) {
            const int r = where[static_cast<std::size_t>(k)];
            moved << (r < 0 ? QModelIndex() : index(r, persistent[k].column()));
        }
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultsModel::merge_new_rows() {
    const std::size_t n = store_->size();
    if (covered_ >= n || pending_) return;
    if (!shown_) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(n - covered_) - 1);
        covered_ = n;
        endInsertRows();
        return;
    }
    // The lists are merged on the worker; this thread only swaps them in.
    ArrangeJob job;
    job.generation = ++generation_;
    arranger_->announce(job.generation);
    job.store = store_;
    job.rows = store_->view();
    job.column = shown_column_;
    job.descending = shown_descending_;
    job.filter = shown_filter_;
    job.merge = true;
    job.merge_from = covered_;
    job.sorted = sorted_;
    job.shown = shown_;
    pending_ = job.generation;
    arranger_->submit(std::move(job));
}

void ResultsModel::put_merged(ArrangeResult&& result) {
    covered_ = result.covered;
    sorted_ = std::move(result.sorted);
    const std::vector<std::size_t>& at = result.inserted_at;
    if (at.empty()) {
        shown_ = std::move(result.shown);
        return;
    }
    if (shown_column_ == kArrival) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(at.size()) - 1);
        shown_ = std::move(result.shown);
        endInsertRows();
        return;
    }
    // One layout change puts the new rows in their places; selections and the current row
    // follow their rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    shown_ = std::move(result.shown);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& p : persistent) {
        const auto r = static_cast<std::size_t>(p.row());
        const std::size_t shift = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), r) - at.begin());
        moved << index(static_cast<int>(r + shift), p.column());
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList ResultsModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<QUrl> urls;
    for (int r : rows)
        if (!row_at(r).archive_member()) urls << file_url(row_at(r).path);
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QString ResultsModel::path_text(int r) const {
    const std::size_t i = stored_index(r);
    return utf8(store_->prefix_of(i).view()) + utf8(store_->row(i).name_view());
}

QString ResultsModel::size_text(int r) const {
    const std::int64_t size = store_->row(stored_index(r)).size;
    if (size < 0) return QStringLiteral("??");
    return QString::fromStdString(text::size_text_whole_bytes(static_cast<double>(size)));
}

QString ResultsModel::date_text(int r) const { return format_date_text(store_->row(stored_index(r)).mtime); }

std::size_t ResultsModel::heap_bytes() const {
    std::size_t lists = shown_ ? shown_->capacity() * sizeof(std::uint32_t) : 0;
    if (sorted_ && sorted_ != shown_) lists += sorted_->capacity() * sizeof(std::uint32_t);
    return store_->heap_bytes() + lists;
}

}  // namespace qm

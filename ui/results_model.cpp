#include "ui/results_model.h"

#include <QDateTime>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/wildcard.h"
#include "i18n/lang_manager.h"
#include "ui/request_builder.h"
#include "ui/results_actions.h"

namespace qm {

namespace {

constexpr std::string_view kMemberMark = " > ";

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::size_t name_start(const FoundRow& row) {
    if (row.archive_member) {
        const std::size_t cut = row.path.find(kMemberMark);
        if (cut != std::string::npos) return cut + kMemberMark.size();
    }
    const std::size_t cut = row.path.find_last_of("/\\");
    return cut == std::string::npos ? 0 : cut + 1;
}

struct Keyed {
    const FoundRow* row;
    std::uint32_t index;
};

// The one ordering of the list; the worker and the merge of later rows both use it.
bool row_less(int column, Qt::SortOrder order, const Keyed& a, const Keyed& b) {
    const FoundRow& x = *a.row;
    const FoundRow& y = *b.row;
    int c = 0;
    switch (column) {
        case ResultsModel::kColFolder: c = natural_compare(row_folder(x), row_folder(y)); break;
        case ResultsModel::kColSize:
            // Unknown sizes stay at the bottom in both directions.
            if ((x.size < 0) != (y.size < 0)) return y.size < 0;
            c = x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
            break;
        case ResultsModel::kColDate: c = x.mtime < y.mtime ? -1 : (x.mtime > y.mtime ? 1 : 0); break;
        case ResultsModel::kColType: c = natural_compare(row_type(x), row_type(y)); break;
        default: break;
    }
    if (c == 0) c = natural_compare(row_name(x), row_name(y));
    if (c == 0 && column != ResultsModel::kColFolder) c = natural_compare(row_folder(x), row_folder(y));
    if (c == 0) c = x.path.compare(y.path);
    if (c == 0) c = a.index > b.index ? -1 : (a.index < b.index ? 1 : 0);  // newest first
    return order == Qt::DescendingOrder ? c > 0 : c < 0;
}

}  // namespace

std::string_view row_name(const FoundRow& row) { return std::string_view(row.path).substr(name_start(row)); }

std::string_view row_folder(const FoundRow& row) {
    const std::size_t start = name_start(row);
    if (row.archive_member && start >= kMemberMark.size()) return std::string_view(row.path).substr(0, start - 3);
    if (start == 0) return {};
    // "/" keeps its slash: the root folder has no shorter name.
    return std::string_view(row.path).substr(0, start == 1 ? 1 : start - 1);
}

std::string_view row_type(const FoundRow& row) {
    std::string_view name = row_name(row);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

PathFilter::PathFilter(std::string text) : text_(std::move(text)) {
    if (text_.find_first_of("*?") != std::string::npos) wildcard_ = std::make_shared<Wildcard>(text_);
    else std::transform(text_.begin(), text_.end(), text_.begin(), fold);
}

bool PathFilter::passes(std::string_view path) const {
    if (text_.empty()) return true;
    if (wildcard_) return static_cast<const Wildcard*>(wildcard_.get())->matches(path);
    return std::search(path.begin(), path.end(), text_.begin(), text_.end(),
                       [](char p, char t) { return fold(p) == t; }) != path.end();
}

// Lets a worker post its result to the model without racing the model's destruction: the
// model clears the target under the same lock before it goes.
class ResultsModel::Channel {
public:
    explicit Channel(ResultsModel* model) : model_(model) {}
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        model_ = nullptr;
    }
    void post(std::uint64_t generation, std::vector<std::uint32_t>&& order, std::size_t covered) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!model_) return;
        ResultsModel* model = model_;
        QMetaObject::invokeMethod(
            model,
            [model, generation, covered, order = std::move(order)]() mutable {
            model->apply(generation, std::move(order), covered);
            },
            Qt::QueuedConnection);
    }

private:
    std::mutex mutex_;
    ResultsModel* model_;
};

QString format_date_text(double mtime) {
    if (!std::isfinite(mtime)) return {};
    // Beyond this, years leave the four-digit range the date format shows.
    constexpr double kLimit = 253402300799.0;  // 9999-12-31 23:59:59 UTC
    if (mtime < -kLimit || mtime > kLimit) return {};
    QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(mtime)));
    if (!t.isValid()) return {};
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent), store_(std::make_shared<Store>()), channel_(std::make_shared<Channel>(this)) {}

ResultsModel::~ResultsModel() { channel_->close(); }

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(arranged_mode() ? order_.size() : covered_);
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

std::size_t ResultsModel::stored_index(int r) const {
    if (arranged_mode()) return order_[static_cast<std::size_t>(r)];
    return covered_ - 1 - static_cast<std::size_t>(r);
}

namespace {
QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (role == Qt::ToolTipRole) return path_text(index.row());
    if (role != Qt::DisplayRole) return {};
    const FoundRow& row = row_at(index.row());
    switch (index.column()) {
        case kColName: return utf8(row_name(row));
        case kColFolder: return utf8(row_folder(row));
        case kColSize: return size_text(index.row());
        case kColDate: return date_text(index.row());
        case kColType: return utf8(row_type(row)).toLower();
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
    const bool show_on_top = !arranged_mode() && !pending_;
    if (show_on_top) beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    for (FoundRow& r : rows) store_->push_back(std::move(r));
    if (show_on_top) {
        covered_ = store_->size();
        endInsertRows();
    } else if (!pending_) {
        merge_new_rows();
    }
    emit counts_changed(rowCount(), total());
}

void ResultsModel::clear() {
    beginResetModel();
    // A worker may still read the old rows; they go when it is done with them.
    store_ = std::make_shared<Store>();
    covered_ = 0;
    order_.clear();
    ++generation_;
    pending_ = 0;
    endResetModel();
    emit counts_changed(0, 0);
}

void ResultsModel::retranslate() { emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1); }

void ResultsModel::sort(int column, Qt::SortOrder order) {
    if (column < kArrival || column >= kColumnCount) column = kArrival;
    sort_column_ = column;
    sort_order_ = order;
    rearrange();
}

void ResultsModel::set_filter(const QString& text) {
    filter_ = PathFilter(text.trimmed().toStdString());
    rearrange();
}

void ResultsModel::rearrange() {
    const std::uint64_t generation = ++generation_;
    if (!arranged_mode()) {
        beginResetModel();
        pending_ = 0;
        order_.clear();
        covered_ = store_->size();
        endResetModel();
        emit counts_changed(rowCount(), total());
        emit arranged();
        return;
    }
    pending_ = generation;
    // The rows stored so far are fixed; later ones are merged when the index is in.
    std::vector<Keyed> keyed;
    keyed.reserve(store_->size());
    std::uint32_t i = 0;
    for (const FoundRow& row : *store_) keyed.push_back({&row, i++});
    const std::size_t covered = keyed.size();
    // The worker holds the store, so a clear() meanwhile cannot free the rows it reads.
    std::thread([keyed = std::move(keyed), store = store_, channel = channel_, generation, covered,
                 column = sort_column_, order = sort_order_, filter = filter_]() mutable {
        std::erase_if(keyed, [&filter](const Keyed& k) { return !filter.passes(k.row->path); });
        if (column == kArrival) std::reverse(keyed.begin(), keyed.end());
        else
            std::sort(keyed.begin(), keyed.end(),
                      [column, order](const Keyed& a, const Keyed& b) { return row_less(column, order, a, b); });
        std::vector<std::uint32_t> result;
        result.reserve(keyed.size());
        for (const Keyed& k : keyed) result.push_back(k.index);
        channel->post(generation, std::move(result), covered);
    }).detach();
}

void ResultsModel::apply(std::uint64_t generation, std::vector<std::uint32_t>&& order, std::size_t covered) {
    if (generation != generation_ || generation != pending_) return;  // a newer one was asked for
    beginResetModel();
    order_ = std::move(order);
    covered_ = covered;
    pending_ = 0;
    endResetModel();
    merge_new_rows();
    emit counts_changed(rowCount(), total());
    emit arranged();
}

bool ResultsModel::less(std::uint32_t a, std::uint32_t b) const {
    return row_less(sort_column_, sort_order_, {&(*store_)[a], a}, {&(*store_)[b], b});
}

void ResultsModel::merge_new_rows() {
    std::vector<std::uint32_t> fresh;
    for (std::size_t i = covered_; i < store_->size(); ++i)
        if (filter_.passes((*store_)[i].path)) fresh.push_back(static_cast<std::uint32_t>(i));
    covered_ = store_->size();
    if (fresh.empty()) return;
    if (sort_column_ == kArrival) {
        // Filtered arrival order: the newest on top.
        std::reverse(fresh.begin(), fresh.end());
        beginInsertRows(QModelIndex(), 0, static_cast<int>(fresh.size()) - 1);
        order_.insert(order_.begin(), fresh.begin(), fresh.end());
        endInsertRows();
        return;
    }
    auto by_order = [this](std::uint32_t a, std::uint32_t b) { return less(a, b); };
    std::sort(fresh.begin(), fresh.end(), by_order);
    // Where each new row goes among the old ones; non-decreasing since `fresh` is sorted.
    std::vector<std::size_t> at(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        at[i] = static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), fresh[i], by_order) -
                                         order_.begin());
    const std::size_t old_n = order_.size();
    // One insertion at the end, then one layout change that moves the new rows into place;
    // selections and the current row follow their rows.
    beginInsertRows(QModelIndex(), static_cast<int>(old_n), static_cast<int>(old_n + fresh.size()) - 1);
    order_.insert(order_.end(), fresh.begin(), fresh.end());
    endInsertRows();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::uint32_t> merged;
    merged.reserve(order_.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        merged.insert(merged.end(), order_.begin() + static_cast<std::ptrdiff_t>(next),
                      order_.begin() + static_cast<std::ptrdiff_t>(at[i]));
        merged.push_back(fresh[i]);
        next = at[i];
    }
    merged.insert(merged.end(), order_.begin() + static_cast<std::ptrdiff_t>(next),
                  order_.begin() + static_cast<std::ptrdiff_t>(old_n));
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& p : persistent) {
        const auto r = static_cast<std::size_t>(p.row());
        std::size_t to = 0;
        if (r < old_n) to = r + static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), r) - at.begin());
        else to = at[r - old_n] + (r - old_n);
        moved << index(static_cast<int>(to), p.column());
    }
    order_ = std::move(merged);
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
        if (!row_at(r).archive_member) urls << file_url(row_at(r).path);
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QString ResultsModel::path_text(int r) const { return utf8(row_at(r).path); }

QString ResultsModel::size_text(int r) const {
    const FoundRow& row = row_at(r);
    if (row.size < 0) return QStringLiteral("??");
    return QString::fromStdString(format_bytes(static_cast<double>(row.size)));
}

QString ResultsModel::date_text(int r) const { return format_date_text(row_at(r).mtime); }

}  // namespace qm

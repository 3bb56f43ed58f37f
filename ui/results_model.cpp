/*
 * Presents the stored search results as a flat table in which the hit lines of an opened file
 * appear as extra rows right below it. A view row is turned by place() into a file position and a
 * line, and stored_index() turns the position into a row number of the store, which stays the same
 * however the list is arranged. New rows go into the store first and are shown once covered_ takes
 * them in: directly in plain arrival order, otherwise through a merge on the arranger's thread.
 * Sort and filter requests go the same way and come back through apply(), where generation_ and
 * pending_ decide whether a result still counts. After a change to shown_, covered_ or expanded_,
 * relayout() has to run before view rows are computed again.
 */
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
        // Queued, so that apply() runs on the model's own thread and after the arranger has let go
        // of its lock; apply() may itself submit the next job.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { apply(std::move(result)); }, Qt::QueuedConnection);
    });
}

// Closing here joins the worker while the whole model still exists. A result that is already
// queued is dropped by Qt together with its receiver.
ResultsModel::~ResultsModel() { arranger_->close(); }

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The last open file's entry counts the line rows before it, so adding its own children gives
    // the total without a loop.
    const int lines = open_.empty() ? 0 : open_.back().before + open_.back().children;
    return files() + lines;
}

ResultsModel::Place ResultsModel::place(int r) const {
    // The last open file whose row is at or above r.
    auto it =
        std::upper_bound(open_.begin(), open_.end(), r, [](int row, const Open& o) { return row < o.file + o.before; });
    if (it == open_.begin()) return {r, -1};
    const Open& o = *(it - 1);
    const int at = o.file + o.before;
    if (r == at) return {o.file, -1};
    if (r <= at + o.children) {
        const int line = r - at - 1;
        // No null check is needed: a file gets into expanded_ only when child_rows() is above
        // zero, which requires hits with listed lines.
        const FileHits* h = store_->hits(stored_index(o.file));
        // The one child past the listed lines is the note that a capped file gets.
        return {o.file, static_cast<std::size_t>(line) < h->lines.size() ? line : kNoteLine};
    }
    return {r - o.before - o.children, -1};
}

// The inverse of place(). Only open files strictly before this one push it down, so the file's own
// entry is left out: with file 1 open and three children, file 1 stays at row 1 and file 2 comes
// to 2 + 0 + 3 = 5. For a line or the note, the file must be open for the result to name an
// existing row.
int ResultsModel::view_row(int file, int line) const {
    auto it = std::lower_bound(open_.begin(), open_.end(), file, [](const Open& o, int f) { return o.file < f; });
    int row = file;
    if (it != open_.begin()) row += (it - 1)->before + (it - 1)->children;
    if (line == -1) return row;
    if (line == kNoteLine) return row + 1 + static_cast<int>(store_->hits(stored_index(file))->lines.size());
    return row + 1 + line;
}

const HitLine* ResultsModel::hit_line(int r) const {
    if (open_.empty()) return nullptr;
    const Place p = place(r);
    if (p.line < 0) return nullptr;
    return &store_->hits(stored_index(p.file))->lines[static_cast<std::size_t>(p.line)];
}

// Must agree with the rows place() hands out, because expand() and collapse() announce exactly
// this many. A file with hits but no listed lines has no children and cannot be opened.
int ResultsModel::child_rows(std::size_t stored) const {
    const FileHits* h = store_->hits(stored);
    if (!h || h->lines.empty()) return 0;
    return static_cast<int>(h->lines.size()) + (h->capped() ? 1 : 0);
}

bool ResultsModel::is_open(int f) const {
    return std::find(expanded_.begin(), expanded_.end(), stored_index(f)) != expanded_.end();
}

// The view row is taken before the layout changes, and relayout() runs between the begin and end
// calls, as Qt requires of a row insertion. The file's own row does not move, so `at` is still
// right for the signal that refreshes its open state.
void ResultsModel::expand(int f) {
    if (f < 0 || f >= files() || is_open(f)) return;
    const std::size_t stored = stored_index(f);
    const int n = child_rows(stored);
    if (n == 0) return;
    const int at = view_row(f);
    beginInsertRows(QModelIndex(), at + 1, at + n);
    expanded_.push_back(stored);
    relayout();
    endInsertRows();
    emit dataChanged(index(at, kColName), index(at, kColName), {OpenRole});
}

void ResultsModel::collapse(int f) {
    if (f < 0 || f >= files() || !is_open(f)) return;
    const std::size_t stored = stored_index(f);
    const int at = view_row(f);
    // The range is announced while the rows still exist; relayout() then drops them from open_.
    beginRemoveRows(QModelIndex(), at + 1, at + child_rows(stored));
    expanded_.erase(std::find(expanded_.begin(), expanded_.end(), stored));
    relayout();
    endRemoveRows();
    emit dataChanged(index(at, kColName), index(at, kColName), {OpenRole});
}

// Finds the next or previous hit line as a view row, or -1 when there is none that way. It opens
// the file it lands in, so rows may be inserted as a side effect and view rows the caller took
// earlier may no longer fit.
int ResultsModel::step_hit(int r, bool backward) {
    const int n = files();
    if (n == 0) return -1;
    // A row of -1 means no current place: a backward step then begins at the last file, a forward
    // step at the first.
    const Place p = r >= 0 && r < rowCount() ? place(r) : Place{backward ? n : -1, -1};
    auto lines_of = [this](int f) {
        const FileHits* h = hits_of_file(f);
        return h ? static_cast<int>(h->lines.size()) : 0;
    };
    if (!backward) {
        if (p.line >= 0 && p.line + 1 < lines_of(p.file)) return view_row(p.file, p.line + 1);
        // From a file row its own first line is next; from a line or note, the next file's.
        for (int f = p.line == -1 && r >= 0 ? p.file : p.file + 1; f < n; ++f)
            if (lines_of(f) > 0) {
                expand(f);
                // Computed after expand(), since the line has no row until its file is open.
                return view_row(f, 0);
            }
        return -1;
    }
    if (p.line > 0) return view_row(p.file, p.line - 1);
    // The note stands below the listed lines, so one step back from it is the last line of the
    // same file.
    if (p.line == kNoteLine) return view_row(p.file, lines_of(p.file) - 1);
    for (int f = p.file - 1; f >= 0; --f)
        if (lines_of(f) > 0) {
            expand(f);
            return view_row(f, lines_of(f) - 1);
        }
    return -1;
}

// Rebuilds open_ from expanded_ for the current shown_ and covered_: where each open file now
// stands, and how many line rows come before it. Files open at positions 2 and 5 with 3 and 4
// children get `before` values of 0 and 3, which put their rows at 2 and 8. place() and view_row()
// rely on the ascending order made here.
void ResultsModel::relayout() {
    open_.clear();
    if (expanded_.empty()) return;
    std::vector<int> rows(expanded_.size(), -1);
    if (!shown_) {
        // Without a list the position follows from arithmetic, so the rows need not be walked.
        for (std::size_t k = 0; k < expanded_.size(); ++k)
            if (expanded_[k] < covered_) rows[k] = static_cast<int>(covered_ - 1 - expanded_[k]);
    } else {
        // Looks up all open files in a single pass over the list; a search per file would walk a
        // long list many times.
        std::unordered_map<std::size_t, std::size_t> wanted;
        for (std::size_t k = 0; k < expanded_.size(); ++k) wanted.emplace(expanded_[k], k);
        for (std::size_t r = 0; r < shown_->size(); ++r)
            if (auto it = wanted.find((*shown_)[r]); it != wanted.end()) rows[it->second] = static_cast<int>(r);
    }
    // A file the filter hides is closed: it would open again, unasked, when the filter changes.
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < expanded_.size(); ++k)
        if (rows[k] >= 0) {
            open_.push_back({rows[k], child_rows(expanded_[k]), 0});
            kept.push_back(expanded_[k]);
        }
    expanded_ = std::move(kept);
    std::sort(open_.begin(), open_.end(), [](const Open& a, const Open& b) { return a.file < b.file; });
    int before = 0;
    for (Open& o : open_) {
        o.before = before;
        before += o.children;
    }
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// Takes a file position, not a view row; callers holding a view row go through place() or
// file_of() first. In arrival order the newest row is on top: with covered_ at 10, position 0 is
// stored row 9. Rows beyond covered_ are not reachable from here until they are merged.
std::size_t ResultsModel::stored_index(int f) const {
    if (shown_) return (*shown_)[static_cast<std::size_t>(f)];
    return covered_ - 1 - static_cast<std::size_t>(f);
}

namespace {

// A hit line's text as the list shows it: one line, tabs as single spaces (so that the spans'
// places stay), and its hits' places in that text.
QString line_text(const HitLine& line) {
    QString text = utf8(line.text);
    // One character replaces one character, tabs and line ends alike, so the length stays the
    // same.
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    return text;
}

// Turns the byte ranges of the UTF-8 line into start and length in QString units, by measuring the
// decoded text before and inside each range. In "é=x" the x is bytes 3 to 4, as é takes two bytes,
// and comes out as start 2, length 1. Reversed ranges and those reaching past the text are left
// out.
QVariantList line_spans(const HitLine& line) {
    QVariantList out;
    for (const auto& [first, end] : line.spans) {
        if (first > end || end > line.text.size()) continue;
        const auto start = utf8(std::string_view(line.text).substr(0, first)).size();
        const auto length = utf8(std::string_view(line.text).substr(first, end - first)).size();
        out << QPoint(static_cast<int>(start), static_cast<int>(length));
    }
    return out;
}

}  // namespace

QVariant ResultsModel::line_data(const QModelIndex& index, const Place& p, int role) const {
    const FileHits* h = store_->hits(stored_index(p.file));
    if (role == RowKindRole) return static_cast<int>(p.line == kNoteLine ? RowKind::Note : RowKind::HitLine);
    if (p.line == kNoteLine) {
        if (role != Qt::DisplayRole || index.column() != kColFolder) return {};
        // {0} is the number of lines listed, {1} the number of hits counted.
        return QString::fromStdString(LM().get("hits_listed"))
            .replace("{0}", QString::number(h->lines.size()))
            .replace("{1}", QString::number(h->hits));
    }
    const HitLine& line = h->lines[static_cast<std::size_t>(p.line)];
    switch (role) {
        // An offset of 255 shows as 000000FF.
        case Qt::DisplayRole:
            // A hex hit has no column and gives its offset, shown as the preview shows offsets.
            if (index.column() == kColName)
                return line.column == 0 ? QString::number(line.line, 16).toUpper().rightJustified(8, u'0')
                                        : QString::number(line.line);
            if (index.column() == kColFolder) return line_text(line);
            return {};
        case Qt::ToolTipRole: return index.column() == kColFolder ? utf8(line.text) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == kColName ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case HitSpansRole: return index.column() == kColFolder ? line_spans(line) : QVariant();
        default: return {};
    }
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    int f = index.row();
    // From here on f is a file position, while index.row() remains the view row. path_text() and
    // size_text() do their own mapping and so are given index.row().
    if (!open_.empty()) {
        const Place p = place(f);
        if (p.line != -1) return line_data(index, p, role);
        f = p.file;
    }
    const std::size_t i = stored_index(f);
    if (role == RowKindRole) return static_cast<int>(RowKind::File);
    if (role == OpenRole) {
        // An invalid value, unlike false, says that the file has nothing to open.
        if (child_rows(i) == 0) return {};
        return std::find(expanded_.begin(), expanded_.end(), i) != expanded_.end();
    }
    if (role == Qt::ToolTipRole) return path_text(index.row());
    if (role != Qt::DisplayRole) return {};
    const StoredRow& row = store_->row(i);
    switch (index.column()) {
        case kColHits: {
            const FileHits* h = store_->hits(i);
            return h ? QString::number(h->hits) : QString();
        }
        case kColName: return utf8(row.name_view());
        case kColFolder: return utf8(store_->prefix_of(i).folder());
        case kColSize: return size_text(index.row());
        case kColDate: return format_date_text(row.mtime);
        case kColType: return utf8(name_type(row.name_view())).toLower();
        default: return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Line rows are rows of the same flat table, not children in Qt's sense, so no index ever has
    // a child.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // In the order of the kCol constants, with one key for each of the kColumnCount columns.
    static const char* const kKeys[] = {"col_name", "col_folder", "col_size", "col_date", "col_type", "col_hits"};
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromStdString(LM().get(kKeys[section]));
}

void ResultsModel::prepend_batch(std::vector<FoundRow>&& rows) {
    if (rows.empty()) return;
    for (const FoundRow& r : rows) store_->append(r);
    show_stored();
}

void ResultsModel::show_stored() {
    // Nothing is waiting when every stored row is already covered.
    if (covered_ >= store_->size()) return;
    merge_new_rows();
    emit counts_changed(files(), total());
}

void ResultsModel::clear() {
    beginResetModel();
    // A worker may still read the old rows; they go when it is done with them.
    store_ = std::make_shared<RowStore>();
    covered_ = 0;
    expanded_.clear();
    open_.clear();
    // Makes results of the old run fail the check in apply(), including one already queued, and
    // lets a running job stop early.
    ++generation_;
    arranger_->announce(generation_);
    pending_ = 0;
    // The sort and filter asked for stay: the next run's rows land in their places.
    shown_column_ = sort_column_;
    shown_descending_ = sort_order_ == Qt::DescendingOrder;
    shown_filter_ = filter_;
    const bool arranged = sort_column_ != kArrival || !filter_.empty();
    // An arranged list has to start as an empty list, not as null: a null shown_ means plain
    // arrival order, and merge_new_rows() would then put the rows on top unsorted.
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
    // Spaces around the typed text do not count as part of the filter.
    filter_ = PathFilter(text.trimmed().toStdString());
    request_arrangement();
}

// Starts building the list for the sort and filter now wanted. The old list stays on screen until
// apply() swaps the new one in; only plain arrival order is shown at once. Raising the generation
// also discards a merge still under way, whose rows are not lost: they are in the store and the
// new arrangement takes them in.
void ResultsModel::request_arrangement() {
    const std::uint64_t generation = ++generation_;
    arranger_->announce(generation);
    const bool descending = sort_order_ == Qt::DescendingOrder;
    if (sort_column_ == kArrival && filter_.empty()) {
        // Plain arrival order needs no list.
        pending_ = 0;
        // Still with the old covered_: the rows already shown are rearranged first, then
        // merge_new_rows() inserts the remaining ones as new rows.
        show(kArrival, false, filter_, nullptr, nullptr, covered_);
        merge_new_rows();
        emit counts_changed(files(), total());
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
    // The direction means nothing in arrival order, so a difference there does not rule out the
    // shortcuts.
    const bool same_order =
        shown_column_ == sort_column_ && (sort_column_ == kArrival || shown_descending_ == descending);
    // What is shown can only help when it takes every stored row into account.
    if (same_order && covered_ == store_->size()) {
        // A narrower filter can pass only rows already shown, so the worker need not look at the
        // others.
        if (shown_ && filter_.narrows(shown_filter_)) job.narrow_from = shown_;
        job.sorted = sorted_;
    }
    pending_ = generation;
    arranger_->submit(std::move(job));
}

void ResultsModel::apply(ArrangeResult&& result) {
    // Both checks are needed: clear() and a switch to plain arrival order raise generation_ and
    // leave nothing pending.
    if (result.generation != generation_ || result.generation != pending_) return;  // a newer one was asked for
    // Reset before merge_new_rows(), which does nothing while a job is pending.
    pending_ = 0;
    if (result.merged) put_merged(std::move(result));
    else
        show(sort_column_, sort_order_ == Qt::DescendingOrder, filter_, std::move(result.shown),
             std::move(result.sorted), result.covered);
    // Rows may have arrived while the job ran. When this starts another merge, arranged() waits
    // for that one.
    merge_new_rows();
    emit counts_changed(files(), total());
    if (!pending_) emit arranged();
}

// Swaps in a whole new arrangement as one layout change, so that the selection and the current row
// follow their rows. Each persistent index is remembered as stored row and line, which hold across
// the swap, and is then looked up in the new list.
void ResultsModel::show(int column, bool descending, const PathFilter& filter, SharedRows shown, SharedRows sorted,
                        std::size_t covered) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<Held> held;
    held.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& p : persistent) {
        const Place at = open_.empty() ? Place{p.row(), -1} : place(p.row());
        // Must be read before shown_ and covered_ change, since stored_index() depends on both.
        held.push_back({stored_index(at.file), at.line});
    }
    shown_ = std::move(shown);
    sorted_ = std::move(sorted);
    covered_ = covered;
    shown_column_ = column;
    shown_descending_ = descending;
    shown_filter_ = filter;
    relayout();
    QModelIndexList moved;
    if (!persistent.isEmpty()) {
        // Where the few rows the view holds on to went: one pass over the new list, a bit per
        // stored row telling whether it is one of them.
        std::vector<int> where(held.size(), -1);
        if (shown_) {
            std::vector<bool> wanted(covered_);
            // Several indexes may belong to one row, one per column; they share a bit here and an
            // entry in `found`.
            for (const Held& h : held) wanted[h.stored] = true;
            std::unordered_map<std::size_t, int> found;
            for (std::size_t r = 0; r < shown_->size(); ++r)
                if (wanted[(*shown_)[r]]) found[(*shown_)[r]] = static_cast<int>(r);
            for (std::size_t k = 0; k < held.size(); ++k)
                if (auto it = found.find(held[k].stored); it != found.end()) where[k] = it->second;
        } else {
            // Without a list there is no filter either, so every held row has a place.
            for (std::size_t k = 0; k < held.size(); ++k) where[k] = static_cast<int>(covered_ - 1 - held[k].stored);
        }
        moved.reserve(persistent.size());
        for (qsizetype k = 0; k < persistent.size(); ++k) {
            const int f = where[static_cast<std::size_t>(k)];
            const int line = held[static_cast<std::size_t>(k)].line;
            // A line row whose file was closed on the way goes with it.
            const bool gone = f < 0 || (line != -1 && !is_open(f));
            // An invalid index tells Qt that the row is gone, which also takes it out of the
            // selection.
            moved << (gone ? QModelIndex() : index(view_row(f, line), persistent[k].column()));
        }
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Brings the stored rows from covered_ on into the list. At most one job is under way: while one
// is pending this returns, and apply() calls it again when the job is done.
void ResultsModel::merge_new_rows() {
    const std::size_t n = store_->size();
    if (covered_ >= n || pending_) return;
    if (!shown_) {
        // With 10 rows covered and 13 stored, rows 0 to 2 are inserted. The new files are closed,
        // so they take one row each.
        beginInsertRows(QModelIndex(), 0, static_cast<int>(n - covered_) - 1);
        covered_ = n;
        relayout();
        endInsertRows();
        return;
    }
    // The lists are merged on the worker; this thread only swaps them in.
    ArrangeJob job;
    job.generation = ++generation_;
    arranger_->announce(job.generation);
    job.store = store_;
    job.rows = store_->view();
    // The order and filter of the lists in place, as the worker merges into those very lists.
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

// Puts a finished merge on screen. inserted_at gives, for each new shown row, the old position it
// went before, which is enough to move the held rows without searching the new list.
void ResultsModel::put_merged(ArrangeResult&& result) {
    covered_ = result.covered;
    sorted_ = std::move(result.sorted);
    const std::vector<std::size_t>& at = result.inserted_at;
    // The filter let none of the new rows through: no view row changes, but covered_ and sorted_
    // have moved on.
    if (at.empty()) {
        shown_ = std::move(result.shown);
        relayout();
        return;
    }
    // Newest first puts all new rows above the old ones, so a plain insertion describes the
    // change.
    if (shown_column_ == kArrival) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(at.size()) - 1);
        shown_ = std::move(result.shown);
        relayout();
        endInsertRows();
        return;
    }
    // One layout change puts the new rows in their places; selections and the current row
    // follow their rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<Place> held;
    held.reserve(static_cast<std::size_t>(persistent.size()));
    // File positions suffice here, unlike in show(): a merge keeps the old rows in their order and
    // removes none.
    for (const QModelIndex& p : persistent) held.push_back(open_.empty() ? Place{p.row(), -1} : place(p.row()));
    shown_ = std::move(result.shown);
    relayout();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype k = 0; k < persistent.size(); ++k) {
        const Place& p = held[static_cast<std::size_t>(k)];
        const auto f = static_cast<std::size_t>(p.file);
        // Counts the new rows placed at or before the old position. With inserted_at 0, 2, 2, old
        // file 1 moves by one to 2 and old file 2 by three to 5.
        const std::size_t shift = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), f) - at.begin());
        moved << index(view_row(static_cast<int>(f + shift), p.line), persistent[k].column());
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList ResultsModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    // A hit line or note drags its file. The indexes come one per cell, so a selected row appears
    // once for each column until the duplicates are removed below.
    for (const QModelIndex& i : indexes)
        if (i.isValid()) rows.push_back(view_row(file_of(i.row())));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<QUrl> urls;
    for (int r : rows)
        if (!row_at(r).archive_member()) urls << file_url(row_at(r).path);
    // With null, the view starts no drag.
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// Takes a view row; a line row gives the path of its file.
QString ResultsModel::path_text(int r) const {
    const std::size_t i = stored_index(file_of(r));
    return utf8(store_->prefix_of(i).view()) + utf8(store_->row(i).name_view());
}

QString ResultsModel::size_text(int r) const {
    const std::int64_t size = store_->row(stored_index(file_of(r))).size;
    // A negative size stands for unknown.
    if (size < 0) return QStringLiteral("??");
    return QString::fromStdString(text::size_text_whole_bytes(static_cast<double>(size)));
}

QString ResultsModel::date_text(int r) const { return format_date_text(store_->row(stored_index(file_of(r))).mtime); }

std::size_t ResultsModel::heap_bytes() const {
    std::size_t lists = shown_ ? shown_->capacity() * sizeof(std::uint32_t) : 0;
    // Unfiltered, both pointers share one list, which must be counted once.
    if (sorted_ && sorted_ != shown_) lists += sorted_->capacity() * sizeof(std::uint32_t);
    return store_->heap_bytes() + lists;
}

}  // namespace qm

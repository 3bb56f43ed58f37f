// ResultsModel: the rows of the results list behind the results table view. A poll tick hands
// its rows over in one prepend_batch() call.
//
// Rows are stored oldest first in a compact RowStore (so a batch is an append) and never change
// once stored. In the default arrival order they are shown newest first and a batch is one
// beginInsertRows at the top. Sorting by a column or filtering on the path shows the rows
// through a list of row numbers: the list is built by a ResultsArranger on its worker thread
// (the UI never waits for a million-row sort), then put in place with one layout change that
// keeps selections; a newer request makes any older one void. Rows that arrive later are merged
// into their sorted place on the worker too, then shown with one layout change; rows that arrive
// while a list is being built or merged wait for it and go in with the next merge. A filter that extends the one shown
// (more text) narrows the rows shown instead of starting again from all of them.
//
// Column texts are made on demand for the rows actually painted. A member shows the archive as
// its folder.
//
// When the run counted hits, a file row shows their number and opens (expand()) into its listed
// hit lines, shown as rows below it, and a last row that says how many were listed when the
// limit cut. The lines are not copied: a line row is the file's stored FileHits and an index.
// Open files are kept by stored row, so they stay open whatever the order; with none open a view
// row is a file row and nothing is looked up.
//
// Threads: UI thread only, like every QObject of the window; the arranger's worker only reads
// stored rows.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/results_arranger.h"
#include "ui/results_order.h"
#include "ui/results_rows.h"

namespace qm {

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The sort rules' numbers, so that a column is its own SortColumn.
    enum Column {
        kColName = int(kByName),
        kColFolder = int(kByFolder),
        kColSize = int(kBySize),
        kColDate = int(kByDate),
        kColType = int(kByType),
        kColHits = int(kByHits),
        kColumnCount
    };
    // A hit line's spans in the Folder column's text, as a list of QPoint(start, length) in
    // UTF-16 units; RowKindRole tells file, hit line and note rows apart; OpenRole on a file row:
    // null when it has no lines to show, else whether it is open.
    enum Role { HitSpansRole = Qt::UserRole + 1, RowKindRole, OpenRole };
    enum class RowKind { File, HitLine, Note };
    // Where a view row is: its file's row among the files shown, and for a hit line the line's
    // index in the file's list (-1: the file row itself; kNoteLine: the "listed" note).
    static constexpr int kNoteLine = -2;
    struct Place {
        int file = -1;
        int line = -1;
    };
    // No sort column: rows in arrival order, newest on top.
    static constexpr int kArrival = -1;

    explicit ResultsModel(QObject* parent = nullptr);
    ~ResultsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display texts of the five columns; the full path as tool tip.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows never have children; saying so spares a view a hasChildren() call per row.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column headings in the current language.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts by `column` (kArrival: back to arrival order). Names and folders in natural order,
    // sizes by bytes with unknown sizes last either way, dates by time, types by extension;
    // ties by name, folder, path, then newest first.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Shows only the rows whose path passes PathFilter(text).
    void set_filter(const QString& text);
    // Dragging rows out: file URLs of the rows that are files on disk (members are left out).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Stores rows given in the order gathered; they are shown newest on top, or in their sorted
    // place.
    void prepend_batch(std::vector<FoundRow>&& rows);
    // prepend_batch in two steps, so that a poll tick counts the storing (folder interned, name
    // copied) against its time budget: store() each row as it is taken, then show_stored() once.
    // Rows stored and not yet shown count in total() only.
    void store(const FoundRow& row) { store_->append(row); }
    void show_stored();
    void clear();
    // Re-reads the column headings after a change of language.
    void retranslate();

    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    // Every row stored, the filter aside.
    int total() const { return static_cast<int>(store_->size()); }
    // True while a new list is being built or new rows are being merged into it.
    bool arranging() const { return pending_ != 0; }

    // True once a row with counted hits is stored.
    bool counts_hits() const { return store_->counts_hits(); }
    // The files shown; rowCount() adds the lines of the open ones.
    int files() const { return static_cast<int>(shown_ ? shown_->size() : covered_); }
    Place place(int r) const;
    // The view row of a file row, or of its line (the file must be open for a line).
    int view_row(int file, int line = -1) const;
    // The hits of the file at file row f; null when not counted.
    const FileHits* hits_of_file(int f) const { return store_->hits(stored_index(f)); }
    // The hit line at view row r; null unless r is one.
    const HitLine* hit_line(int r) const;
    // Opens (closes) the file at file row f: its line rows are inserted below it (removed).
    // Nothing for a file without listed lines.
    void expand(int f);
    void collapse(int f);
    bool is_open(int f) const;
    // F3 and Shift+F3 over the list: the view row of the next (previous) hit line after view row
    // r (-1: from the top, or from the bottom going back), opening the file it lies in; -1 when
    // there is none.
    int step_hit(int r, bool backward);

    // The row shown at view row r (0 = top), for a line row its file's; r must be in range.
    FoundRow row_at(int r) const { return store_->found_row(stored_index(file_of(r))); }
    // The texts of the export (path, size, date), exactly as the Part's list showed them.
    QString path_text(int r) const;
    QString size_text(int r) const;
    QString date_text(int r) const;

    // Heap bytes held by the stored rows and the lists of row numbers (for the benchmark).
    std::size_t heap_bytes() const;

signals:
    // A sort, filter or merge is in place: row order and count are final for the rows stored so
    // far.
    void arranged();
    // The number of rows shown or stored changed.
    void counts_changed(int shown, int total);

private:
    // The stored row of file row f.
    std::size_t stored_index(int f) const;
    int file_of(int r) const { return open_.empty() ? r : place(r).file; }
    int child_rows(std::size_t stored) const;
    QVariant line_data(const QModelIndex& index, const Place& p, int role) const;
    // A persistent row as stored row and line, so that it can be found again after a change.
    struct Held {
        std::size_t stored;
        int line;
    };
    // Puts the open files' rows in open_ after the files' order or count changed.
    void relayout();
    // Shows `shown` (null: plain arrival order) covering the first `covered` rows, arranged by
    // column, descending and filter, with one layout change that keeps persistent indexes on their rows; then merges any rows stored since.
    void show(int column, bool descending, const PathFilter& filter, SharedRows shown, SharedRows sorted,
              std::size_t covered);
    void apply(ArrangeResult&& result);
    void request_arrangement();
    // Rows stored since the view's rows: shown at once in arrival order, else merged on the
    // worker (unless a list is being built: then once it is in).
    void merge_new_rows();
    void put_merged(ArrangeResult&& result);

    std::shared_ptr<RowStore> store_;  // oldest first
    std::size_t covered_ = 0;          // the stored rows the view knows of
    // What the view shows: in arrival order unless shown_ is set. sorted_ holds every covered
    // row in the shown column's order (null in arrival order); shown_ is sorted_ filtered by shown_filter_.
    SharedRows shown_;
    SharedRows sorted_;
    int shown_column_ = kArrival;
    bool shown_descending_ = false;
    PathFilter shown_filter_;
    // What was asked for last.
    int sort_column_ = kArrival;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    PathFilter filter_;
    std::uint64_t generation_ = 0;  // of the last arrangement asked for
    std::uint64_t pending_ = 0;     // the generation being built, 0 when none
    std::unique_ptr<ResultsArranger> arranger_;
    // The open files by stored row; open_ is where they are shown, by file row, with the line
    // rows shown above each.
    std::vector<std::size_t> expanded_;
    struct Open {
        int file;
        int children;
        int before;  // line rows of the open files above this one
    };
    std::vector<Open> open_;
};

// The date column's text (text::list_date_text) of a moment in local time; empty when the
// moment has no local time.
QString format_date_text(double mtime);

}  // namespace qm

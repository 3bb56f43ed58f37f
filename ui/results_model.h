// ResultsModel: the rows of the results list behind the results table view. A poll tick hands
// its rows over in one prepend_batch() call.
//
// Rows are stored oldest first (so a batch is an append) and never change once stored. In the
// default arrival order they are shown newest first and a batch is one beginInsertRows at the
// top. Sorting by a column or filtering on the path arranges the rows through an index of
// their own: the full index is built on a worker thread (the UI never waits for a million-row
// sort), then swapped in with one model reset and arranged() emitted; rows that arrive later
// are merged into their sorted place, one insertion and one layout change per batch, keeping
// selections. Rows that arrive while an index is being built are shown once it is in.
//
// A row keeps the display path as the native bytes the engine gave, the size read when the row
// was gathered, the modification time and whether it is an archive member; column texts are
// made on demand for the rows actually painted. A member shows the archive as its folder.
//
// Threads: UI thread only, like every QObject of the window; the worker only reads stored rows.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct FoundRow {
    std::string path;        // display path, native bytes as posted by the engine
    std::int64_t size = -1;  // bytes; negative when it could not be read (shown as "??")
    double mtime = 0;        // seconds since the epoch
    bool archive_member = false;
};

// The parts of a row's path the columns show: for a file its last path element and the folder
// before it; for an archive member the path inside the archive and the archive itself.
std::string_view row_name(const FoundRow& row);
std::string_view row_folder(const FoundRow& row);
// The name's extension, without the dot; empty when it has none.
std::string_view row_type(const FoundRow& row);

// Natural order: ASCII letters without regard to case, runs of digits by their value.
// Negative, zero or positive like strcmp.
int natural_compare(std::string_view a, std::string_view b);

// The filter box's rule: a text holding '*' or '?' is a wildcard mask that must match the
// whole path; any other text must occur in the path, ASCII letters without regard to case. An
// empty text passes every path.
class PathFilter {
public:
    explicit PathFilter(std::string text = {});
    bool empty() const { return text_.empty(); }
    bool passes(std::string_view path) const;

private:
    std::string text_;
    std::shared_ptr<const void> wildcard_;  // a qm::Wildcard when the text is a mask
};

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColName = 0, kColFolder, kColSize, kColDate, kColType, kColumnCount };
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
    // ties by name, then newest first.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Shows only the rows whose path passes PathFilter(text).
    void set_filter(const QString& text);
    // Dragging rows out: file URLs of the rows that are files on disk (members are left out).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Stores rows given in the order gathered; they are shown newest on top, or in their sorted
    // place.
    void prepend_batch(std::vector<FoundRow>&& rows);
    void clear();
    // Re-reads the column headings after a change of language.
    void retranslate();

    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }
    // Every row stored, the filter aside.
    int total() const { return static_cast<int>(store_->size()); }
    // True while a new index is being built.
    bool arranging() const { return pending_ != 0; }

    // The row shown at view row r (0 = top); r must be in range.
    const FoundRow& row_at(int r) const { return (*store_)[stored_index(r)]; }
    // The texts of the export (path, size, date), exactly as the Part's list showed them.
    QString path_text(int r) const;
    QString size_text(int r) const;
    QString date_text(int r) const;

    // Approximate heap bytes held per row besides the path's own characters (for the benchmark).
    static constexpr std::size_t row_footprint() { return sizeof(FoundRow) + sizeof(std::uint32_t); }

signals:
    // A sort or filter is in place: row order and count are final for the rows stored so far.
    void arranged();
    // The number of rows shown or stored changed.
    void counts_changed(int shown, int total);

private:
    using Store = std::deque<FoundRow>;
    class Channel;

    bool arranged_mode() const { return sort_column_ != kArrival || !filter_.empty(); }
    std::size_t stored_index(int r) const;
    void rearrange();
    void apply(std::uint64_t generation, std::vector<std::uint32_t>&& order, std::size_t covered);
    void merge_new_rows();
    bool less(std::uint32_t a, std::uint32_t b) const;

    std::shared_ptr<Store> store_;      // oldest first; a deque never moves rows when it grows
    std::size_t covered_ = 0;           // the stored rows the view knows of
    std::vector<std::uint32_t> order_;  // arranged mode: stored index per view row
    int sort_column_ = kArrival;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    PathFilter filter_;
    std::uint64_t generation_ = 0;  // of the last arrangement asked for
    std::uint64_t pending_ = 0;     // the generation a worker is building, 0 when none
    std::shared_ptr<Channel> channel_;
};

// The date text: local time as "%Y-%m-%d %H:%M"; empty when the time cannot be converted.
QString format_date_text(double mtime);

}  // namespace qm

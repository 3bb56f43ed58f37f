// ResultsModel: the rows of the results list, newest first, behind the results table view. A poll tick
// hands its rows over in one prepend_batch() call, which is one beginInsertRows at the top.
//
// Rows are stored oldest first in one deque (so a batch on top is an append) and mapped to
// view rows in reverse. A row keeps the display path as the native bytes the engine gave, the
// size read when the row was gathered, the modification time and whether it is an archive
// member; the three column texts are made on demand for the rows actually painted.
//
// Threads: UI thread only, like every QObject of the window.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <deque>
#include <vector>

namespace qm {

struct FoundRow {
    std::string path;        // display path, native bytes as posted by the engine
    std::int64_t size = -1;  // bytes; negative when it could not be read (shown as "??")
    double mtime = 0;        // seconds since the epoch
    bool archive_member = false;
};

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColPath = 0, kColSize = 1, kColDate = 2, kColumnCount = 3 };

    explicit ResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows never have children; saying so spares a tree view a hasChildren() call per row.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column headings: the texts of col_file, col_size and col_date in the current language.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Puts the rows on top in one insertion; rows are given in the order gathered, so the last
    // one ends up as row 0 (newest on top).
    void prepend_batch(std::vector<FoundRow>&& rows);
    void clear();
    // Re-reads the column headings after a change of language.
    void retranslate();

    // The row shown at view row r (0 = top); r must be in range.
    const FoundRow& row_at(int r) const { return rows_[rows_.size() - 1 - static_cast<std::size_t>(r)]; }
    // The three texts exactly as shown.
    QString path_text(int r) const;
    QString size_text(int r) const;
    QString date_text(int r) const;

    // Approximate heap bytes held per row besides the path's own characters (for the benchmark).
    static constexpr std::size_t row_footprint() { return sizeof(FoundRow); }

private:
    std::deque<FoundRow> rows_;  // oldest first; a deque never moves rows when it grows
};

// The date text: local time as "%Y-%m-%d %H:%M"; empty when the time cannot be converted.
QString format_date_text(double mtime);

}  // namespace qm

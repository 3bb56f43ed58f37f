// How the results list paints the rows of counted hits: a file row that has hit lines gets an
// open/shut mark before its name; a hit line's
// text has its hits highlighted as the preview highlights them. Every other cell is painted as
// the default delegate paints it, so a list without hits looks as it always did.
//
// Threads: UI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace qm {

class ResultsModel;

class HitRowsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `model` is the list's; while it holds no counted hits every cell is painted as by default,
    // with no look at the roles below.
    HitRowsDelegate(const ResultsModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The width of the open/shut mark before a file's name.
    static constexpr int kMarkWidth = 16;

private:
    const ResultsModel* model_;
};

}  // namespace qm

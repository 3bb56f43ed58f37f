/*
 * Paints three kinds of cell: file names with an open/shut triangle, hit lines with highlighted
 * ranges, and the rest through the base class. paint chooses by what the model returns for
 * OpenRole and HitSpansRole, where an invalid value means the cell has no such feature. In both
 * special cases the style first draws the cell without text, so selection and background look as
 * in other cells.
 */
#include "ui/hit_rows_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>

#include "ui/results_model.h"

namespace qm {

void HitRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!model_->counts_hits()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QVariant open = index.data(ResultsModel::OpenRole);
    if (index.column() == ResultsModel::kColName && open.isValid()) {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        // The row's background under the mark too, then the mark, then the name beside it.
        item.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        // A small triangle, pointing right when shut and down when open, in the text's colour.
        const QRectF box(option.rect.left() + 4, option.rect.center().y() - 4, 8, 8);
        QPolygonF arrow;
        if (open.toBool()) arrow << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom() - 1);
        else arrow << box.topLeft() << QPointF(box.right() - 1, box.center().y()) << box.bottomLeft();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(
            item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawPolygon(arrow);
        painter->restore();
        // Copied from `option`, not from `item`, whose text was cleared. The narrower rectangle
        // keeps the base class from painting over the triangle.
        QStyleOptionViewItem name = option;
        name.rect.setLeft(option.rect.left() + kMarkWidth);
        QStyledItemDelegate::paint(painter, name, index);
        return;
    }
    const QVariant spans = index.data(ResultsModel::HitSpansRole);
    if (!spans.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Saved before the text is cleared; the layout below draws it instead of the style.
    const QString text = item.text;
    item.text.clear();
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget).adjusted(2, 0, -2, 0);
    QTextCharFormat hit;
    hit.setBackground(QColor("yellow"));
    hit.setForeground(QColor("black"));
    QList<QTextLayout::FormatRange> ranges;
    for (const QVariant& v : spans.toList()) {
        // The point carries a range: x is the start and y the length, so (4, 3) marks characters 4
        // to 6.
        const QPoint p = v.toPoint();
        ranges.append({p.x(), p.y(), hit});
    }
    QTextLayout layout(text, item.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Only one line is laid out, so it gets a width that keeps long text from wrapping.
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    painter->save();
    // That line may run far beyond the cell, so drawing is cut at the text area; restore() lifts
    // the clip for the next cell.
    painter->setClipRect(area);
    const bool selected = item.state & QStyle::State_Selected;
    // Colours only the text outside the hits: their format has its own black on yellow, in
    // selected rows too.
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal y = area.top() + (area.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(area.left(), y));
    painter->restore();
}

}  // namespace qm

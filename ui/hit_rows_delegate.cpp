#include "ui/hit_rows_delegate.h"

#include <QApplication>
#include <QPainter>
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
        QStyleOption mark;
        mark.rect = QRect(option.rect.left(), option.rect.top(), kMarkWidth, option.rect.height());
        mark.palette = option.palette;
        mark.state =
            QStyle::State_Children | QStyle::State_Item | (open.toBool() ? QStyle::State_Open : QStyle::State_None);
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &mark, painter, item.widget);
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
        const QPoint p = v.toPoint();
        ranges.append({p.x(), p.y(), hit});
    }
    QTextLayout layout(text, item.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    painter->save();
    painter->setClipRect(area);
    const bool selected = item.state & QStyle::State_Selected;
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal y = area.top() + (area.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(area.left(), y));
    painter->restore();
}

}  // namespace qm

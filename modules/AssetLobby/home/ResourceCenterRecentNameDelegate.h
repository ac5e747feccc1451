#pragma once

#include <QStyledItemDelegate>

// Paints the name column of the recent table: the cell background, the name elided in the middle, and a
// "Current" tag at the right edge for the model open in the viewer.
class ResourceCenterRecentNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

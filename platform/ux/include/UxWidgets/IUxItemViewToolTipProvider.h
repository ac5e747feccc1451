#pragma once

#include <QPoint>
#include <QString>

class QModelIndex;
class QStyleOptionViewItem;

// Implemented by delegates that answer their own item tool tips (for a part of the item, such as one
// button of a row). `pos` is in the view's viewport coordinates. An empty text means no tool tip.
class IUxItemViewToolTipProvider
{
public:
    virtual ~IUxItemViewToolTipProvider() = default;
    virtual QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const = 0;
};

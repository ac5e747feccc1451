#pragma once

#include <UxWidgets/IUxItemViewToolTipProvider.h>

#include <QStyledItemDelegate>

// Base of the library's item delegates: paints the cell background in the theme's colours and answers
// tool tips through itemToolTip (by default the item's Qt::ToolTipRole), always shown as plain text.
class UxDelegateBase : public QStyledItemDelegate, public IUxItemViewToolTipProvider
{
    Q_OBJECT
public:
    explicit UxDelegateBase(QObject* parent = nullptr);
    ~UxDelegateBase() override;

    QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

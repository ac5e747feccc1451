#include <UxWidgets/UxDelegateBase.h>

#include <UxWidgets/UxDelegateHelper.h>

#include <QAbstractItemView>
#include <QHelpEvent>

UxDelegateBase::UxDelegateBase(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

UxDelegateBase::~UxDelegateBase() = default;

QString UxDelegateBase::itemToolTip(const QModelIndex& index, const QPoint&, const QStyleOptionViewItem&) const
{
    return index.data(Qt::ToolTipRole).toString();
}

bool UxDelegateBase::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    return UxDelegateHelper::showPlainToolTip(event, view->viewport(), itemToolTip(index, event->pos(), option));
}

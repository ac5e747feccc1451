#pragma once

#include <UxWidgets/UxDelegateBase.h>

// The check column of the installation-content tree: a locked entry (the required feature) cannot be
// toggled and is drawn with its check box and text disabled; everything else is the base's.
class InstallerContentCheckDelegate : public UxDelegateBase
{
    Q_OBJECT
public:
    using UxDelegateBase::UxDelegateBase;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QRect& rect) const override;
};

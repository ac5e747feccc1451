#pragma once

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxPathNavigationBar.h>

// The cloud page's path bar: as wide as it may grow (960 px) in its size hint.
class ResourceCenterVespiraPathNavigationBar : public UxPathNavigationBar
{
    Q_OBJECT
public:
    using UxPathNavigationBar::UxPathNavigationBar;
    QSize sizeHint() const override;
};

// The status column of the cloud table: the entry's status text, with a progress bar of at most 48 px
// beside it while the percentage is known.
class ResourceCenterVespiraStatusDelegate : public UxDelegateBase
{
    Q_OBJECT
public:
    static constexpr int BarGap = 9;
    static constexpr int MaxBarWidth = 48;

    using UxDelegateBase::UxDelegateBase;

    // Where the text and the bar go in `rect` for `font`; the bar is empty when there is no room.
    struct Layout
    {
        QRect text;
        QRect bar;
    };
    static Layout progressLayout(const QRect& rect, const QFont& font);

protected:
    void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QRect& rect) const override;
};

#include "VespiraPresentation.h"

Q_DECLARE_METATYPE(ResourceCenterVespiraEntryInteractionPresentation)

/*
 * Adds two things to the base list view: an optional hook that runs after each resize, and a width
 * for laying out cards that does not change when an as-needed vertical scroll bar appears or
 * disappears.
 */
#include "ResourceCenterCardListView.h"

#include <QScrollBar>
#include <QStyle>

ResourceCenterCardListView::ResourceCenterCardListView(QWidget* parent)
    : UxListView(parent)
{
}

void ResourceCenterCardListView::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first, so the hook sees the viewport's updated size.
    UxListView::resizeEvent(event);
    if (m_resizeHook)
        m_resizeHook();
}

int ResourceCenterCardListView::cardLayoutWidth() const
{
    const QMargins margins = viewportMargins();
    int width = viewport()->width() + margins.left() + margins.right();
    // A visible scroll bar already narrows the viewport. When an as-needed bar is hidden, its
    // extent is taken off here, so the reported width is the same with or without the bar.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible())
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return width;
}

#include "moc_ResourceCenterCardListView.cpp"

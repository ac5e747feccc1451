#include "ResourceCenterCardListView.h"

ResourceCenterCardListView::ResourceCenterCardListView(QWidget* parent)
    : UxListView(parent)
{
}

void ResourceCenterCardListView::resizeEvent(QResizeEvent* event)
{
    UxListView::resizeEvent(event);
    if (m_resizeHook)
        m_resizeHook();
}

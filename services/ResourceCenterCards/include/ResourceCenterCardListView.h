#pragma once

#include <UxWidgets/UxListView.h>

#include <functional>

// The card list of the resource-centre pages: a UxListView that calls its resize hook after each of its
// resize events, so the page can lay its cards out again.
class ResourceCenterCardListView : public UxListView
{
    Q_OBJECT
public:
    explicit ResourceCenterCardListView(QWidget* parent = nullptr);

    // An empty function removes the hook.
    void setResizeHook(std::function<void()> hook) { m_resizeHook = std::move(hook); }
    // The card grid's side margins are set by the page.
    using UxListView::setViewportMargins;
    using UxListView::viewportMargins;
    // The width a wrapping card grid can fill: the viewport plus its side margins, less the room Qt's
    // item layout keeps for a vertical scroll bar that is not shown yet.
    int cardLayoutWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> m_resizeHook;
};

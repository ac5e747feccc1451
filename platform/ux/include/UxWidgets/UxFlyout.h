#pragma once

#include <UxWidgets/UxFramelessWidget.h>

#include <QList>
#include <QPoint>
#include <QPointer>

// A popup window placed next to an anchor widget: a frameless, title-less, rounded window that sizes itself
// to its central widget. It is placed on one side of the anchor (UxFlyoutPlacement), moved by an offset,
// flipped to the opposite side when it does not fit and, when constrained, kept inside a boundary widget
// shrunk by an inset (without a visible boundary: the anchor's screen).
//
// Light dismiss: while visible, a mouse press outside the flyout and outside the widgets added with
// addNonDismissWidget (and their children) hides it, as does Escape. The press itself goes on to its target.
// Shown again after its host window (its parent's window, else its anchor's) was minimised, it comes back in
// the host's state (UxToolWindowState).
// GUI thread only. The flyout does not own its anchor, boundary or non-dismiss widgets.
class UxFlyout : public UxFramelessWidget
{
    Q_OBJECT
public:
    enum UxFlyoutPlacement {
        Top = 0,                    // above, centred
        Left = 1,                   // left, centred
        Bottom = 2,                 // below, centred
        Right = 3,                  // right, centred
        TopEdgeAlignedLeft = 4,     // above, left edges aligned
        TopEdgeAlignedRight = 5,    // above, right edges aligned
        LeftEdgeAlignedTop = 6,     // left, top edges aligned
        LeftEdgeAlignedBottom = 7,  // left, bottom edges aligned
    };
    Q_ENUM(UxFlyoutPlacement)

    // Why the flyout closed last.
    enum CloseReason {
        ClosedByHide = 0,
        ClosedByLightDismiss = 1,
    };

    // Gap in px between the anchor and the flyout, before the offset.
    static constexpr int AnchorGap = 4;

    explicit UxFlyout(QWidget* anchor = nullptr, bool lightDismiss = true, QWidget* parent = nullptr);
    ~UxFlyout() override;

    void setAnchorWidget(QWidget* anchor);
    QWidget* getAnchorWidget() const;
    void setPlacement(int placement);
    int getPlacement() const;
    void setOffset(const QPoint& offset);
    QPoint getOffset() const;
    // The widget that bounds the flyout; null for the anchor's screen.
    void setBoundaryWidget(QWidget* boundary);
    QWidget* getBoundaryWidget() const;
    void setBoundaryInset(int inset);
    int getBoundaryInset() const;
    // Keeps the flyout inside the bounds (on by default).
    void setConstrainToBoundary(bool constrain);
    bool getConstrainToBoundary() const;
    // Moves the flyout with the boundary's window while visible.
    void setFollowBoundaryWindow(bool follow);
    bool getFollowBoundaryWindow() const;

    void setLightDismiss(bool enabled);
    bool isLightDismissEnabled() const;
    // Presses on these widgets (or their children) do not dismiss; removed widgets are forgotten.
    void addNonDismissWidget(QWidget* widget);
    void removeNonDismissWidget(QWidget* widget);

    // Resizes to the central widget and places the flyout again; call after the content changed. With the
    // bounds constrained, the size stays within them as far as the central widget's minimum size allows.
    void refreshContentGeometry();
    // The global rectangle a flyout of `size` takes with the current anchor, placement and bounds.
    QRect placedGeometry(const QSize& size) const;
    // The global rectangle bounding the flyout (boundary minus inset, else the screen's available area).
    QRect boundsRect() const;

    int lastCloseReason() const { return m_closeReason; }

    void setVisible(bool visible) override;

protected:
    // Called after each close with the reason; the base does nothing.
    virtual void onClosed(int reason);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInsideNonDismiss(QWidget* widget) const;
    void lightDismiss();
    void watchBoundaryWindow(bool watch);

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_boundary;
    QPointer<QWidget> m_watchedWindow;
    QList<QPointer<QWidget>> m_nonDismiss;
    QPoint m_offset;
    int m_placement = Bottom;
    int m_inset = 0;
    bool m_constrain = true;
    bool m_follow = true;
    bool m_lightDismiss = true;
    bool m_appFilter = false;
    int m_closeReason = ClosedByHide;
    int m_pendingReason = ClosedByHide;
};

/*
 * A frameless tool window shown beside an anchor widget and placed in global coordinates. When the
 * main axis doesn't fit, it flips to the opposite side, then it is clamped into a boundary widget
 * or the anchor's screen. On show it installs an application-wide event filter and may watch the
 * boundary's window so it can move along with it. A non-spontaneous hide removes both and passes
 * onClosed the reason. With light dismiss on, Escape or a press outside the flyout and its
 * non-dismiss widgets calls lightDismiss. That sets the pending reason before hiding, and every
 * show and hide resets it to ClosedByHide.
 */
#include <UxWidgets/UxFlyout.h>

#include <UxWidgets/UxToolWindowState.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QWindow>

UxFlyout::UxFlyout(QWidget* anchor, bool lightDismiss, QWidget* parent)
    : UxFramelessWidget(parent, NoneButton)
    , m_anchor(anchor)
    , m_lightDismiss(lightDismiss)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setTitleBarVisible(false);
    // Border mode 3 is the rounded border with a mask in the base class.
    setBorderMode(3);
    setDragable(false);
    setResizable(false);
    setTransitionAnimationEnabled(false);
    if (anchor)
        addNonDismissWidget(anchor);
}

UxFlyout::~UxFlyout()
{
    // Removed only if showEvent installed it.
    if (m_appFilter)
        qApp->removeEventFilter(this);
}

void UxFlyout::setAnchorWidget(QWidget* anchor)
{
    m_anchor = anchor;
    // While hidden, the new anchor is used at the next show.
    if (isVisible())
        refreshContentGeometry();
}

QWidget* UxFlyout::getAnchorWidget() const
{
    return m_anchor;
}

void UxFlyout::setPlacement(int placement)
{
    // Placement and offset only apply at the next refreshContentGeometry, such as the next show.
    m_placement = placement;
}

int UxFlyout::getPlacement() const
{
    return m_placement;
}

void UxFlyout::setOffset(const QPoint& offset)
{
    m_offset = offset;
}

QPoint UxFlyout::getOffset() const
{
    return m_offset;
}

void UxFlyout::setBoundaryWidget(QWidget* boundary)
{
    if (m_boundary == boundary)
        return;
    // Re-watches through the new boundary's window only if a window was being watched, meaning the
    // flyout was showing and following.
    const bool watching = !m_watchedWindow.isNull();
    watchBoundaryWindow(false);
    m_boundary = boundary;
    if (watching)
        watchBoundaryWindow(true);
}

QWidget* UxFlyout::getBoundaryWidget() const
{
    return m_boundary;
}

void UxFlyout::setBoundaryInset(int inset)
{
    // A negative inset is stored as 0.
    m_inset = qMax(0, inset);
}

int UxFlyout::getBoundaryInset() const
{
    return m_inset;
}

void UxFlyout::setConstrainToBoundary(bool constrain)
{
    m_constrain = constrain;
}

bool UxFlyout::getConstrainToBoundary() const
{
    return m_constrain;
}

void UxFlyout::setFollowBoundaryWindow(bool follow)
{
    m_follow = follow;
}

bool UxFlyout::getFollowBoundaryWindow() const
{
    return m_follow;
}

void UxFlyout::setLightDismiss(bool enabled)
{
    m_lightDismiss = enabled;
}

bool UxFlyout::isLightDismissEnabled() const
{
    return m_lightDismiss;
}

void UxFlyout::addNonDismissWidget(QWidget* widget)
{
    // Null and duplicate widgets are ignored.
    if (widget && !m_nonDismiss.contains(widget))
        m_nonDismiss.append(widget);
}

void UxFlyout::removeNonDismissWidget(QWidget* widget)
{
    m_nonDismiss.removeAll(widget);
}

// A visible boundary gives its global rectangle shrunk by the inset on every side. Otherwise the
// available area of the anchor window's screen is used, then the primary screen, with no inset.
// With no screen at all the result is empty.
QRect UxFlyout::boundsRect() const
{
    if (m_boundary && m_boundary->isVisible()) {
        const QRect r(m_boundary->mapToGlobal(QPoint(0, 0)), m_boundary->size());
        return r.adjusted(m_inset, m_inset, -m_inset, -m_inset);
    }
    QScreen* screen = nullptr;
    if (m_anchor && m_anchor->window()->windowHandle())
        screen = m_anchor->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

namespace {
// Top-left of a `size` rectangle on the given side of `a`.
QPoint sidePosition(int placement, const QRect& a, const QSize& size, int gap)
{
    // QRect's right and bottom are inclusive, hence the +1 below. An anchor at top 100 with height
    // 30 has bottom 129, so "below" starts at 130 + gap.
    const int centreX = a.left() + (a.width() - size.width()) / 2;
    const int centreY = a.top() + (a.height() - size.height()) / 2;
    const int above = a.top() - gap - size.height();
    const int below = a.bottom() + 1 + gap;
    const int leftOf = a.left() - gap - size.width();
    switch (placement) {
    case UxFlyout::Top: return {centreX, above};
    case UxFlyout::Left: return {leftOf, centreY};
    case UxFlyout::Right: return {a.right() + 1 + gap, centreY};
    case UxFlyout::TopEdgeAlignedLeft: return {a.left(), above};
    case UxFlyout::TopEdgeAlignedRight: return {a.right() + 1 - size.width(), above};
    case UxFlyout::LeftEdgeAlignedTop: return {leftOf, a.top()};
    case UxFlyout::LeftEdgeAlignedBottom: return {leftOf, a.bottom() + 1 - size.height()};
    // Any value not listed places the flyout below.
    case UxFlyout::Bottom:
    default: return {centreX, below};
    }
}

int opposite(int placement)
{
    switch (placement) {
    case UxFlyout::Top: return UxFlyout::Bottom;
    case UxFlyout::Bottom: return UxFlyout::Top;
    case UxFlyout::Left: return UxFlyout::Right;
    case UxFlyout::Right: return UxFlyout::Left;
    default: return -1;  // edge-aligned placements are only constrained
    }
}

bool vertical(int placement)
{
    // Placements above or below the anchor use the vertical axis for the fit test and the flip.
    return placement == UxFlyout::Top || placement == UxFlyout::Bottom || placement == UxFlyout::TopEdgeAlignedLeft
        || placement == UxFlyout::TopEdgeAlignedRight;
}

// Whether the main-axis extent of `r` lies inside `bounds`.
bool fitsMainAxis(const QRect& r, const QRect& bounds, bool isVertical)
{
    return isVertical ? (r.top() >= bounds.top() && r.bottom() <= bounds.bottom())
                      : (r.left() >= bounds.left() && r.right() <= bounds.right());
}

int clampStart(int start, int length, int lo, int hi)
{
    // First pulls the start back so the end stays at or before hi, then keeps the start at or
    // after lo. Start 90, length 20, hi 99 gives 80. When the length exceeds the range, lo wins
    // and the far end overflows.
    if (start + length - 1 > hi)
        start = hi - length + 1;
    return qMax(start, lo);
}
} // namespace

// Without an anchor, or with constraining off, the rectangle is returned as placed, with no flip
// or clamp.
QRect UxFlyout::placedGeometry(const QSize& size) const
{
    const QRect anchor = m_anchor ? QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()) : QRect();
    QRect r(sidePosition(m_placement, anchor, size, AnchorGap) + m_offset, size);
    if (!m_constrain || !m_anchor)
        return r;
    const QRect bounds = boundsRect();
    if (bounds.isEmpty())
        return r;
    const bool isVertical = vertical(m_placement);
    // The flip is tried only when the main axis overflows, and kept only if the opposite side
    // fits; otherwise the original side is clamped.
    if (!fitsMainAxis(r, bounds, isVertical)) {
        const int other = opposite(m_placement);
        if (other >= 0) {
            QPoint flippedOffset = m_offset;
            (isVertical ? flippedOffset.ry() : flippedOffset.rx()) *= -1;
            const QRect flipped(sidePosition(other, anchor, size, AnchorGap) + flippedOffset, size);
            if (fitsMainAxis(flipped, bounds, isVertical))
                r = flipped;
        }
    }
    r.moveLeft(clampStart(r.left(), r.width(), bounds.left(), bounds.right()));
    r.moveTop(clampStart(r.top(), r.height(), bounds.top(), bounds.bottom()));
    return r;
}

// With no central widget the current size is kept and only the position is recomputed.
void UxFlyout::refreshContentGeometry()
{
    QSize size = this->size();
    if (QWidget* content = getCentralWidget()) {
        // Activating the layout first makes the size hints reflect the content as it is now.
        if (QLayout* l = content->layout())
            l->activate();
        QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
        hint = hint.boundedTo(content->maximumSize());
        // Two pixels, one per side, for the border drawn when the border mode is nonzero.
        const int frame = getBorderMode() != 0 ? 2 : 0;
        size = hint + QSize(frame, frame);
        // Kept inside the bounds as far as the content can shrink (a scrolling content can).
        const QRect bounds = m_constrain && m_anchor ? boundsRect() : QRect();
        if (!bounds.isEmpty()) {
            const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize()) + QSize(frame, frame);
            // Shrunk to the bounds but never below the content's least size, so placedGeometry may
            // still clamp an oversized flyout.
            size = size.boundedTo(bounds.size()).expandedTo(least);
        }
    }
    setGeometry(placedGeometry(size));
}

// Receives the close reason after every non-spontaneous hide and does nothing here.
void UxFlyout::onClosed(int)
{
}

void UxFlyout::setVisible(bool visible)
{
    if (visible) {
        // The host state is taken before the base class shows the window.
        const QWidget* host = parentWidget() ? parentWidget() : m_anchor.data();
        UxToolWindowState::takeHostState(this, host);
    }
    UxFramelessWidget::setVisible(visible);
}

void UxFlyout::showEvent(QShowEvent* event)
{
    UxFramelessWidget::showEvent(event);
    // Placed after the base show so the content's layout is live.
    refreshContentGeometry();
    if (!m_appFilter) {
        qApp->installEventFilter(this);
        m_appFilter = true;
    }
    watchBoundaryWindow(true);
    // Clears any reason left from before this show.
    m_pendingReason = ClosedByHide;
}

void UxFlyout::hideEvent(QHideEvent* event)
{
    UxFramelessWidget::hideEvent(event);
    // A spontaneous hide comes from the window system; filters stay in place and no close is
    // reported.
    if (event->spontaneous())
        return;
    if (m_appFilter) {
        qApp->removeEventFilter(this);
        m_appFilter = false;
    }
    watchBoundaryWindow(false);
    // The reason is ClosedByLightDismiss when lightDismiss triggered this hide, and ClosedByHide
    // otherwise.
    m_closeReason = m_pendingReason;
    m_pendingReason = ClosedByHide;
    onClosed(m_closeReason);
}

void UxFlyout::keyPressEvent(QKeyEvent* event)
{
    // Without light dismiss, Escape goes to the base class.
    if (event->key() == Qt::Key_Escape && m_lightDismiss) {
        lightDismiss();
        return;
    }
    UxFramelessWidget::keyPressEvent(event);
}

bool UxFlyout::isInsideNonDismiss(QWidget* widget) const
{
    for (const QPointer<QWidget>& keep : m_nonDismiss) {
        // Entries whose widget has been destroyed are skipped.
        if (keep && (widget == keep || keep->isAncestorOf(widget)))
            return true;
    }
    return false;
}

void UxFlyout::lightDismiss()
{
    m_pendingReason = ClosedByLightDismiss;
    hide();
}

void UxFlyout::watchBoundaryWindow(bool watch)
{
    // Always drops the previous watch first, so a call with false only stops watching.
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
    }
    QWidget* source = m_boundary ? m_boundary.data() : m_anchor.data();
    // Watches the boundary's window, or else the anchor's, and never the flyout's own window.
    if (watch && m_follow && source && source->window() != this) {
        m_watchedWindow = source->window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool UxFlyout::eventFilter(QObject* watched, QEvent* event)
{
    // A move or resize of the followed window re-places the flyout; returning false lets the event
    // go on.
    if (watched == m_watchedWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (isVisible())
            refreshContentGeometry();
        return false;
    }
    // The application filter sees every press. A press in any other window, outside every
    // non-dismiss widget, closes the flyout without consuming the event.
    if (m_lightDismiss && isVisible()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
        && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        if (target->window() != this && !isInsideNonDismiss(target))
            lightDismiss();
    }
    return UxFramelessWidget::eventFilter(watched, event);
}

#include "UxWidgets/moc_UxFlyout.cpp"

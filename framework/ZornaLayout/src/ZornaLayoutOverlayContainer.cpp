/*
 * Holds one content widget in a frameless, translucent container and keeps it placed against a
 * reference rectangle: the first visible widget named by its anchor, or, when the anchor names
 * none, the stacked widget of the enclosing window base. In tool-window mode the container is a
 * separate top-level window placed through ZornaWindowGeometryUtils; otherwise it is a child
 * widget positioned in its parent's coordinates and raised above its siblings. applyGlobalGeometry
 * is the one routine that decides between hiding and placing. Events on the target dock,
 * presentation-progress steps, DPI metric changes and deferred content refreshes all funnel into
 * it. Anchors and content are also reported to the orchestrator registry so that its back
 * references stay in step. Dragging rewrites the anchor offsets, and presentation suppression
 * animates a 0..1 progress that slides the container and, in tool mode, fades it.
 */
#include "ZornaLayoutOverlayContainer.h"

#include "ZornaLayoutDockContainer.h"
#include "ZornaLayoutOrchestratorPrivate.h"
#include "ZornaLayoutWindowBase.h"
#include "ZornaLayoutWindowControllerPrivate.h"

#include <UxWidgets/UxToolWindowState.h>
#include <ZornaWidgetLayoutRefreshHelper.h>
#include <ZornaWindowDpiCoordinator.h>
#include <ZornaWindowGeometryUtils.h>
#include <ZornaWindowInputMethodController.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// A size is valid only when both sides are at least 1, so the QSize(-1, -1) written by
// takeContentWidget counts as unset.
bool isValidSize(const QSize& size)
{
    return size.width() >= 1 && size.height() >= 1;
}

// Moves the widget's local origin to screen coordinates and keeps its own size.
QRect globalRectOf(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The search starts at the parent, so the widget itself is never returned; it gives null when no
// ancestor matches.
ZornaLayoutWindowBase* enclosingWindowBase(const QWidget* widget)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* base = qobject_cast<ZornaLayoutWindowBase*>(ancestor))
            return base;
    }
    return nullptr;
}

// Same ancestor walk as above, looking for the dock that holds the widget.
ZornaLayoutDockContainer* enclosingDock(const QWidget* widget)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* dock = qobject_cast<ZornaLayoutDockContainer*>(ancestor))
            return dock;
    }
    return nullptr;
}

} // namespace

ZornaLayoutOverlayContainer::ZornaLayoutOverlayContainer(const QString& overlayId, const QString& windowId,
                                                         const ZornaLayoutOverlayConfig& config, QWidget* parent)
    : QWidget(parent)
    , overlayId(overlayId)
    , windowId(windowId)
    , displayMode(config.displayMode)
{
    animation = new QVariantAnimation(this);
    // Created without a parent and parented further down, so it is deleted with the container like
    // any other child.
    dpiCoordinator = new ZornaWindowDpiCoordinator();

    // Tool mode makes the container its own Qt::Tool window with an input-method controller;
    // otherwise it stays a frameless child of its parent.
    if (isToolWindow()) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        new ZornaWindowInputMethodController(this);
    } else {
        setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    }
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With no constraint the layout never forces the container to the content's minimum or
    // maximum; the size comes only from setStableContentSize.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // Each animation step goes through setPresentationProgress, which places the container again,
    // so every frame moves and fades it.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPresentationProgress(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this] { onPresentationFinished(); });

    dpiCoordinator->setParent(this);
    dpiCoordinator->setTargetWidget(this);
    // Both metric changes and transition refresh requests rebuild the content layout and place the
    // container again.
    connect(dpiCoordinator, &ZornaWindowDpiCoordinator::metricsChanged, this, [this] { onMetricsChanged(); });
    connect(dpiCoordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, this,
            [this] { onMetricsChanged(); });
    connect(dpiCoordinator, &ZornaWindowDpiCoordinator::transitionSettled, this, [this] { onTransitionSettled(); });
}

ZornaLayoutOverlayContainer::~ZornaLayoutOverlayContainer()
{
    // Takes this container out of every anchoredOverlays list, so the registry keeps no pointer to
    // it once it is destroyed.
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->forgetAnchoredOverlayEverywhere(this);
    // Drops the filter and the destroyed connection first, so the target cannot call back into an
    // object that is being torn down.
    if (target) {
        target->removeEventFilter(this);
        disconnect(target, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onTargetDestroyed);
    }
    // Children die after this destructor: none of them may call back into it.
    if (content) {
        content->removeEventFilter(this);
        disconnect(content, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onContentDestroyed);
    }
    // The animation and the coordinator are children that die later; disconnecting them stops
    // their lambdas from reaching this object.
    animation->disconnect(this);
    animation->stop();
    dpiCoordinator->disconnect(this);
}

QString ZornaLayoutOverlayContainer::getOverlayId() const
{
    return overlayId;
}

QString ZornaLayoutOverlayContainer::getWindowId() const
{
    return windowId;
}

ZornaLayoutOverlayDisplayMode ZornaLayoutOverlayContainer::getDisplayMode() const
{
    return displayMode;
}

bool ZornaLayoutOverlayContainer::isToolWindow() const
{
    return displayMode == ZornaLayoutOverlayDisplayMode::ToolWindow;
}

QWidget* ZornaLayoutOverlayContainer::getContentWidget() const
{
    return content.data();
}

QObject* ZornaLayoutOverlayContainer::getTargetWidget() const
{
    return target.data();
}

const ZornaLayoutAnchor& ZornaLayoutOverlayContainer::getAnchor() const
{
    return anchor;
}

bool ZornaLayoutOverlayContainer::isActive() const
{
    return active;
}

void ZornaLayoutOverlayContainer::setActive(bool value)
{
    // Only records the flag; nothing is shown or hidden until applyGlobalGeometry runs again.
    active = value;
}

bool ZornaLayoutOverlayContainer::isBlocked() const
{
    return blocked;
}

void ZornaLayoutOverlayContainer::setBlocked(bool value)
{
    // Blocking hides at once. Unblocking shows nothing by itself, and the next applyGlobalGeometry
    // decides.
    blocked = value;
    if (blocked)
        hide();
}

QSize ZornaLayoutOverlayContainer::getStableContentSize() const
{
    return stableContentSize;
}

double ZornaLayoutOverlayContainer::getPresentationProgress() const
{
    return presentationProgress;
}

bool ZornaLayoutOverlayContainer::isPresentationSuppressed() const
{
    return suppressed;
}

QVariantAnimation* ZornaLayoutOverlayContainer::presentationAnimation() const
{
    return animation;
}

bool ZornaLayoutOverlayContainer::isDragging() const
{
    return dragging;
}

// Shown only over a shown, unminimised host window, and in that state (UxToolWindowState).
void ZornaLayoutOverlayContainer::showInHostState()
{
    UxToolWindowState::showInHostState(this, parentWidget());
}

bool ZornaLayoutOverlayContainer::hostWindowShown() const
{
    // With no parent there is no host to show over, so a parentless container never passes the
    // checks in applyGlobalGeometry.
    QWidget* parent = parentWidget();
    if (!parent)
        return false;
    QWidget* top = parent->window();
    return top->isVisible() && !top->isMinimized();
}

bool ZornaLayoutOverlayContainer::contentBindingVisible() const
{
    // Defaults to visible when there is no registry, no content or no binding; only a binding with
    // visible set to false hides the content.
    ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current();
    if (!registry || !content)
        return true;
    const ZornaLayoutWidgetBinding* binding = registry->findBinding(content.data());
    return !binding || binding->visible;
}

void ZornaLayoutOverlayContainer::setContentWidget(QWidget* widget)
{
    if (!widget)
        return;
    // Measured before the widget leaves its old container and is laid out here, then reapplied as
    // the stable size. For example, 300x200 here resizes both content and container to 300x200,
    // while a 0x0 widget is ignored by setStableContentSize.
    const QSize remembered = widget->size();
    // Passing this container as newContainer keeps a widget that is set a second time from being
    // pulled out of this container.
    ZornaLayoutOrchestratorPrivate::releaseFromContainer(widget, this);
    if (content && content.data() != widget) {
        // One overlay holds one widget: the one it held before leaves.
        QWidget* previous = content.data();
        takeContentWidget(previous);
        previous->hide();
    }

    // Setting the same widget again skips re-adding it to the layout, but it still refreshes the
    // filter, the connection and the size.
    if (content.data() != widget) {
        content = widget;
        layout()->addWidget(widget);
    }
    widget->installEventFilter(this);
    // UniqueConnection keeps repeated calls with the same widget from stacking destroyed handlers.
    connect(widget, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onContentDestroyed,
            Qt::UniqueConnection);
    widget->show();

    setStableContentSize(remembered);

    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->notifyAnchorRehosted(widget, parentWidget() ? parentWidget()->window() : window());
}

void ZornaLayoutOverlayContainer::takeContentWidget(QWidget* widget)
{
    // Ignores any widget that is not the current content, so calling this twice or with a stranger
    // does nothing.
    if (!widget || widget != content.data())
        return;
    layout()->removeWidget(widget);
    widget->removeEventFilter(this);
    disconnect(widget, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onContentDestroyed);
    // Clears the remembered size so that the next content is measured from scratch instead of
    // inheriting this one's size.
    stableContentSize = QSize(-1, -1);
    content.clear();
    // An empty overlay is never left on screen (see applyGlobalGeometry).
    hide();
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->notifyAnchorReleased(widget);
}

void ZornaLayoutOverlayContainer::setAnchor(const ZornaLayoutAnchor& newAnchor)
{
    ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current();
    if (registry) {
        // Unregisters this container from the widgets of the old anchor before switching, so the
        // registry's anchoredOverlays lists only ever name the current anchor's widgets. Dead
        // pointers are skipped.
        for (const QPointer<QWidget>& widget : qAsConst(anchor.relativeWidgets)) {
            if (widget)
                registry->forgetAnchoredOverlay(widget.data(), this);
        }
    }
    anchor = newAnchor;
    if (registry) {
        for (const QPointer<QWidget>& widget : qAsConst(anchor.relativeWidgets)) {
            if (!widget)
                continue;
            QList<QWidget*>& anchored = registry->bindingFor(widget.data()).anchoredOverlays;
            // Guards against adding this container twice when a widget appears again in the new
            // anchor.
            if (!anchored.contains(this))
                anchored.append(this);
        }
    }
    rebindTarget();
}

// Chooses which object's events drive placement. With no relative widgets there is no target and
// the window base's stack is used. Otherwise only the first live relative widget that sits inside
// a dock decides: its dock becomes the target when it is in the same top-level window as the host,
// and otherwise the container hides.
void ZornaLayoutOverlayContainer::rebindTarget()
{
    if (anchor.relativeWidgets.isEmpty()) {
        setTargetWidget(nullptr);
        applyGlobalGeometry();
        return;
    }
    QWidget* hostWindow = parentWidget() ? parentWidget()->window() : nullptr;
    for (const QPointer<QWidget>& widget : qAsConst(anchor.relativeWidgets)) {
        if (!widget)
            continue;
        ZornaLayoutDockContainer* dock = enclosingDock(widget.data());
        if (!dock)
            continue;
        if (hostWindow && dock->window() == hostWindow) {
            setTargetWidget(dock);
            applyGlobalGeometry();
        } else {
            setTargetWidget(nullptr);
            hide();
        }
        return;
    }
    // None of the relative widgets is in a dock, so there is nothing to follow.
    setTargetWidget(nullptr);
    hide();
}

void ZornaLayoutOverlayContainer::setTargetWidget(QObject* newTarget)
{
    // Re-setting the current target is a no-op, which keeps the filter and connection from being
    // installed twice.
    if (newTarget == target.data())
        return;
    if (QObject* old = target.data()) {
        old->removeEventFilter(this);
        disconnect(old, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onTargetDestroyed);
    }
    target = newTarget;
    if (newTarget) {
        newTarget->installEventFilter(this);
        connect(newTarget, &QObject::destroyed, this, &ZornaLayoutOverlayContainer::onTargetDestroyed);
    }
}

void ZornaLayoutOverlayContainer::onTargetDestroyed()
{
    // Stays hidden and without a target until rebindTarget or setAnchor picks a new one.
    target.clear();
    hide();
}

void ZornaLayoutOverlayContainer::onContentDestroyed(QObject* object)
{
    // The dying object's own filter list goes with it; only the pointer needs forgetting.
    if (content.isNull() || content.data() == object)
        content.clear();
}

void ZornaLayoutOverlayContainer::detach()
{
    // After this, applyGlobalGeometry returns early, and the container stays hidden until
    // setActive(true) and a later placement.
    active = false;
    setTargetWidget(nullptr);
    hide();
}

// The checks run in a fixed order. Blocked hides. Inactive returns without changing visibility. A
// host that is hidden or minimised hides. Missing or invisible content hides. Fully suppressed
// with no animation running hides. Only after all of them is a position computed.
void ZornaLayoutOverlayContainer::applyGlobalGeometry()
{
    if (blocked) {
        hide();
        return;
    }
    if (!active)
        return;
    if (!hostWindowShown()) {
        hide();
        return;
    }
    // An empty overlay has nothing to show, and as a transparent window it would only catch clicks.
    if (!content || !contentBindingVisible()) {
        hide();
        return;
    }
    if (suppressed && presentationProgress >= 1.0 && animation->state() != QAbstractAnimation::Running) {
        hide();
        return;
    }

    QRect reference;
    QWidget* referenceWidget = nullptr;
    // When relative widgets are named but none is visible, the container hides; there is no
    // fallback to the stack in that case.
    if (!anchor.relativeWidgets.isEmpty()) {
        for (const QPointer<QWidget>& widget : qAsConst(anchor.relativeWidgets)) {
            if (widget && widget->isVisibleTo(widget->window())) {
                referenceWidget = widget.data();
                reference = globalRectOf(referenceWidget);
                break;
            }
        }
    } else if (ZornaLayoutWindowBase* base = enclosingWindowBase(this)) {
        if (QStackedWidget* stack = base->getStackedWidget()) {
            referenceWidget = stack;
            reference = globalRectOf(stack);
        }
    }
    if (!referenceWidget) {
        hide();
        return;
    }

    // A 1x1 stable size passes isValidSize but is still re-measured by the next check, since
    // either side being at most 1 counts as unsized.
    QSize size = isValidSize(stableContentSize) ? stableContentSize : this->size();
    if (content && (size.width() <= 1 || size.height() <= 1)) {
        size = contentPreferredSize();
        if (isValidSize(size))
            stableContentSize = size;
    }
    // Nothing can be measured, so the current geometry and visibility are left untouched.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const int w = size.width();
    const int h = size.height();

    int x = 0;
    switch (anchor.horizontal) {
    case ZornaLayoutHorizontal::Left:
        x = reference.left() + anchor.offsetX;
        break;
    case ZornaLayoutHorizontal::Right:
        // right() + 1 is the exclusive right edge. With a reference at x 100, width 400 (right()
        // 499), w 120 and offsetX 10, x = 500 - 10 - 120 = 370, so the container ends 10 px inside
        // the right edge.
        x = reference.right() + 1 - anchor.offsetX - w;
        break;
    case ZornaLayoutHorizontal::Center:
        // This is left + offsetX + (width - w) / 2. With the same numbers and offsetX 0, x = 100 +
        // (400 - 120) / 2 = 240.
        x = reference.left() + anchor.offsetX + (reference.right() - w - reference.left() + 1) / 2;
        break;
    }
    int y = 0;
    switch (anchor.vertical) {
    case ZornaLayoutVertical::Top:
        y = reference.top() + anchor.offsetY;
        break;
    case ZornaLayoutVertical::Bottom:
        y = reference.bottom() + 1 - anchor.offsetY - h;
        break;
    case ZornaLayoutVertical::Center:
        y = reference.top() + anchor.offsetY + (reference.bottom() - reference.top() - h + 1) / 2;
        break;
    }
    QRect rect(x, y, w, h);
    // The slide is scaled by progress: an offset of (0, 40) at progress 0.5 moves the rectangle
    // down 20 px, and at 1.0 by the full 40.
    rect.translate(int(std::lround(presentationOffset.x() * presentationProgress)),
                   int(std::lround(presentationOffset.y() * presentationProgress)));

    QWidget* parent = parentWidget();
    if (!isToolWindow() && parent) {
        // As a child, the global rectangle is turned into parent coordinates, and setGeometry runs
        // only on a real change so that no extra move or resize events are sent.
        const QRect local(parent->mapFromGlobal(rect.topLeft()), rect.size());
        if (geometry() != local)
            setGeometry(local);
    } else {
        ZornaWindowGeometryUtils::applyTopLevelGeometry(this, rect, "ZornaLayoutOverlayContainer::applyGlobalGeometry",
                                                        referenceWidget);
    }
    // The container is shown only while no animation is running.
    if (isHidden() && animation->state() != QAbstractAnimation::Running)
        showInHostState();
    if (!isToolWindow())
        raise();
}

QSize ZornaLayoutOverlayContainer::contentPreferredSize()
{
    // Returns (-1, -1) without content, which every caller rejects through isValidSize.
    QWidget* widget = content.data();
    if (!widget)
        return QSize(-1, -1);
    // Forces the content layout to settle now, so that sizeHint reflects the current children
    // rather than a stale layout.
    widget->ensurePolished();
    if (QLayout* contentLayout = widget->layout()) {
        contentLayout->invalidate();
        contentLayout->activate();
        // The layout has just been settled: the request that invalidate() posted would only bring
        // this measurement back through the event filter.
        QCoreApplication::removePostedEvents(widget, QEvent::LayoutRequest);
    }
    widget->updateGeometry();
    // The size hint is grown to the minimum size hint. If either side is still below 1, the
    // widget's present size is used instead.
    QSize size = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    if (size.width() < 1 || size.height() < 1)
        size = widget->size();
    return size;
}

void ZornaLayoutOverlayContainer::setStableContentSize(const QSize& size)
{
    // Zero or negative sides are ignored and the previous stable size is kept.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    stableContentSize = size;
    if (content && content->size() != size)
        content->resize(size);
    if (isToolWindow()) {
        // The top-level fixed size is applied against a reference widget: the target, else the
        // host window, else the parent.
        QWidget* reference = qobject_cast<QWidget*>(target.data());
        if (!reference && parentWidget())
            reference = parentWidget()->window();
        if (!reference)
            reference = parentWidget();
        ZornaWindowGeometryUtils::setTopLevelFixedSize(this, size, "ZornaLayoutOverlayContainer::setStableContentSize",
                                                       reference);
    } else if (this->size() != size) {
        resize(size);
    }
}

// Progress 1 means suppressed (slid by the offset and, in tool mode, transparent) and 0 means
// fully presented. Any running animation is stopped first, so a new call always starts from the
// current progress.
void ZornaLayoutOverlayContainer::setPresentationSuppressed(bool suppress, const QPoint& offset, int durationMs,
                                                            bool animated)
{
    animation->stop();
    suppressed = suppress;
    presentationOffset = offset;
    const double targetProgress = suppress ? 1.0 : 0.0;

    // Without visible content there is nothing to animate: the container jumps to the end state
    // and stays hidden.
    if (!content || !contentBindingVisible()) {
        setAttribute(Qt::WA_TransparentForMouseEvents, suppress);
        setPresentationProgress(targetProgress);
        hide();
        return;
    }

    const double distance = std::abs(presentationProgress - targetProgress);
    // The duration is scaled by the distance left. With 200 ms at progress 0.25 heading for 1.0,
    // the distance is 0.75, giving 150 ms.
    const int duration = int(std::lround(qMax(durationMs, 0) * distance));
    // A zero-length animation would end without reaching its end value: jump instead.
    if (animated && distance > 1e-12 && duration > 0) {
        // Clicks pass through the container while it animates in either direction.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setPresentationProgress(presentationProgress);
        // Signals are blocked while start value, end value, duration and curve are set, so no
        // stray valueChanged reaches setPresentationProgress halfway through setup.
        const bool wasBlocked = animation->blockSignals(true);
        animation->setStartValue(presentationProgress);
        animation->setEndValue(targetProgress);
        animation->setDuration(duration);
        // Hiding accelerates away (InCubic) and showing decelerates into place (OutCubic).
        animation->setEasingCurve(suppress ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
        animation->blockSignals(wasBlocked);
        animation->start(QAbstractAnimation::KeepWhenStopped);
        return;
    }

    // Without animation the container jumps: suppressing hides it, and unsuppressing re-enables
    // clicks and places it, which may show it.
    setAttribute(Qt::WA_TransparentForMouseEvents, suppress);
    setPresentationProgress(targetProgress);
    if (suppress) {
        hide();
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        applyGlobalGeometry();
    }
}

void ZornaLayoutOverlayContainer::setPresentationProgress(double progress)
{
    // Clamped to [0, 1]. The signal is emitted only on a real change, but placement is redone on
    // every call.
    const double value = qBound(0.0, progress, 1.0);
    if (!qFuzzyCompare(value, presentationProgress)) {
        presentationProgress = value;
        emit presentationProgressChanged(value);
    }
    if (isToolWindow()) {
        // In tool mode opacity follows progress, so a progress of 0.3 gives an opacity of 0.7.
        const double opacity = 1.0 - presentationProgress;
        if (!qFuzzyCompare(opacity, windowOpacity()))
            setWindowOpacity(opacity);
    }
    applyGlobalGeometry();
}

void ZornaLayoutOverlayContainer::onPresentationFinished()
{
    // A finished suppression leaves the container hidden. Otherwise clicks and full opacity are
    // restored and placement runs, which can now show it because the animation has stopped.
    if (suppressed) {
        hide();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (isToolWindow())
        setWindowOpacity(1.0);
    applyGlobalGeometry();
}

QRect ZornaLayoutOverlayContainer::containerGlobalRect() const
{
    QWidget* parent = parentWidget();
    // A child's pos() is parent-local and has to be mapped; a tool window's geometry is already
    // global.
    if (!isToolWindow() && parent)
        return QRect(parent->mapToGlobal(pos()), size());
    return geometry();
}

void ZornaLayoutOverlayContainer::activateHostWindow()
{
    activateWindow();
}

void ZornaLayoutOverlayContainer::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    activateHostWindow();
    // Dragging starts only on a left press when the anchor is draggable.
    if (!anchor.draggable || event->button() != Qt::LeftButton)
        return;
    // With dragByBackgroundOnly set, a press on a content child that accepts mouse events belongs
    // to that child and starts no drag.
    if (anchor.dragByBackgroundOnly && content) {
        QWidget* child = content->childAt(content->mapFrom(this, event->pos()));
        if (child && !child->testAttribute(Qt::WA_TransparentForMouseEvents))
            return;
    }
    dragging = true;
    lastDragPosition = event->globalPos();
    // The screen under the container's centre is recorded, so a move that crosses to another
    // screen can be detected.
    dragScreen = QGuiApplication::screenAt(containerGlobalRect().center());
    event->accept();
}

void ZornaLayoutOverlayContainer::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const QPoint globalPos = event->globalPos();
    // Moves by the pointer's delta, which works the same for parent-local and global positions.
    move(pos() + (globalPos - lastDragPosition));
    lastDragPosition = globalPos;
    QScreen* screen = QGuiApplication::screenAt(containerGlobalRect().center());
    // When the centre crosses onto another screen, or off every screen, the content is measured
    // again and its size reapplied.
    if (screen != dragScreen.data()) {
        dragScreen = screen;
        const QSize preferred = contentPreferredSize();
        if (isValidSize(preferred))
            setStableContentSize(preferred);
    }
    event->accept();
}

void ZornaLayoutOverlayContainer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    dragging = false;
    dragScreen.clear();
    // The dropped rectangle is turned back into anchor offsets, so the next placement reproduces
    // where the user let go.
    commitDragAnchor(containerGlobalRect());
    event->accept();
}

// Unlike applyGlobalGeometry, this takes the first live relative widget whether or not it is
// visible. It returns an empty rectangle when there is no reference at all.
QRect ZornaLayoutOverlayContainer::referenceRectForDrop() const
{
    for (const QPointer<QWidget>& widget : anchor.relativeWidgets) {
        if (widget)
            return globalRectOf(widget.data());
    }
    if (ZornaLayoutWindowBase* base = enclosingWindowBase(this)) {
        if (QStackedWidget* stack = base->getStackedWidget())
            return globalRectOf(stack);
    }
    return QRect();
}

// Inverts the placement formulas. Right: with ref.right() 499 and rect.right() 479, offsetX = 20,
// and placement gives back a right edge of 500 - 20 - 1 = 479. Centre: with ref 100..499 and rect
// left 260, width 120, offsetX = 260 - (260 + 499 - 379 - 100) / 2 - 100 = 20, and placement gives
// 120 + 140 = 260.
void ZornaLayoutOverlayContainer::commitDragAnchor(const QRect& rect)
{
    const QRect ref = referenceRectForDrop();
    ZornaLayoutAnchor updated = anchor;
    switch (anchor.horizontal) {
    case ZornaLayoutHorizontal::Left:
        updated.offsetX = rect.left() - ref.left();
        break;
    case ZornaLayoutHorizontal::Right:
        updated.offsetX = ref.right() - rect.right();
        break;
    case ZornaLayoutHorizontal::Center:
        updated.offsetX = rect.left() - (rect.left() + ref.right() - rect.right() - ref.left()) / 2 - ref.left();
        break;
    }
    switch (anchor.vertical) {
    case ZornaLayoutVertical::Top:
        updated.offsetY = rect.top() - ref.top();
        break;
    case ZornaLayoutVertical::Bottom:
        updated.offsetY = ref.bottom() - rect.bottom();
        break;
    case ZornaLayoutVertical::Center:
        updated.offsetY = rect.top() - (rect.top() + ref.bottom() - rect.bottom() - ref.top()) / 2 - ref.top();
        break;
    }
    // Through the registry the new anchor is applied by overlay id; without one it is set on this
    // container directly.
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->applyOverlayAnchor(overlayId, updated);
    else
        setAnchor(updated);
}

bool ZornaLayoutOverlayContainer::event(QEvent* event)
{
    // Every event reaches the DPI coordinator before normal handling, so it sees moves and screen
    // changes.
    if (dpiCoordinator)
        dpiCoordinator->notifyWidgetEvent(event);
    return QWidget::event(event);
}

bool ZornaLayoutOverlayContainer::eventFilter(QObject* watched, QEvent* event)
{
    // The target is the dock found by rebindTarget. Its geometry and show events re-place the
    // container, and its hide hides it. The filter never consumes an event.
    if (watched && watched == target.data()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            applyGlobalGeometry();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
        return false;
    }
    // Events on the content: a press activates the window, and changes that can alter the
    // content's size queue a deferred refresh.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        activateHostWindow();
        break;
    case QEvent::Resize:
    case QEvent::PolishRequest:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        scheduleDeferredRefresh();
        break;
    default:
        break;
    }
    return false;
}

void ZornaLayoutOverlayContainer::scheduleDeferredRefresh()
{
    // Bursts of layout and style events collapse into one zero-delay callback. The flag stays set
    // until that callback runs.
    if (!content || refreshPending)
        return;
    refreshPending = true;
    // With this as the context object, the callback is dropped if the container is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { runDeferredRefresh(); });
}

void ZornaLayoutOverlayContainer::runDeferredRefresh()
{
    // Cleared first, so events raised during this refresh can schedule another one.
    refreshPending = false;
    if (!content)
        return;
    const bool shown = hostWindowShown();
    if (shown) {
        const QSize preferred = contentPreferredSize();
        if (isValidSize(preferred))
            setStableContentSize(preferred);
    }
    if (shown && contentBindingVisible()) {
        // Placement is skipped while dragging, so a refresh does not pull the container back from
        // under the pointer.
        if (!dragging)
            applyGlobalGeometry();
    } else {
        hide();
    }
}

void ZornaLayoutOverlayContainer::onMetricsChanged()
{
    if (!hostWindowShown()) {
        hide();
        return;
    }
    // Rebuilds the content's layout for the new metrics without measuring it again; re-measuring
    // waits for onTransitionSettled.
    if (content)
        ZornaWidgetLayoutRefreshHelper::refreshWidgetLayoutTree(content.data());
    if (!dragging)
        applyGlobalGeometry();
}

void ZornaLayoutOverlayContainer::onTransitionSettled()
{
    if (!hostWindowShown()) {
        hide();
        return;
    }
    const QSize preferred = contentPreferredSize();
    if (isValidSize(preferred))
        setStableContentSize(preferred);
    if (!dragging)
        applyGlobalGeometry();
}

void ZornaLayoutOverlayContainer::closeEvent(QCloseEvent* event)
{
    // The overlay itself never closes. Instead, the top-level window of the controller registered
    // under windowId is closed, and nothing happens when the registry or that record is missing.
    event->ignore();
    ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current();
    if (!registry)
        return;
    auto record = registry->windows.constFind(windowId);
    if (record == registry->windows.constEnd() || !record->controllerPrivate || !record->controllerPrivate->window)
        return;
    // Closing a floating overlay window closes the window it floats over.
    record->controllerPrivate->window->window()->close();
}

#include "moc_ZornaLayoutOverlayContainer.cpp"

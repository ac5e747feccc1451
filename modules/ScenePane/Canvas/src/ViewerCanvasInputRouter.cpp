/*
 * Acts as an application-wide event filter that decides which keyboard and mouse events reach the
 * viewer canvas, a QWindow embedded in a container widget. The canvasinput helpers decide when the
 * canvas may take keys. It takes none while it is hidden, while a modal or popup is open, while a
 * text-input widget has focus, or while focus is in a window outside the container's top window
 * and its tool windows. Focused buttons, item views, sliders and similar controls keep the keys
 * they use themselves. Fly-action keys pressed elsewhere are forwarded to HexarCanvas and recorded
 * in m_pressedKeys, so their releases follow them. That state is cleared, and any canvas
 * interaction cancelled, whenever focus, visibility or activation leaves the canvas. Mouse presses
 * on the container's native window are sent again to the canvas in its own coordinates, and Tab on
 * the canvas moves focus to the next eligible widget.
 */
#include "ScenePaneCanvas/ViewerCanvasInputRouter.h"

#include "ScenePaneCanvas/HexarCanvas.h"

#include <ScenePaneNavigation/CameraManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextEdit>
#include <QWidget>

namespace canvasinput {

// Looks up which control kinds use a key themselves. For example, Home with Slider returns true,
// while Home with Button returns false, because only ItemView, Slider and SegmentedControl keep
// Home. Keys outside the listed cases belong to no kind.
bool controlKindKeepsKey(ControlKind kind, int key)
{
    unsigned keepers = 0;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_F2:
        keepers = ItemView;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        keepers = Button | SplitButton | ItemView | ScrollArea | Slider | SegmentedControl;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        keepers = Button | SplitButton | ItemView | SegmentedControl;
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        keepers = ItemView | Slider | SegmentedControl;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        keepers = ItemView | ScrollArea | Slider | SegmentedControl;
        break;
    // Key_unknown is what Qt reports for keys it cannot identify.
    case Qt::Key_unknown:
        keepers = Button | ItemView | Slider | SegmentedControl;
        break;
    default:
        break;
    }
    return (keepers & kind) != 0;
}

// Returns a set of bits, because one widget can match several tests: a QAbstractItemView is also a
// QAbstractScrollArea, so it gives ItemView | ScrollArea. Custom controls are matched by class
// name through inherits.
unsigned controlKinds(const QWidget* widget)
{
    if (!widget)
        return 0;
    unsigned kinds = 0;
    if (qobject_cast<const QAbstractButton*>(widget))
        kinds |= Button;
    if (widget->inherits("UxSplitButton"))
        kinds |= SplitButton;
    if (qobject_cast<const QAbstractItemView*>(widget))
        kinds |= ItemView;
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        kinds |= ScrollArea;
    if (qobject_cast<const QAbstractSlider*>(widget))
        kinds |= Slider;
    if (widget->inherits("UxSegmentedControl"))
        kinds |= SegmentedControl;
    return kinds;
}

bool isTextInputWidget(const QWidget* widget)
{
    // Walks up the parents, so an editor nested inside a spin box or combo box still counts as
    // text input.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
            || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
            || qobject_cast<const QComboBox*>(w) || qobject_cast<const QMenuBar*>(w))
            return true;
    }
    return false;
}

bool isKeyReservedByFocusedWidget(const QWidget* widget, int key)
{
    // Checks the widget and every ancestor, testing each single-bit kind from 1 up to
    // SegmentedControl. For example, a child of a list view keeps the arrow keys because the view
    // does.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const unsigned kinds = controlKinds(w);
        for (unsigned bit = 1; bit <= SegmentedControl; bit <<= 1) {
            if ((kinds & bit) && controlKindKeepsKey(ControlKind(bit), key))
                return true;
        }
    }
    return false;
}

namespace {

// `window` is `top`, or a tool window with `top` among its ancestors.
bool belongsToTopWindow(const QWidget* window, const QWidget* top)
{
    if (window == top)
        return true;
    // Only Qt::Tool windows count as part of the top window; other windows with the same parent do
    // not.
    if (!window || window->windowType() != Qt::Tool)
        return false;
    for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
        if (w == top)
            return true;
    }
    return false;
}

bool modalOrPopupActive()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

} // namespace

bool canvasAcceptsKeyboardInput(const QWidget* container, const QWindow* canvas, const QObject* target)
{
    // Each guard returns false. Callers such as routeKeyPress then clear their recorded keys.
    if (!container || !canvas || !container->isVisible() || !canvas->isVisible() || modalOrPopupActive())
        return false;
    const auto* targetWidget = qobject_cast<const QWidget*>(target);
    const QWidget* focus = QApplication::focusWidget();
    if (isTextInputWidget(targetWidget) || isTextInputWidget(focus))
        return false;
    const QWidget* top = container->window();
    // The active window, the target's window and the focus widget's window must each be the
    // container's top window or one of its tool windows. A null focus widget passes.
    if (const QWidget* active = QApplication::activeWindow(); active && !belongsToTopWindow(active, top))
        return false;
    if (targetWidget && !belongsToTopWindow(targetWidget->window(), top))
        return false;
    return !focus || belongsToTopWindow(focus->window(), top);
}

} // namespace canvasinput

namespace {

using namespace canvasinput;

int keyboardModifiers(const QInputEvent* event)
{
    // Keeps only the keyboard modifier bits, as an int, so they can be compared with Qt flag
    // values.
    return int(event->modifiers() & Qt::KeyboardModifierMask);
}

bool noneOrShiftOnly(int modifiers)
{
    // True for no modifiers and for Shift alone; Shift+Ctrl fails.
    return (modifiers & ~int(Qt::ShiftModifier)) == 0;
}

bool isTabKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Sets the focus on its target when it receives a key press; one shot, for the Tab hand-off.
class CanvasTabFocusTransfer : public QObject
{
public:
    CanvasTabFocusTransfer(QWidget* target, Qt::FocusReason reason)
        : m_target(target), m_reason(reason)
    {
    }

    bool event(QEvent* event) override
    {
        // Only a key press does any work. Other events go to QObject, and the press is accepted
        // even when the target is gone, hidden or disabled.
        if (event->type() != QEvent::KeyPress)
            return QObject::event(event);
        if (m_target && m_target->isVisible() && m_target->isEnabled())
            m_target->setFocus(m_reason);
        event->accept();
        return true;
    }

private:
    // QPointer becomes null if the target is destroyed before the event arrives.
    QPointer<QWidget> m_target;
    Qt::FocusReason m_reason;
};

} // namespace

ViewerCanvasInputRouter::ViewerCanvasInputRouter(QObject* parent)
    : QObject(parent)
{
}

ViewerCanvasInputRouter::~ViewerCanvasInputRouter()
{
    clearCanvasInputState();
    // Removes the filter from the application, so no events reach the router once it is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    disconnect(m_focusWindowConnection);
}

void ViewerCanvasInputRouter::setCanvas(QWidget* container, QWindow* canvas)
{
    // Setting the same pair again keeps the recorded keys. A change drops them, because keys
    // recorded for the old canvas would never see their releases.
    if (container == m_container && canvas == m_canvas)
        return;
    clearCanvasInputState();
    disconnect(m_focusWindowConnection);
    m_container = container;
    m_canvas = canvas;
    // The focus-window connection exists only for a complete pair under a GUI application, so a
    // null container or canvas leaves the router without that connection.
    if (container && canvas && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_focusWindowConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                          &ViewerCanvasInputRouter::onFocusWindowChanged);
}

void ViewerCanvasInputRouter::clearCanvasInputState()
{
    m_pressedKeys.clear();
    // The cast fails for canvases that are not a HexarCanvas, and then only the key set is
    // cleared.
    if (auto* canvas = qobject_cast<HexarCanvas*>(m_canvas.data()))
        canvas->cancelActiveInteraction();
}

bool ViewerCanvasInputRouter::acceptsInput(const QObject* target) const
{
    return canvasAcceptsKeyboardInput(m_container, m_canvas, target);
}

bool ViewerCanvasInputRouter::eventFilter(QObject* watched, QEvent* event)
{
    const auto consume = [event] {
        event->accept();
        return true;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A routed press on the native window is consumed. Any other press that lands outside the
        // accepted area clears state, so held keys do not stay pressed.
        if (routeMousePress(watched, static_cast<QMouseEvent*>(event)))
            return consume();
        if (!acceptsInput(watched))
            clearCanvasInputState();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Shift+Tab on the canvas window are handled here, since the embedded QWindow has
        // no place in widget tab order. Both press and release are consumed, but only the press
        // moves focus.
        if (isTabKey(key->key()) && noneOrShiftOnly(keyboardModifiers(key))) {
            if (!m_canvas || watched != m_canvas || !acceptsInput(watched))
                break;
            if (event->type() == QEvent::KeyPress)
                transferTabFocus(key);
            return consume();
        }
        const bool take = event->type() == QEvent::KeyPress ? routeKeyPress(watched, key) : routeKeyRelease(watched, key);
        if (take)
            return consume();
        break;
    }
    case QEvent::Show:
        // A newly shown popup or modal window takes keys away from the canvas, so held keys are
        // dropped before their releases go elsewhere.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && w->isWindow() && (w->windowType() == Qt::Popup || w->isModal()))
            clearCanvasInputState();
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // Hiding or closing the canvas, the container or its top window ends all held input.
        if ((m_canvas && watched == m_canvas) || (m_container && (watched == m_container || watched == m_container->window())))
            clearCanvasInputState();
        break;
    case QEvent::ApplicationDeactivate:
        clearCanvasInputState();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool ViewerCanvasInputRouter::routeKeyPress(QObject* watched, QKeyEvent* event)
{
    // The return value means "consume". Presses aimed at the canvas window itself are left to the
    // canvas and only recorded.
    const bool onCanvas = m_canvas && watched == m_canvas;
    if (!acceptsInput(watched)) {
        clearCanvasInputState();
        // When input is not accepted, a key on the canvas is swallowed, while keys for other
        // targets carry on normally.
        return onCanvas;
    }
    const int key = event->key();
    // A key already held is a repeat or a duplicate. It is swallowed for other targets, so the
    // focused widget does not act on it, and passed through on the canvas.
    if (m_pressedKeys.contains(key))
        return !onCanvas;
    if (onCanvas) {
        if (!event->isAutoRepeat())
            m_pressedKeys.insert(key);
        return false;
    }
    // While the focus indicator is shown, Space stays with the focused widget.
    if (key == Qt::Key_Space && UxFocusIndicatorHelper::getFocusIndicatorVisible())
        return false;
    if (isKeyReservedByFocusedWidget(qobject_cast<QWidget*>(watched), key)
        || isKeyReservedByFocusedWidget(QApplication::focusWidget(), key))
        return false;
    auto* canvas = qobject_cast<HexarCanvas*>(m_canvas.data());
    if (!canvas || !canvas->viewer())
        return false;
    const int m = keyboardModifiers(event);
    bool route = false;
    int action = -1;
    // Fly mode takes any fly key with no modifier or with Shift. Orbit takes Space only with no
    // modifiers, and otherwise only the fly actions from MoveForward to Boost, so other fly
    // bindings do nothing in Orbit.
    switch (canvas->manipulatorMode()) {
    case ViewerCanvasManipulatorMode::Fly:
        route = noneOrShiftOnly(m) && canvas->findFlyKeyAction(key, action);
        break;
    case ViewerCanvasManipulatorMode::Orbit:
        if (key == Qt::Key_Space)
            route = m == 0;
        else
            route = noneOrShiftOnly(m) && canvas->findFlyKeyAction(key, action)
                    && action >= int(FlyAction::MoveForward) && action <= int(FlyAction::Boost);
        break;
    }
    if (!route)
        return false;
    // Auto-repeat presses are forwarded but not recorded, because the first press already put the
    // key in the set.
    if (!event->isAutoRepeat())
        m_pressedKeys.insert(key);
    CanvasInputEvent input;
    input.kind = CanvasInputEvent::KeyPress;
    input.key = input.keyCode = key;
    input.modifiers = m;
    canvas->handleKeyPress(input, event->isAutoRepeat());
    return true;
}

bool ViewerCanvasInputRouter::routeKeyRelease(QObject* watched, QKeyEvent* event)
{
    const int key = event->key();
    // Only releases of keys this router recorded are handled, so a release that comes after
    // clearCanvasInputState reaches its normal target.
    if (!m_pressedKeys.contains(key))
        return false;
    // Auto-repeat releases are swallowed and the key stays recorded, so the real release can still
    // end the action.
    if (event->isAutoRepeat())
        return true;
    m_pressedKeys.remove(key);
    if (m_canvas && watched == m_canvas)
        return false;
    auto* canvas = qobject_cast<HexarCanvas*>(m_canvas.data());
    // Even without a viewer the release is consumed, because its press was consumed too.
    if (!canvas || !canvas->viewer())
        return true;
    CanvasInputEvent input;
    input.kind = CanvasInputEvent::KeyRelease;
    input.key = input.keyCode = key;
    input.modifiers = keyboardModifiers(event);
    canvas->handleRoutedKeyRelease(input);
    return true;
}

bool ViewerCanvasInputRouter::routeMousePress(QObject* watched, QMouseEvent* event)
{
    if (!m_container || !m_canvas)
        return false;
    QWindow* native = m_container->windowHandle();
    // Only presses delivered to the container's own native window, with the canvas as its child
    // window, are rerouted.
    if (!native || watched != native || m_canvas->parent() != native)
        return false;
    if (!m_container->isVisible() || !m_container->isEnabled() || !m_canvas->isVisible() || modalOrPopupActive()
        || QWidget::mouseGrabber())
        return false;
    // The widget under the cursor must be the container itself, so child widgets lying over it
    // keep their clicks.
    if (QApplication::widgetAt(event->globalPos()) != m_container)
        return false;
    // The local point is the screen position minus the canvas origin. With the canvas at global
    // (100, 50) and a press at (130, 70), local is (30, 20), which must lie inside the canvas
    // rectangle.
    const QPointF local = event->screenPos() - QPointF(m_canvas->mapToGlobal(QPoint(0, 0)));
    if (!QRectF(0, 0, m_canvas->width(), m_canvas->height()).contains(local))
        return false;
    // The press that starts a double click is consumed without being forwarded; the canvas
    // receives the MouseButtonDblClick event instead.
    if (event->type() == QEvent::MouseButtonPress && (event->flags() & Qt::MouseEventCreatedDoubleClick)) {
        event->accept();
        return true;
    }
    QMouseEvent forwarded(event->type(), local, local, event->screenPos(), event->button(), event->buttons(),
                          event->modifiers(), event->source());
    forwarded.setTimestamp(event->timestamp());
    m_canvas->requestActivate();
    // The canvas is checked again after activation, so the forwarded event is never sent to a
    // hidden canvas or past a modal that has just opened.
    if (m_canvas && m_canvas->isVisible() && !modalOrPopupActive())
        QCoreApplication::sendEvent(m_canvas, &forwarded);
    return true;
}

void ViewerCanvasInputRouter::transferTabFocus(QKeyEvent* event)
{
    if (!m_container)
        return;
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    // Under TabFocusAllControls, any widget with the TabFocus bit qualifies. Otherwise the policy
    // must contain every StrongFocus bit.
    const Qt::FocusPolicy required =
        QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls ? Qt::TabFocus : Qt::StrongFocus;
    QWidget* container = m_container;
    const QWidget* top = container->window();
    QWidget* found = nullptr;
    // Walks the focus chain from the container in the Tab direction and stops when it wraps back
    // to the container.
    for (QWidget* candidate = forward ? container->nextInFocusChain() : container->previousInFocusChain();
         candidate && candidate != container;
         candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) {
        QWidget* p = candidate;
        while (p->focusProxy())
            p = p->focusProxy();
        // A candidate whose focus proxy is its ancestor when moving forward, or its descendant
        // when moving back, is skipped. The proxy itself is then found at its own place in the
        // chain.
        if (p != candidate && (forward ? p->isAncestorOf(candidate) : candidate->isAncestorOf(p)))
            continue;
        if ((p->focusPolicy() & required) != required || candidate->window() != top || p->window() != top)
            continue;
        if (!candidate->isVisibleTo(top) || !p->isVisibleTo(top) || !candidate->isEnabled() || !p->isEnabled())
            continue;
        // Widgets inside the container are skipped, so Tab leaves the canvas area instead of
        // staying in it.
        if (p == container || container->isAncestorOf(p))
            continue;
        found = candidate;
        break;
    }
    if (!found)
        return;
    // Focus is set by sending a copy of the key event to a stack-local CanvasTabFocusTransfer. Its
    // event handler calls setFocus with the Tab or Backtab reason.
    CanvasTabFocusTransfer transfer(found, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(&transfer, &copy);
}

void ViewerCanvasInputRouter::onFocusWindowChanged(QWindow* window)
{
    QWidget* active = QApplication::activeWindow();
    // State is kept only when the active window passes the input checks and the new focus window
    // is the active window's handle or one of its child windows. For example, focus moving into
    // the embedded canvas window keeps held keys.
    if (window && active && acceptsInput(active)) {
        const QWindow* activeHandle = active->windowHandle();
        for (const QWindow* w = window; w; w = w->parent()) {
            if (w == activeHandle)
                return;
        }
    }
    clearCanvasInputState();
}

void ViewerCanvasInputRouter::onFocusChanged(QWidget*, QWidget* now)
{
    // A focus change with no new widget, or one made while the canvas window itself holds focus,
    // leaves the state alone.
    if (!now || (m_canvas && QGuiApplication::focusWindow() == m_canvas))
        return;
    if (!acceptsInput(now))
        clearCanvasInputState();
}

#include "ScenePaneCanvas/moc_ViewerCanvasInputRouter.cpp"

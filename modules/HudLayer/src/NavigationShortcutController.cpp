/*
 * Turns application-wide input into the canvas overlay shortcuts. install() adds this object as an
 * event filter on the application and subscribes to nav-mode changes. eventFilter routes mouse
 * presses to closeGuideOnPress, F1 and L to handleKey, and wheel events to handleWheel. Focus
 * changes, hides, closes and application deactivation clear the set of handled keys. isEligible is
 * the shared gate for all of them. m_navMode, kept current by the nav-mode event, decides which
 * setting Ctrl + wheel adjusts.
 */
#include "NavigationShortcutController.h"

#include "NavigationGuideController.h"
#include "SpeedAdjustOverlay.h"
#include "ToolBarController.h"

#include <TarsilonNavMode.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <ViewControlSettingsManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>

namespace {

// If any of these is held, a press is not a shortcut, so Ctrl+L or Shift+F1 pass on unchanged.
constexpr Qt::KeyboardModifiers ShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isTextOrMenu(const QWidget* widget)
{
    // The walk goes up the parents, so a child widget inside a line edit or combo box also counts;
    // a null widget gives false.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
            || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
            || qobject_cast<const QComboBox*>(w) || qobject_cast<const QMenuBar*>(w))
            return true;
    return false;
}

bool isControl(const QWidget* widget)
{
    // Input over these widgets is left to them: a press there does not close the guide, and a
    // wheel there is not turned into a speed step.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractItemView*>(w)
            || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const UxSegmentedControl*>(w))
            return true;
    return false;
}

// The main window itself, or a tool window that has it among its parents (the overlays' windows).
bool belongsToMainWindow(const QWidget* window, const QWidget* mainWindow)
{
    if (window == mainWindow)
        return true;
    // Dialogs and other windows, and tool windows not placed under the main window, do not count.
    if (window->windowType() != Qt::Tool)
        return false;
    for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget())
        if (p == mainWindow)
            return true;
    return false;
}

} // namespace

NavigationShortcutController::NavigationShortcutController(QObject* parent)
    : QObject(parent)
{
    m_elapsed.start();
}

NavigationShortcutController::~NavigationShortcutController()
{
    if (m_filterInstalled && qApp)
        qApp->removeEventFilter(this);
}

void NavigationShortcutController::setGuideController(NavigationGuideController* controller)
{
    m_guide = controller;
}

void NavigationShortcutController::setSpeedController(SpeedAdjustController* controller)
{
    m_speed = controller;
}

void NavigationShortcutController::setToolBarController(ToolBarController* controller)
{
    m_toolBar = controller;
}

void NavigationShortcutController::setCanvasWidget(QWidget* canvas)
{
    // Keys recorded as held for an earlier canvas are forgotten, so their release cannot be
    // swallowed later.
    if (canvas != m_canvas)
        m_consumedKeys.clear();
    m_canvas = canvas;
}

void NavigationShortcutController::setCanvasWindow(QWindow* window)
{
    if (window != m_canvasWindow)
        m_consumedKeys.clear();
    m_canvasWindow = window;
}

void NavigationShortcutController::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void NavigationShortcutController::install()
{
    // A second call, or a call with no application object, does nothing.
    if (m_filterInstalled || !qApp)
        return;
    m_filterInstalled = true;
    qApp->installEventFilter(this);
    ZornaEventManager::registerEvent(ZornaEventType::NavModeChanged, this, &NavigationShortcutController::onNavModeChanged);
}

void NavigationShortcutController::onNavModeChanged(NavMode mode)
{
    // Other modes are ignored, so m_navMode stays 0 or 1.
    if (int(mode) == 0 || int(mode) == 1)
        m_navMode = int(mode);
}

bool NavigationShortcutController::isEligible(QObject* receiver) const
{
    // With no canvas or window, or either hidden, nothing is handled. Modal dialogs, popups and
    // focus in text fields or menus also block.
    if (!m_canvas || !m_canvasWindow || !m_canvas->isVisible() || !m_canvasWindow->isVisible())
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    auto* receiverWidget = qobject_cast<QWidget*>(receiver);
    QWidget* focus = QApplication::focusWidget();
    if (isTextOrMenu(receiverWidget) || isTextOrMenu(focus))
        return false;
    const QWidget* mainWindow = m_canvas->window();
    // Null entries are skipped; any non-null one outside the main window or its tool windows makes
    // the input ineligible.
    for (const QWidget* w : std::initializer_list<const QWidget*>{QApplication::activeWindow(), receiverWidget, focus})
        if (w && !belongsToMainWindow(w->window(), mainWindow))
            return false;
    return true;
}

bool NavigationShortcutController::isCanvasReceiver(QObject* receiver) const
{
    // A null receiver never matches, and a destroyed canvas leaves a null QPointer, which matches
    // nothing.
    return receiver && (receiver == m_canvas.data() || receiver == m_canvasWindow.data());
}

bool NavigationShortcutController::isOwnedByControl(QObject* receiver) const
{
    return isControl(qobject_cast<QWidget*>(receiver)) || isControl(QApplication::focusWidget());
}

bool NavigationShortcutController::eventFilter(QObject* watched, QEvent* event)
{
    // Only handleKey and handleWheel can consume an event; every other case returns false so the
    // input still reaches its receiver.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        closeGuideOnPress(watched);
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Releasing Ctrl ends the wheel gesture before the key itself is handled.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control && event->type() == QEvent::KeyRelease)
            resetWheelGesture();
        return handleKey(watched, event);
    case QEvent::FocusIn:
        // When focus moves somewhere ineligible, the held keys are dropped, so a key does not stay
        // marked as held if its release goes elsewhere.
        if (!isEligible(watched))
            m_consumedKeys.clear();
        return false;
    case QEvent::Hide:
    case QEvent::Close:
        if (isCanvasReceiver(watched) || (m_canvas && watched == m_canvas->window()))
            m_consumedKeys.clear();
        return false;
    case QEvent::ApplicationDeactivate:
        m_consumedKeys.clear();
        resetWheelGesture();
        return false;
    case QEvent::Wheel:
        return handleWheel(watched, static_cast<QWheelEvent*>(event));
    default:
        return false;
    }
}

bool NavigationShortcutController::handleKey(QObject* receiver, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    // Only F1 and L are handled. For an ineligible receiver the held set is cleared and the key
    // passes.
    if (code != Qt::Key_F1 && code != Qt::Key_L)
        return false;
    if (!isEligible(receiver)) {
        m_consumedKeys.clear();
        return false;
    }
    // A held key swallows its repeats and its release. Only a real, non-repeat release removes it
    // from the set.
    if (m_consumedKeys.contains(code)) {
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
            m_consumedKeys.remove(code);
        return true;
    }
    // A fresh shortcut needs a first press with none of the shortcut modifiers.
    if (event->type() != QEvent::KeyPress || key->isAutoRepeat() || (key->modifiers() & ShortcutModifiers))
        return false;
    if (code == Qt::Key_F1) {
        if (!m_guide)
            return false;
        // When the guide is unavailable, its toggle button is refreshed and F1 passes on.
        if (!m_guide->isGuideAvailable()) {
            m_guide->updateToggleButton();
            return false;
        }
        m_guide->setGuideVisible(!m_guide->isGuideVisible());
    } else if (!m_toolBar || !m_toolBar->onLockRequested()) {
        return false;
    }
    // Eligibility is checked again because the action may have changed windows or focus. The key
    // is recorded only if it is still eligible.
    if (isEligible(receiver))
        m_consumedKeys.insert(code);
    return true;
}

void NavigationShortcutController::closeGuideOnPress(QObject* receiver)
{
    // Only a press on the canvas widget or window that no control owns closes the guide, and a
    // pinned guide stays open.
    if (!isCanvasReceiver(receiver) || !m_guide || !isEligible(receiver) || isOwnedByControl(receiver))
        return;
    if (m_guide->isGuideVisible() && !m_guide->isPinned())
        m_guide->setGuideVisible(false);
}

bool NavigationShortcutController::handleWheel(QObject* receiver, QWheelEvent* event)
{
    // Only Ctrl + wheel over the canvas is taken, and only when a speed controller exists.
    if (!isCanvasReceiver(receiver) || !m_speed || !(event->modifiers() & Qt::ControlModifier)
        || !isEligible(receiver) || isOwnedByControl(receiver))
        return false;
    const int delta = event->angleDelta().y();
    // The injected clock wins when one is set; otherwise the timer started in the constructor is
    // used.
    const qint64 now = m_clock ? m_clock() : m_elapsed.elapsed();
    // A new gesture starts after a pause or when the direction turns.
    if (now - m_lastWheelMs > WheelGesturePauseMs || (delta > 0 && m_wheelAccumulated < 0)
        || (delta < 0 && m_wheelAccumulated > 0))
        m_wheelAccumulated = 0;
    m_lastWheelMs = now;
    m_wheelAccumulated += delta;
    // Three touchpad deltas of 40 within the pause add up to 120, giving one step with 0 left
    // over. After +60, a delta of −200 first resets the sum because the direction turned: the sum
    // is −200, giving −1 step with −80 left over.
    const int steps = m_wheelAccumulated / 120;   // truncated toward zero
    if (steps == 0)
        return true;
    m_wheelAccumulated -= steps * 120;
    ViewControlSettingsManager* settings = ViewControlSettingsManager::instance();
    const bool fly = m_navMode == 1;
    // Fly mode (1) adjusts the keyboard movement speed; orbit adjusts the zoom sensitivity. The
    // readout appears only if the setting really changed.
    const bool changed = fly ? settings->adjustKeyboardNavigationDefaultSpeedByWheelSteps(steps)
                             : settings->adjustOrbitZoomSensitivityByWheelSteps(steps);
    if (changed)
        m_speed->showReadout(fly ? SpeedAdjustController::MovementSpeedKind : SpeedAdjustController::ZoomSensitivityKind);
    return true;
}

#include "moc_NavigationShortcutController.cpp"

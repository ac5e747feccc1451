/*
 * Funnels every trigger of a possible screen or pixel-ratio change into scheduleStateSync:
 * forwarded target events, native DPI notices, the window's screenChanged, and the bound screen's
 * DPI and geometry signals. scheduleStateSync coalesces them into one zero-delay call of
 * syncState, which compares the resolved screen and ratio with the stored ones, emits the change
 * signals and starts a transition session. The session runs timed ticks that each sample screen,
 * ratio, size and frame and emit transitionRefreshRequested, until the samples hold still; it then
 * emits transitionSettled. Suspension clears the pending flags, and the generation counters
 * captured by queued timers make timers queued before a suspension or cancel return without
 * effect.
 */
#include "ZornaWindowDpiCoordinator.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Ratios are compared shifted by one so that a ratio of 0 (nothing measured yet) compares sensibly.
bool sameRatio(double a, double b)
{
    // E.g. 0 against 1.5 compares 1.0 with 2.5 and differs, while 0 against 0 compares 1.0 with
    // 1.0 and matches.
    return qFuzzyCompare(a + 1.0, b + 1.0);
}

// Delay between transition ticks after the first, which is queued with no delay.
constexpr int kRefreshIntervalMs = 16;
// A session never settles before this many ticks, even when nothing changes.
constexpr int kMinRefreshRuns = 3;
// Number of consecutive ticks whose sample matches the previous one that are needed to settle.
constexpr int kStableRunsToSettle = 2;
// A session settles after this many ticks even if the window is still changing.
constexpr int kMaxRefreshRuns = 6;

} // namespace

ZornaWindowDpiCoordinator::ZornaWindowDpiCoordinator(QObject* parent)
    : QObject(parent)
{
}

ZornaWindowDpiCoordinator::~ZornaWindowDpiCoordinator()
{
    // Bumps tickGeneration so that a tick already queued does nothing.
    cancelTransitionRefresh();
}

void ZornaWindowDpiCoordinator::resetTarget()
{
    // Leaves the target pointers alone; ratio 0 and a null screen make the next sync see a change.
    boundWindowHandle.clear();
    boundScreen.clear();
    currentScreen.clear();
    currentDevicePixelRatio = 0.0;
    disconnect(windowScreenConnection);
    disconnect(logicalDpiConnection);
    disconnect(physicalDpiConnection);
    disconnect(geometryConnection);
}

void ZornaWindowDpiCoordinator::setTargetWidget(QWidget* widget)
{
    retarget(widget, nullptr, false);
}

void ZornaWindowDpiCoordinator::setTargetWindow(QWindow* window)
{
    retarget(nullptr, window, true);
}

void ZornaWindowDpiCoordinator::retarget(QWidget* widget, QWindow* window, bool windowTarget)
{
    // Unchanged means the same object and no target of the other kind. In that case only the
    // binding is refreshed, since the native window may have been replaced, and no sync is forced.
    const bool unchanged = windowTarget ? window == targetWindow.data() && targetWidget.isNull()
                                        : widget == targetWidget.data() && targetWindow.isNull();
    if (unchanged) {
        bindTargetWindow();
        return;
    }
    targetWidget = widget;
    targetWindow = window;
    resetTarget();
    bindTargetWindow();
    if (!refreshSuspended)
        scheduleStateSync(true);
}

QWidget* ZornaWindowDpiCoordinator::getTargetWidget() const
{
    return targetWidget.data();
}

QWindow* ZornaWindowDpiCoordinator::getTargetWindow() const
{
    return targetWindow.data();
}

QScreen* ZornaWindowDpiCoordinator::getCurrentScreen() const
{
    return currentScreen.data();
}

double ZornaWindowDpiCoordinator::getCurrentDevicePixelRatio() const
{
    return currentDevicePixelRatio;
}

void ZornaWindowDpiCoordinator::setRefreshSuspended(bool suspended)
{
    // Setting the current value again does nothing, so resuming twice does not force a second
    // sync.
    if (suspended == refreshSuspended)
        return;
    refreshSuspended = suspended;
    if (suspended) {
        stateSyncScheduled = false;
        forceSyncPending = false;
        transitionActive = false;
        transitionRefreshScheduled = false;
        transitionRunCount = 0;
        stableRunCount = 0;
        // Timers queued before the suspension must not run after it ends.
        ++syncGeneration;
        ++tickGeneration;
        return;
    }
    // Triggers were ignored while suspended, so resuming forces a fresh comparison.
    scheduleStateSync(true);
}

bool ZornaWindowDpiCoordinator::getRefreshSuspended() const
{
    return refreshSuspended;
}

void ZornaWindowDpiCoordinator::notifyWidgetEvent(QEvent* event)
{
    notifyTargetEvent(event, QEvent::WinIdChange);
}

void ZornaWindowDpiCoordinator::notifyWindowEvent(QEvent* event)
{
    notifyTargetEvent(event, QEvent::Expose);
}

void ZornaWindowDpiCoordinator::notifyTargetEvent(QEvent* event, QEvent::Type handleEvent)
{
    if (!event || refreshSuspended)
        return;
    const QEvent::Type type = event->type();
    // Show, a screen move and the new-native-window event (WinIdChange for widgets, Expose for
    // windows) rebind first, so the sync reads the current handle.
    if (type == QEvent::Show || type == QEvent::ScreenChangeInternal || type == handleEvent) {
        bindTargetWindow();
        scheduleStateSync(true);
    }
}

void ZornaWindowDpiCoordinator::notifyNativeDpiChanged()
{
    if (!refreshSuspended)
        scheduleStateSync(true);
}

QWidget* ZornaWindowDpiCoordinator::resolveTopLevelWidget() const
{
    QWidget* widget = targetWidget.data();
    if (!widget)
        return nullptr;
    QWidget* top = widget->window();
    return top ? top : widget;
}

QWindow* ZornaWindowDpiCoordinator::resolveWindowHandle() const
{
    // A QWindow target takes precedence; otherwise the widget's top-level native window is used,
    // which is null before the widget has one.
    if (QWindow* window = targetWindow.data())
        return window;
    QWidget* top = resolveTopLevelWidget();
    return top ? top->windowHandle() : nullptr;
}

QScreen* ZornaWindowDpiCoordinator::resolveCurrentScreen() const
{
    // Fallback order: the handle's screen, the screen under the handle's frame centre, the screen
    // under the widget's frame centre, then the primary screen.
    QWindow* handle = resolveWindowHandle();
    if (handle) {
        if (QScreen* screen = handle->screen())
            return screen;
        if (QScreen* screen = QGuiApplication::screenAt(handle->frameGeometry().center()))
            return screen;
    }
    if (QWidget* top = resolveTopLevelWidget()) {
        if (QScreen* screen = QGuiApplication::screenAt(top->frameGeometry().center()))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

double ZornaWindowDpiCoordinator::resolveCurrentDevicePixelRatio() const
{
    // A non-positive ratio from the window or screen is skipped; 1.0 is the last resort.
    if (QWindow* handle = resolveWindowHandle()) {
        const double ratio = handle->devicePixelRatio();
        if (ratio > 0.0)
            return ratio;
    }
    if (QScreen* screen = resolveCurrentScreen()) {
        const double ratio = screen->devicePixelRatio();
        if (ratio > 0.0)
            return ratio;
    }
    return 1.0;
}

QSize ZornaWindowDpiCoordinator::resolveCurrentWindowSize() const
{
    if (QWindow* handle = resolveWindowHandle())
        return handle->size();
    if (QWidget* top = resolveTopLevelWidget())
        return top->size();
    return QSize(-1, -1);
}

QRect ZornaWindowDpiCoordinator::resolveCurrentFrameGeometry() const
{
    if (QWindow* handle = resolveWindowHandle())
        return handle->frameGeometry();
    if (QWidget* top = resolveTopLevelWidget())
        return top->frameGeometry();
    return QRect();
}

void ZornaWindowDpiCoordinator::bindTargetWindow()
{
    if (refreshSuspended)
        return;
    QWindow* handle = resolveWindowHandle();
    if (!handle)
        return;
    // Connects only when the handle changed, so repeated binds do not stack duplicate connections.
    if (boundWindowHandle.isNull() || boundWindowHandle.data() != handle) {
        disconnect(windowScreenConnection);
        boundWindowHandle = handle;
        windowScreenConnection = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            bindScreen(screen);
            scheduleStateSync(true);
        });
    }
    // Rebinds the screen on every call; bindScreen returns early when the screen is unchanged.
    bindScreen(resolveCurrentScreen());
}

void ZornaWindowDpiCoordinator::bindScreen(QScreen* screen)
{
    // The same screen, or still no screen: nothing to reconnect.
    if (screen && boundScreen.data() == screen)
        return;
    if (!screen && boundScreen.isNull())
        return;
    // The old screen's connections are dropped before new ones are made, so only one screen drives
    // syncs at a time.
    disconnect(logicalDpiConnection);
    disconnect(physicalDpiConnection);
    disconnect(geometryConnection);
    boundScreen = screen;
    if (!screen)
        return;
    auto forced = [this] { scheduleStateSync(true); };
    logicalDpiConnection = connect(screen, &QScreen::logicalDotsPerInchChanged, this, forced);
    physicalDpiConnection = connect(screen, &QScreen::physicalDotsPerInchChanged, this, forced);
    geometryConnection = connect(screen, &QScreen::geometryChanged, this, forced);
}

void ZornaWindowDpiCoordinator::scheduleStateSync(bool force)
{
    if (refreshSuspended)
        return;
    // The force flag is sticky: if any coalesced caller asked for force, the single run is forced.
    if (force)
        forceSyncPending = true;
    if (stateSyncScheduled)
        return;
    stateSyncScheduled = true;
    // A zero delay collapses every trigger raised in the current event-loop pass into one
    // syncState call; a suspension in between bumps syncGeneration and voids it.
    QTimer::singleShot(0, this, [this, generation = syncGeneration] {
        if (refreshSuspended || generation != syncGeneration)
            return;
        // The flags are cleared before syncState so that triggers raised during it schedule a new
        // run.
        const bool forced = forceSyncPending;
        stateSyncScheduled = false;
        forceSyncPending = false;
        syncState(forced);
    });
}

void ZornaWindowDpiCoordinator::syncState(bool force)
{
    if (refreshSuspended)
        return;
    bindTargetWindow();

    QScreen* oldScreen = currentScreen.data();
    const double oldRatio = currentDevicePixelRatio;
    QScreen* newScreen = resolveCurrentScreen();
    const double newRatio = resolveCurrentDevicePixelRatio();
    const bool ratioSame = sameRatio(oldRatio, newRatio);
    // An unforced call with the same screen and ratio does nothing. A forced call always emits
    // metricsChanged and starts a session, while the two narrower signals fire only on a real
    // difference. E.g. the first sync, from null and 0 to screen S and 2.0, emits all three.
    if (!force && oldScreen == newScreen && ratioSame)
        return;

    currentScreen = newScreen;
    currentDevicePixelRatio = newRatio;
    if (oldScreen != newScreen)
        emit screenChanged(oldScreen, newScreen);
    if (!ratioSame)
        emit devicePixelRatioChanged(oldRatio, newRatio);
    emit metricsChanged(oldScreen, newScreen, oldRatio, newRatio);
    beginTransitionRefreshSession();
}

void ZornaWindowDpiCoordinator::cancelTransitionRefresh()
{
    // Queued ticks become stale; clearing transitionRefreshScheduled lets a new tick be queued at
    // once.
    ++tickGeneration;
    transitionActive = false;
    transitionRefreshScheduled = false;
    transitionRunCount = 0;
    stableRunCount = 0;
}

void ZornaWindowDpiCoordinator::takeSample()
{
    sampleScreen = resolveCurrentScreen();
    sampleDevicePixelRatio = resolveCurrentDevicePixelRatio();
    sampleWindowSize = resolveCurrentWindowSize();
    sampleFrameGeometry = resolveCurrentFrameGeometry();
}

void ZornaWindowDpiCoordinator::beginTransitionRefreshSession()
{
    if (refreshSuspended)
        return;
    // Restarting while a tick is already queued keeps that tick, since scheduleTransitionRefresh
    // then returns early, but the counts start over.
    transitionRunCount = 0;
    stableRunCount = 0;
    transitionActive = true;
    takeSample();
    scheduleTransitionRefresh(0);
}

void ZornaWindowDpiCoordinator::scheduleTransitionRefresh(int delayMs)
{
    if (refreshSuspended || transitionRefreshScheduled)
        return;
    transitionRefreshScheduled = true;
    // Only 0 and 16 ms are used here, so ticks run on precise timers.
    const Qt::TimerType type = delayMs < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer;
    QTimer::singleShot(delayMs, type, this, [this, generation = tickGeneration] {
        if (refreshSuspended || generation != tickGeneration)
            return;
        transitionRefreshScheduled = false;
        runTransitionRefresh();
    });
}

void ZornaWindowDpiCoordinator::runTransitionRefresh()
{
    if (refreshSuspended || !transitionActive)
        return;

    QScreen* screen = resolveCurrentScreen();
    const double ratio = resolveCurrentDevicePixelRatio();
    const QSize size = resolveCurrentWindowSize();
    const QRect frame = resolveCurrentFrameGeometry();
    // A null sample screen counts as unstable, so the sample is taken again on the next tick.
    const bool stable = !sampleScreen.isNull() && sampleScreen.data() == screen
        && sameRatio(sampleDevicePixelRatio, ratio) && size == sampleWindowSize && frame == sampleFrameGeometry;
    if (stable) {
        ++stableRunCount;
    } else {
        stableRunCount = 0;
        sampleScreen = screen;
        sampleDevicePixelRatio = ratio;
        sampleWindowSize = size;
        sampleFrameGeometry = frame;
    }

    emit transitionRefreshRequested();

    ++transitionRunCount;
    // E.g. with nothing moving, ticks 1, 2 and 3 are all stable and the session settles at tick 3;
    // values that change on every tick settle at tick 6 through the cap.
    if ((transitionRunCount >= kMinRefreshRuns && stableRunCount >= kStableRunsToSettle)
        || transitionRunCount >= kMaxRefreshRuns) {
        transitionActive = false;
        emit transitionSettled();
        return;
    }
    scheduleTransitionRefresh(kRefreshIntervalMs);
}

#include "moc_ZornaWindowDpiCoordinator.cpp"

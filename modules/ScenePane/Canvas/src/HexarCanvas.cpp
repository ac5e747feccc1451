/*
 * Hosts a scene-bridge viewer in a Qt window. On the first usable show it builds the viewer,
 * scene, camera and stage, binds the active camera manipulator, and then runs a frame loop driven
 * by update requests. Each frame sends a Frame event to the manipulator, syncs navigation icons
 * and manipulation visuals, and renders. It then either reports the frame as presented or polls
 * until the GL has finished it. Between frames, LOD streaming results are applied in short timer
 * turns, and a frame requested during turns waits until results run out or have used about one
 * frame's time. Background settings are kept apart from the scene, so a stable-frame capture can
 * put its grey on the scene and later restore the window's background or reapply it.
 */
#include "ScenePaneCanvas/HexarCanvas.h"
#include "ScenePaneCanvas/CanvasCaptureJob.h"

#include <PixKit.h>
#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneInteraction/CanvasManipulationCoordinator.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <ScenePaneNavigation/CameraManipulator.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodStreaming.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Texture.h>
#include <SceneBridge/Viewer.h>
#include <ZornaWindowDpiCoordinator.h>
#include <ZornaWindowInputMethodController.h>
#include <UxWidgets/UxTheme.h>

#include <QFile>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/QtEvents>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cmath>

using namespace mervik::SceneBridge;

namespace {

// Every render object takes its id from the IdManager singleton; initCanvas takes one each for the
// viewer, the scene and the camera.
std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

// Keeps a background channel within [0, 1], so 1.4 becomes 1.0, -0.2 becomes 0.0 and 0.5 passes
// unchanged; NaN or infinity gives the default channel instead.
double clampChannel(double value)
{
    if (!std::isfinite(value))
        return CanvasRenderBackground::kDefaultChannel;
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

// Driver mode 1 is the viewer's rendering mode 0, driver mode 2 its mode 1; others select nothing.
bool renderingModeFor(RenderControlDriverMode driverMode, RenderingMode* mode)
{
    switch (driverMode) {
    case RenderControlDriverModeFirst: *mode = RenderingMode::Default; return true;
    case RenderControlDriverModeSecond: *mode = RenderingMode::Preferred; return true;
    // Any other driver mode leaves *mode as the caller set it and returns false, so callers skip
    // setting a rendering mode.
    default: return false;
    }
}

// Both sides must be at least one pixel; callers divide width by height for the aspect ratio, so a
// zero height would otherwise reach that division.
bool usable(const QSize& size)
{
    return size.width() >= 1 && size.height() >= 1;
}

// One turn of LOD result application: short enough that input and the desktop's pings are answered
// between turns.
constexpr double kStreamingTurnMs = 4.0;
// While results wait, they get as much of the GUI thread as the last frame took, within these bounds.
constexpr double kStreamingShareMinMs = 8.0;
// A last frame of 3 ms still gives results 8 ms, and one of 400 ms gives them only 250 ms, before
// a deferred frame is requested.
constexpr double kStreamingShareMaxMs = 250.0;
// How often a frame the GL still draws is looked at.
constexpr int kPresentPollMs = 4;

} // namespace

HexarCanvas::HexarCanvas()
{
    // Qt takes the surface type only before the native window is created, and initCanvas hands
    // that window to the viewer.
    setSurfaceType(QSurface::OpenGLSurface);
    m_navigationFeedbackPresenter = std::make_unique<NavigationFeedbackPresenter>();
    m_dpiCoordinator = new ZornaWindowDpiCoordinator(this);
    createManipulators();
    // Passing false requests no frame here; the DPI lambdas below pass true, so a metrics change
    // always asks for a redraw.
    updateFeedbackIconScale(false);
    m_dpiCoordinator->setTargetWindow(this);
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::metricsChanged, this, [this] { updateFeedbackIconScale(true); });
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, this,
            [this] { updateFeedbackIconScale(true); });
    // Once the application stops being active, any interaction in progress is cancelled.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            cancelActiveInteraction();
    });
    // The controller is given this window but is not kept in a member.
    new ZornaWindowInputMethodController(this);
    // The destructor resets this host before the manipulation coordinator shuts down.
    m_captureJobHost = std::make_unique<QObject>();
    m_manipulationCoordinator = std::make_unique<CanvasManipulationCoordinator>();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, m_manipulationCoordinator.get(),
            &CanvasManipulationCoordinator::refreshThemeColors);
    updateManipulationPixelRatio(false);
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::metricsChanged, this, [this] { updateManipulationPixelRatio(true); });
    connect(m_dpiCoordinator, &ZornaWindowDpiCoordinator::transitionRefreshRequested, this,
            [this] { updateManipulationPixelRatio(true); });
    // The capture timer fires once each time it is armed, with precise timing so that a capture
    // deadline is met closely.
    m_captureTimer.setSingleShot(true);
    m_captureTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_captureTimer, &QTimer::timeout, this, &HexarCanvas::onCaptureTimer);
    // An interval of 0 runs a turn each time the event loop comes round, so turns alternate with
    // the other pending events.
    m_streamingTimer.setInterval(0);
    connect(&m_streamingTimer, &QTimer::timeout, this, &HexarCanvas::onStreamingTurn);
    // While a frame is pending, its presentation is checked every kPresentPollMs milliseconds.
    m_presentPoll.setInterval(kPresentPollMs);
    connect(&m_presentPoll, &QTimer::timeout, this, &HexarCanvas::onPresentPoll);
}

HexarCanvas::~HexarCanvas()
{
    if (m_lodResultsListener != 0)
        removeLodResultsListener(m_lodResultsListener); // no call comes after this returns
    // Streaming stops and the pending frame is dropped before the capture is failed, so no turn or
    // poll is still running.
    m_streamingTimer.stop();
    dropPendingFrame();
    // A capture still waiting ends as Failed with a null image, so its caller always gets an
    // answer.
    completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
    m_captureJobHost.reset();
    m_manipulationCoordinator->shutdown();
    // With this flag set, the event filter, present poll and streaming turn all return without
    // work.
    m_shuttingDown = true;
    m_pressedKeys.clear();
    m_keyboardModifiers = 0;
    setMouseGrabEnabled(false);
    // The icons leave the scene while it still exists.
    m_navigationFeedbackPresenter->resetItems();
    m_navigationFeedbackPresenter->update();
    m_navigationFeedbackPresenter->releaseRenderContext();
    m_manipulationCoordinator.reset();
    // The render objects go in reverse order of creation, the viewer last.
    m_savedPanoramaTexture.reset();
    m_panoramaTexture.reset();
    m_activeManipulator.reset();
    m_flyManipulator.reset();
    m_orbitManipulator.reset();
    m_stage.reset();
    m_camera.reset();
    m_scene.reset();
    m_viewer.reset();
}

QSize HexarCanvas::pixelSize() const
{
    const qreal ratio = devicePixelRatio();
    // The logical size is scaled and rounded: 801 x 601 at a ratio of 1.25 gives 1001.25 x 751.25,
    // which becomes 1001 x 751.
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool HexarCanvas::isRenderable() const
{
    // A frame is drawn only when this window is visible, exposed and not minimised, and its top
    // level, if that is another window, is not hidden.
    return isVisible() && isExposed() && visibility() != QWindow::Minimized && !isTopWindowHidden();
}

QWindow* HexarCanvas::topWindow() const
{
    // The cast lets watchTopWindow install a filter on the result, even though this method is
    // const.
    QWindow* top = const_cast<HexarCanvas*>(this);
    while (top->parent())
        top = top->parent();
    return top;
}

bool HexarCanvas::isTopWindowHidden() const
{
    const QWindow* top = topWindow();
    // When the canvas is its own top level, only isRenderable's own checks apply.
    return top != this && (!top->isExposed() || top->visibility() == QWindow::Minimized);
}

// Moves the event filter to the current top level, or removes it when the canvas is itself the top
// level; calling again with the same top level changes nothing.
void HexarCanvas::watchTopWindow()
{
    QWindow* top = topWindow();
    if (top == this)
        top = nullptr;
    if (top == m_watchedTopWindow)
        return;
    if (m_watchedTopWindow)
        m_watchedTopWindow->removeEventFilter(this);
    m_watchedTopWindow = top;
    if (top)
        top->installEventFilter(this);
}

bool HexarCanvas::eventFilter(QObject* watched, QEvent* event)
{
    // The top level's exposure is already updated when its expose event is filtered.
    if (watched == m_watchedTopWindow && !m_shuttingDown
        && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange))
        scheduleFrame();
    // The event is never swallowed: after a frame is scheduled it still passes to the base filter.
    return BaseCanvas::eventFilter(watched, event);
}

void HexarCanvas::requestFrame()
{
    // Does nothing until initCanvas has created a valid viewer.
    if (!m_viewer || !m_viewer->isValid())
        return;
    if (isRenderable())
        requestUpdate();
    else
        startStreamingTurns(); // no frame tells the engine's scheduler what the stages now see: a turn does
}

bool HexarCanvas::beginShutdown()
{
    // Returns true only on the first call, so the pending frame is dropped and the capture failed
    // once.
    if (m_shuttingDown)
        return false;
    m_shuttingDown = true;
    dropPendingFrame();
    completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus::Failed, QImage());
    return true;
}

void HexarCanvas::dropPendingFrame()
{
    // The end does not wait for the rest of a heavy frame: the GL finishes only what it has.
    m_presentPoll.stop();
    if (m_viewer)
        m_viewer->dropPendingFrame();
}

void HexarCanvas::setFrameEventProbeForTesting(std::function<void(const CanvasInputEvent&)> probe)
{
    m_frameEventProbe = std::move(probe);
}

void HexarCanvas::setRenderingModeSetterForTesting(RenderingModeSetter setter)
{
    m_renderingModeSetter = std::move(setter);
}

void HexarCanvas::setActiveManipulatorForTesting(std::shared_ptr<CameraManipulator> manipulator)
{
    // The manipulator being replaced stops driving the camera before the new one is bound.
    if (m_activeManipulator)
        m_activeManipulator->drivesCamera = false;
    m_activeManipulator = std::move(manipulator);
    bindActiveManipulator();
    // The new manipulator gets the bounds of the scene now on the stage.
    if (m_stage && m_activeManipulator)
        if (const auto scene = m_stage->getScene())
            m_activeManipulator->sceneBounds = scene->getBoundingBox();
    requestFrame();
}

void HexarCanvas::dispatchInputEvent(const CanvasInputEvent& event)
{
    // The test probe sees every event first, Resize and Frame included; whatever the manipulator
    // returns is ignored.
    if (m_frameEventProbe)
        m_frameEventProbe(event);
    if (m_activeManipulator)
        (void)m_activeManipulator->processInputEvent(event);
}

// Only the active manipulator drives the camera; it is the one installed on the stage.
void HexarCanvas::bindActiveManipulator()
{
    // Checking both owned manipulators means one that is not active is cleared, even when the
    // active one is neither of them.
    for (CameraManipulator* m : {static_cast<CameraManipulator*>(m_orbitManipulator.get()),
                                 static_cast<CameraManipulator*>(m_flyManipulator.get())})
        if (m)
            m->drivesCamera = m == m_activeManipulator.get();
    if (!m_activeManipulator)
        return;
    m_activeManipulator->drivesCamera = true;
    // Without a stage, installation waits for initCanvas, which calls this again.
    if (m_stage)
        m_stage->setManipulator(m_activeManipulator);
}

// Hands the presenter what the active manipulator queued since the last frame (the queue is
// emptied even when nothing draws it); without a manipulator every icon goes.
void HexarCanvas::syncNavigationFeedback()
{
    NavigationFeedbackPresenter& presenter = *m_navigationFeedbackPresenter;
    // Without a usable render context, queued events are discarded rather than kept, so their
    // icons never appear later.
    const bool usable = presenter.hasUsableRenderContext();
    if (m_activeManipulator) {
        std::vector<NavigationFeedbackEvent>& events = m_activeManipulator->feedbackEvents;
        if (usable) {
            for (const NavigationFeedbackEvent& event : events)
                presenter.handleEvent(event);
        }
        events.clear(); // keeps its capacity for the next frames
    } else if (usable) {
        presenter.resetItems();
    }
    if (usable)
        presenter.update();
}

double HexarCanvas::currentDevicePixelRatio() const
{
    qreal ratio = devicePixelRatio();
    // A NaN ratio fails ratio > 0.0, so it falls through to the screen's ratio and then to 1.0, as
    // a zero ratio does.
    if (!(ratio > 0.0) && screen())
        ratio = screen()->devicePixelRatio();
    return ratio > 0.0 ? double(ratio) : 1.0;
}

void HexarCanvas::updateFeedbackIconScale(bool requestFrameAfter)
{
    double ratio = currentDevicePixelRatio();
    if (!std::isfinite(ratio) || ratio <= 0.0)
        ratio = 1.0;
    // 1.0 is added to both sides because qFuzzyCompare cannot compare against zero; a ratio moving
    // from 1.0 to 1.0000000001 counts as unchanged.
    const bool changed = !qFuzzyCompare(m_navigationFeedbackPresenter->devicePixelRatio() + 1.0, ratio + 1.0);
    if (changed)
        m_navigationFeedbackPresenter->setDevicePixelRatio(ratio);
    if (requestFrameAfter || changed)
        requestFrame();
}

// ------------------------------------------------------------------------------------------------------------
// Render context and frame loop

void HexarCanvas::initCanvas()
{
    const QSize size = pixelSize();
    // m_viewer stays null here, so onShowEvent tries again on the next show.
    if (!usable(size))
        return;
    const auto w = std::uint32_t(size.width());
    const auto h = std::uint32_t(size.height());
    RenderViewerConfig config;
    config.nativeWindow = NativeWindowHandle(winId());
    config.width = w;
    config.height = h;
    m_viewer = std::make_shared<Viewer>(freshId(), config, false);
    (void)m_viewer->resize(w, h);
    m_scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    PerspectiveProjectionParam projection;
    projection.fovY = 60.0;
    // The aspect ratio is computed in float: 1920 x 1080 gives about 1.7778.
    projection.aspect = double(float(w) / float(h));
    projection.zNear = double(0.05f);
    projection.zFar = 1e8;
    m_camera = std::make_shared<Camera>(m_scene->getId(), freshId(), projection);
    m_stage = std::make_shared<Stage>(m_camera, m_scene);
    // A manipulator set earlier, such as by the test setter, is kept; otherwise the manipulator
    // mode picks fly or orbit.
    if (!m_activeManipulator) {
        if (m_manipulatorMode == ViewerCanvasManipulatorMode::Fly)
            m_activeManipulator = m_flyManipulator;
        else
            m_activeManipulator = m_orbitManipulator;
    }
    bindActiveManipulator();
    if (m_activeManipulator)
        m_activeManipulator->sceneBounds = m_scene->getBoundingBox();
    (void)m_viewer->addStage(m_stage);
    m_stage->setPosition(0, 0);
    m_stage->setSize(w, h);
    applyCanvasBackground();
    // The manipulation visuals get the render context only when the coordinator has a visual
    // registry.
    if (m_manipulationCoordinator && m_manipulationCoordinator->visualRegistry()) {
        (void)m_manipulationCoordinator->initializeRenderContext(m_viewer, m_scene, m_stage);
        updateManipulationPixelRatio(false);
    }
    (void)m_navigationFeedbackPresenter->initializeRenderContext(m_viewer, m_scene);
    updateFeedbackIconScale(false);
    // The projector reads m_activeManipulator on each call, so it follows later swaps and projects
    // nothing while none is active.
    m_navigationFeedbackPresenter->setScreenProjector(
        [this](const mervik::geometry::Point3d& world, mervik::geometry::Point2d& screen) {
            return m_activeManipulator && m_activeManipulator->worldToScreen(world, screen.x, screen.y);
        });
    (void)applyRenderControlSettings(m_renderControlSettings);
    // The frame timer starts valid, so the first frame's Frame event measures from here.
    m_frameTimer.start();
    m_frameCount = 0;
    m_frameRateTimer.start();
    // Told on an executor's thread; the turns run here. Results queued before the listener existed
    // are looked for once.
    m_lodResultsListener = addLodResultsListener(
        [this] { QMetaObject::invokeMethod(this, &HexarCanvas::startStreamingTurns, Qt::QueuedConnection); });
    startStreamingTurns();
}

void HexarCanvas::startStreamingTurns()
{
    // An active timer is left alone, so a second call does not restart its interval.
    if (m_viewer && !m_shuttingDown && !m_streamingTimer.isActive())
        m_streamingTimer.start();
}

void HexarCanvas::onStreamingTurn()
{
    // The timer stops itself once the viewer is gone or shutdown has begun.
    if (!m_viewer || m_shuttingDown) {
        m_streamingTimer.stop();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    // Without frames the engine's scheduler learns here what the stages see.
    const bool drawing = isRenderable();
    // Results are applied with a 4 ms budget, and the return value says whether more remain; the
    // second argument is true only when no frame is drawn.
    const bool more = m_viewer->applyStreamingResults(kStreamingTurnMs, !drawing);
    // A hidden window presents no frames, so the turn checks the open presentation frame itself.
    if (!drawing)
        checkOpenPresentationFramePresented();
    // The share adds up across turns and is reset to zero each time requestNextFrame defers a
    // frame.
    m_streamingShareMs += double(turn.nsecsElapsed()) / 1e6;
    if (!more)
        m_streamingTimer.stop();
    const double share = std::clamp(m_lastFrameMs, kStreamingShareMinMs, kStreamingShareMaxMs);
    // With a last frame of 20 ms and turns of about 4 ms, the deferred frame is requested after
    // the fifth turn, or sooner once results run out.
    if (m_frameDeferred && (!more || m_streamingShareMs >= share)) {
        m_frameDeferred = false;
        requestFrame();
    }
}

void HexarCanvas::requestNextFrame()
{
    // While turns run, the next frame is left to onStreamingTurn instead of being requested now.
    if (m_streamingTimer.isActive()) {
        m_frameDeferred = true;
        m_streamingShareMs = 0;
        return;
    }
    requestFrame();
}

void HexarCanvas::scheduleFrame()
{
    watchTopWindow(); // a container reparents the canvas's window, which is then shown or exposed again
    // Set once any schedule sees the top level not hidden.
    if (!isTopWindowHidden())
        m_topWindowShown = true;
    if (isRenderable()) {
        requestFrame();
    } else {
        pauseFrameRate();
        checkOpenPresentationFramePresented();
        failStableFrameCaptureWhileHidden();
    }
}

void HexarCanvas::onExposeEvent(QExposeEvent*)
{
    scheduleFrame();
}

void HexarCanvas::onShowEvent(QShowEvent* event)
{
    if (m_dpiCoordinator) {
        m_dpiCoordinator->setTargetWindow(this);
        m_dpiCoordinator->notifyWindowEvent(event);
    }
    // The viewer is built on the first show, since it needs the native handle from winId().
    if (!m_viewer)
        initCanvas();
    scheduleFrame();
}

void HexarCanvas::onResizeEvent(QResizeEvent*)
{
    const QSize size = pixelSize();
    // Resizes before the viewer exists, or to a zero side, are ignored.
    if (!m_viewer || !usable(size))
        return;
    (void)m_viewer->resize(std::uint32_t(size.width()), std::uint32_t(size.height()));
    if (m_stage)
        m_stage->setSize(std::uint32_t(size.width()), std::uint32_t(size.height()));
    // Keeps the stored field of view and updates only the aspect ratio and culling scale.
    reapplyCameraProjection();
    CanvasInputEvent resize;
    resize.kind = CanvasInputEvent::Resize;
    resize.width = size.width();
    resize.height = size.height();
    // The manipulator learns the new pixel size through a Resize event.
    dispatchInputEvent(resize);
    updateFeedbackIconScale(false);
    updateManipulationPixelRatio(false);
}

bool HexarCanvas::onEvent(QEvent* event)
{
    if (m_dpiCoordinator)
        m_dpiCoordinator->notifyWindowEvent(event);
    switch (event->type()) {
    // Losing focus or activation cancels the manipulation session, releases the mouse grab and
    // tells the manipulator; returning false lets the base class handle the event too.
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        if (m_manipulationCoordinator) {
            m_manipulationCoordinator->cancelSession();
            requestFrameForManipulation();
        }
        releaseMouseGrab();
        if (m_activeManipulator)
            m_activeManipulator->handleFocusLost();
        return false;
    case QEvent::Hide:
    case QEvent::Close:
        // Hiding or closing cancels interaction and pauses the rate display, so a stale rate is
        // not shown.
        cancelActiveInteraction();
        pauseFrameRate();
        return false;
    case QEvent::UngrabMouse:
        // Only a grab taken for manipulation cancels interaction when the mouse is ungrabbed.
        if (m_manipulationMouseGrab)
            cancelActiveInteraction();
        return false;
    case QEvent::UpdateRequest:
        if (m_presentPoll.isActive() || m_shuttingDown) {
            // The frame the GL still draws asks for the next one once shown; the end draws none.
        } else if (isRenderable()) {
            QElapsedTimer frame;
            frame.start();
            renderFrame();
            // This duration sets the streaming share for the next deferred frame.
            m_lastFrameMs = double(frame.nsecsElapsed()) / 1e6;
            // When renderFrame has started the present poll, onPresentPoll asks for the next frame
            // once this one is shown.
            if (!m_presentPoll.isActive())
                requestNextFrame();
        } else {
            pauseFrameRate();
        }
        // Update requests are always consumed, even when nothing is drawn.
        return true;
    default:
        return false;
    }
}

void HexarCanvas::renderFrame()
{
    if (!isRenderable()) {
        pauseFrameRate();
        return;
    }
    if (!m_viewer || !m_viewer->isValid()) {
        // With no valid viewer, the rate counters reset, a rate already reported is withdrawn with
        // -1, and the frame timer is invalidated, so the next valid frame restarts timing without
        // a Frame event.
        m_frameCount = 0;
        m_frameRateTimer.start();
        if (m_frameRateReported) {
            m_frameRateReported = false;
            emit frameRateChanged(-1.0);
        }
        m_frameTimer.invalidate();
        return;
    }
    if (m_frameTimer.isValid()) {
        CanvasInputEvent frame;
        frame.kind = CanvasInputEvent::Frame;
        // frameSeconds is the time since the previous frame: a restart after 16 ms gives 0.016.
        frame.frameSeconds = double(m_frameTimer.restart()) / 1000.0;
        dispatchInputEvent(frame);
    } else {
        m_frameTimer.start();
    }
    syncNavigationFeedback();
    if (m_manipulationCoordinator) {
        m_manipulationCoordinator->synchronizeVisuals();
        // A grab taken for a session that has ended is released here.
        if (m_manipulationMouseGrab && !m_manipulationCoordinator->hasActiveSession())
            releaseMouseGrab();
        (void)m_manipulationCoordinator->takeRenderUpdateRequested(); // this frame draws it
    }
    // While a capture holds its grey, every other frame is drawn over it for the capture's read-back only
    // (never for the window, which keeps showing the frames drawn for it meanwhile), until the shot is taken.
    // Such a frame draws the models' layers only: the overlays (navigation icons, section plane, handles) stay out.
    const bool forCapture = m_backgroundHeldForCapture && !m_lastFrameForCapture && !m_stableFrameCapture.inFlight;
    showCaptureBackground(forCapture);
    m_lastFrameForCapture = forCapture;
    // A capture frame is not shown in the window and draws only the content layers.
    m_viewer->setFramesShown(!forCapture);
    m_viewer->setDrawnLayers(forCapture ? kContentLayers : kAllLayers);
    // A frame for the window may be taken at a capture's deadline, unless it shows an overlay.
    m_renderedFrameShowsOverlays = !forCapture && hasPendingStableFrameCapture() && sceneShowsOverlays();
    m_viewer->render();
    // A frame the GL has not finished is polled for; otherwise it counts as presented at once.
    if (m_viewer->isFramePending())
        m_presentPoll.start();
    else
        framePresented();
}

void HexarCanvas::onPresentPoll()
{
    if (m_shuttingDown) {
        m_presentPoll.stop();
        return;
    }
    // Keeps polling while the frame is still pending.
    if (m_viewer && m_viewer->isFramePending())
        return;
    m_presentPoll.stop();
    if (!m_viewer)
        return;
    // A frame the engine dropped (the size, a stage or the scene changed before it was finished) never
    // showed: the next one is drawn as things are now.
    if (!m_viewer->isFrameDropped())
        framePresented();
    // The next frame is requested whether or not this one was shown.
    requestNextFrame();
}

void HexarCanvas::framePresented()
{
    // The overlay flag of the frame just rendered becomes the flag of the frame now on screen.
    m_lastFrameShowsOverlays = m_renderedFrameShowsOverlays;
    // Capture frames are never shown, so they do not count as presented for the open presentation
    // frame.
    if (!m_lastFrameForCapture)
        checkOpenPresentationFramePresented();
    advanceStableFrameCapture();

    if (!m_frameRateTimer.isValid()) {
        m_frameCount = 0;
        m_frameRateTimer.start();
    }
    ++m_frameCount;
    const qint64 elapsed = m_frameRateTimer.elapsed();
    // The rate is reported about once a second: 75 frames over 1250 ms give 60.
    if (elapsed >= 1000) {
        const double rate = double(m_frameCount) * 1000.0 / double(elapsed);
        m_frameCount = 0;
        m_frameRateTimer.start();
        m_frameRateReported = true;
        emit frameRateChanged(rate);
    }
}

void HexarCanvas::pauseFrameRate()
{
    // -1.0 means there is no current rate; it is sent once per pause, because m_frameRateReported
    // is cleared.
    m_frameCount = 0;
    m_frameRateTimer.start();
    if (m_frameRateReported) {
        m_frameRateReported = false;
        emit frameRateChanged(-1.0);
    }
    m_frameTimer.invalidate();
}

void HexarCanvas::reapplyCameraProjection()
{
    // Orthographic cameras are left unchanged; a perspective camera gets the stored field of view
    // and culling scale, and the window's aspect when the size is usable.
    if (!m_camera || !m_camera->isValid() || m_camera->isOrthographic())
        return;
    PerspectiveProjectionParam projection = m_camera->getPerspectiveProjectionParam();
    projection.fovY = m_renderControlSettings.fieldOfView;
    const QSize size = pixelSize();
    if (usable(size))
        projection.aspect = double(size.width()) / double(size.height());
    (void)m_camera->setPerspectiveProjectionParam(projection);
    (void)m_camera->setCullingFovScale(m_renderControlSettings.cullingFovScale);
}

bool HexarCanvas::sceneShowsOverlays() const
{
    const auto root = m_scene ? std::dynamic_pointer_cast<SceneNode>(m_scene->getRoot()) : nullptr;
    if (!root)
        return false;
    // Each node with the layer it draws on: its own mask, or its parent's when that is 0 (layer 1 at the top).
    std::vector<std::pair<std::shared_ptr<Node>, std::uint16_t>> pending{{root, 1}};
    // A depth-first walk with an explicit stack; a hidden node's children are never pushed, so its
    // whole subtree is skipped.
    while (!pending.empty()) {
        const auto [node, inherited] = pending.back();
        pending.pop_back();
        const auto sceneNode = std::dynamic_pointer_cast<SceneNode>(node);
        if (!sceneNode || !sceneNode->isVisible())
            continue;
        // A child with mask 0 under a parent with mask 4 draws on layer 4.
        const std::uint16_t layer = sceneNode->getLayerMask() ? sceneNode->getLayerMask() : inherited;
        // A model on no content layer counts as an overlay, and the first one found ends the walk.
        if (!(layer & kContentLayers) && sceneNode->isDataExist(SceneDataType::Model))
            return true;
        for (auto& child : sceneNode->getAllChildren())
            pending.emplace_back(std::move(child), layer);
    }
    return false;
}

QImage HexarCanvas::grabFrame() const
{
    const QSize size = pixelSize();
    if (!m_viewer || !usable(size))
        return {};
    // The image has the window's pixel size, and its row stride goes to readFrame; any failure
    // gives a null image.
    QImage image = frameSizedImage(size, QImage::Format_RGBA8888);
    if (image.isNull() || !m_viewer->readFrame(image.bits(), std::uint32_t(size.width()), std::uint32_t(size.height()),
                             std::uint32_t(image.bytesPerLine())))
        return {};
    return image;
}

QImage HexarCanvas::grabDisplayFrame() const
{
    // A frame the GL still draws would be waited for: the caller keeps the one it has.
    if (m_presentPoll.isActive() || m_lastFrameForCapture)
        return {};
    return grabFrame();
}

// ------------------------------------------------------------------------------------------------------------
// Background

void HexarCanvas::setCanvasBackground(const CanvasRenderBackground& background)
{
    m_backgroundSettings = background;
    // Over the capture's grey the window's background is put back before the window's next frame.
    if (m_captureBackgroundOnScene)
        m_backgroundChangedDuringCapture = true;
    else
        applyCanvasBackground();
}

void HexarCanvas::applyPanoramaFallback()
{
    m_panoramaTexture.reset();
    m_scene->clearEquirectangularBackground();
    const double c = CanvasRenderBackground::kDefaultChannel;
    m_scene->setBackground(mervik::geometry::Vector3d(c, c, c), 1.0f);
}

void HexarCanvas::applyCanvasBackground()
{
    if (!m_scene)
        return;
    // Kind 0 gives a solid colour and kind 1 a panorama read from panoramaPath; any other kind, or
    // a panorama that fails, takes the fallback.
    if (m_backgroundSettings.kind == 0) {
        m_panoramaTexture.reset();
        applySolidBackground(m_backgroundSettings.red, m_backgroundSettings.green, m_backgroundSettings.blue);
    } else if (m_backgroundSettings.kind != 1 || !applyPanoramaBackground(m_backgroundSettings.panoramaPath)) {
        applyPanoramaFallback();
    }
    requestFrame();
}

void HexarCanvas::applySolidBackground(double red, double green, double blue)
{
    if (!m_scene)
        return;
    // The panorama is cleared first, otherwise it would stay on the scene together with the solid
    // colour.
    m_scene->clearEquirectangularBackground();
    m_scene->setBackground(mervik::geometry::Vector3d(clampChannel(red), clampChannel(green), clampChannel(blue)), 1.0f);
}

bool HexarCanvas::applyPanoramaBackground(const std::string& path)
{
    if (!m_scene)
        return false;
    ImageLoadError error = ImageLoadNoError;
    const ImageRgba8888Buffer image =
        PixKit::readImageAsRgba8888(QFile::decodeName(QByteArray(path.data(), int(path.size()))), &error);
    // Empty pixel data or a zero side counts as a failed decode, and the logged error code says
    // why.
    if (image.data.isEmpty() || image.size.width() < 1 || image.size.height() < 1) {
        qWarning().noquote() << "[HexarCanvas] Failed to decode panorama background image:" << int(error);
        return false;
    }
    TextureConfig config;
    config.samplerFlag0 = 0;
    config.samplerFlag1 = 1;
    std::shared_ptr<Texture> texture =
        Texture::fromRawPixels(reinterpret_cast<const unsigned char*>(image.data.constData()),
                               std::uint64_t(image.data.size()), unsigned(image.size.width()),
                               unsigned(image.size.height()), 0, config);
    if (!texture || !texture->isValid()) {
        qWarning().noquote() << "[HexarCanvas] Failed to create panorama texture from raw pixels.";
        return false;
    }
    EquirectangularBackgroundConfig panorama;
    panorama.texture = texture;
    const ResultCode result = m_scene->setEquirectangularBackground(panorama);
    if (result != ResultCode::Success) {
        qWarning().noquote() << "[HexarCanvas] Failed to apply panorama background:" << int(result);
        return false;
    }
    // The texture is kept only after the scene has accepted it.
    m_panoramaTexture = texture;
    return true;
}

void HexarCanvas::applyStableFrameCaptureBackground()
{
    // Only marks the grey as held and asks for a frame; renderFrame puts the grey on the scene for
    // capture frames.
    if (!m_scene || m_backgroundHeldForCapture)
        return;
    m_backgroundHeldForCapture = true;
    requestFrame();
}

void HexarCanvas::showCaptureBackground(bool grey)
{
    // Each switch happens once: asking again for the state already on the scene does nothing.
    if (!m_scene || grey == m_captureBackgroundOnScene)
        return;
    m_captureBackgroundOnScene = grey;
    if (grey) {
        // Switching to grey saves the window's settings and panorama texture so they can be put
        // back without reloading the file.
        m_savedBackgroundSettings = m_backgroundSettings;
        m_savedPanoramaTexture = m_panoramaTexture;
        m_backgroundChangedDuringCapture = false;
        m_panoramaTexture.reset();
        m_scene->clearEquirectangularBackground();
        const double c = 26.0 / 255.0;
        m_scene->setBackground(mervik::geometry::Vector3d(c, c, c), 1.0f);
        return;
    }
    const bool changed = m_backgroundChangedDuringCapture;
    m_backgroundChangedDuringCapture = false;
    // Settings changed during the capture are applied fresh; otherwise the saved background comes
    // back.
    if (changed) {
        m_savedPanoramaTexture.reset();
        applyCanvasBackground();
    } else {
        restoreStableFrameCaptureSavedBackground();
        m_savedPanoramaTexture.reset();
    }
}

void HexarCanvas::restoreStableFrameCaptureSavedBackground()
{
    if (!m_scene)
        return;
    // The saved texture is reused instead of decoding the file again; when it is missing or the
    // scene refuses it, the background is rebuilt from the current settings.
    if (m_savedBackgroundSettings.kind == 1 && m_savedPanoramaTexture && m_savedPanoramaTexture->isValid()) {
        EquirectangularBackgroundConfig panorama;
        panorama.texture = m_savedPanoramaTexture;
        const ResultCode result = m_scene->setEquirectangularBackground(panorama);
        if (result == ResultCode::Success) {
            m_panoramaTexture = m_savedPanoramaTexture;
            requestFrame();
            return;
        }
        qWarning().noquote() << "[HexarCanvas] Failed to restore captured panorama background:" << int(result);
    }
    applyCanvasBackground();
}

// ------------------------------------------------------------------------------------------------------------
// Render settings

ResultCode HexarCanvas::setRenderingMode(RenderingMode mode)
{
    // A test setter, when present, takes the place of the viewer call.
    if (m_renderingModeSetter)
        return m_renderingModeSetter(mode);
    return m_viewer->setPreferredRenderingMode(mode);
}

RenderControlDomainApplyResult HexarCanvas::applyRenderControlSettings(const RenderControlCanvasSettings& settings)
{
    RenderControlDomainApplyResult answer;
    const RenderControlCanvasSettings previous = m_renderControlSettings;
    if (!m_viewer || !m_viewer->isValid()) {
        // Kept for initCanvas, which applies them once the render context exists.
        if (!m_viewer)
            m_renderControlSettings = settings;
        // An existing but invalid viewer leaves the stored settings unchanged.
        answer.message = "viewer is unavailable";
        return answer;
    }
    if (!m_camera || !m_camera->isValid() || m_camera->isOrthographic()) {
        answer.message = "perspective camera is unavailable";
        return answer;
    }
    m_renderControlSettings = settings;
    PerspectiveProjectionParam projection = m_camera->getPerspectiveProjectionParam();
    projection.fovY = settings.fieldOfView;
    const bool projected = m_camera->setPerspectiveProjectionParam(projection);
    // The culling scale is tried only after the projection has been accepted.
    const bool culled = projected && m_camera->setCullingFovScale(settings.cullingFovScale);
    if (!projected || !culled) {
        // Either rejection restores the previous settings and reapplies them to the camera.
        m_renderControlSettings = previous;
        reapplyCameraProjection();
        answer.message = "camera rejected render control settings";
        return answer;
    }
    RenderingMode mode = RenderingMode::Default;
    // A driver mode with no matching rendering mode skips this step, and the apply still succeeds.
    if (renderingModeFor(settings.renderingMode, &mode) && setRenderingMode(mode) != ResultCode::Success) {
        m_renderControlSettings = previous;
        reapplyCameraProjection();
        // The previous rendering mode is restored only when it too maps to one, and its result is
        // ignored.
        RenderingMode previousMode = RenderingMode::Default;
        if (renderingModeFor(previous.renderingMode, &previousMode))
            (void)setRenderingMode(previousMode);
        answer.message = "viewer rejected render control settings";
        return answer;
    }
    requestFrame();
    answer.applied = true;
    return answer;
}

#include "ScenePaneCanvas/moc_HexarCanvas.cpp"

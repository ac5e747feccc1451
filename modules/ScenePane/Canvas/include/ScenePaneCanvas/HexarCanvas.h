#pragma once

#include "ScenePaneCanvas/BaseCanvas.h"
#include "ScenePaneCanvas/CanvasClock.h"
#include "ScenePaneCanvas/CanvasInputEvent.h"
#include "ScenePaneCanvas/CanvasRenderBackground.h"

#include <SceneBridge/Records.h>
#include <SceneBridge/Types.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonRenderControlRecords.h>
#include <ScenePaneNavigation/CameraView.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace mervik::SceneBridge {
class Camera;
class Scene;
class Stage;
class Texture;
class Viewer;
} // namespace mervik::SceneBridge

class AnchorOrbitManipulator;
class CameraManipulator;
class CanvasManipulationCoordinator;
class FlyManipulator;
struct CameraView;
class NavigationFeedbackPresenter;
class ZornaWindowDpiCoordinator;

// The native render window of the 3D canvas. The first show with a usable size builds the render
// context (viewer on this window, 3D scene, perspective camera, stage); from then on every update
// request draws one frame and asks for the next while the window can be seen. LOD results that wait
// are applied a few milliseconds per turn of the event loop, drawn or not (a hidden window goes on
// loading); while they wait, the next frame comes once they have had as much time as the last frame
// took. GUI thread only.
// One manipulator's navigation state, saved while an open presentation is pending.
struct ManipulatorViewState
{
    CameraView view{{0, 0, 10}, {0, 0, 0}, {0, 1, 0}};
    CameraView homeView{{0, 0, 10}, {0, 0, 0}, {0, 1, 0}};
    mervik::SceneBridge::BoundingBox3D sceneBounds;
    bool defaultViewFromBounds = true;
};

struct OpenPresentationSavedState
{
    ViewerCanvasManipulatorMode manipulatorMode = ViewerCanvasManipulatorMode::Orbit;
    ManipulatorViewState orbitState;
    ManipulatorViewState flyState;
};

struct PendingOpenPresentation
{
    QString requestId;
    quint64 sceneNodeId = 0;
    quint64 frameIndex = 0;
    bool framePresented = false;
};

// The pending thumbnail capture. Times are CanvasClock milliseconds: the deadline starts 5000 ms after
// acceptance and stretches while frames come slowly, so that a budget of frames fits before it.
struct StableFrameCaptureState
{
    QString requestId;
    quint64 sceneNodeId = 0;
    quint64 requestFrameIndex = 0;
    quint64 contentVisibleFrameIndex = 0;
    qint64 acceptedAtMs = 0;
    qint64 deadlineMs = 0;
    qint64 lastFrameAtMs = 0;   // when the last frame (or the acceptance) ended
    qint64 longestFrameMs = 0;  // longest time between two of them
    bool contentVisible = false;
    bool inFlight = false;
};

class HexarCanvas : public BaseCanvas
{
    Q_OBJECT
public:
    using RenderingModeSetter = std::function<mervik::SceneBridge::ResultCode(mervik::SceneBridge::RenderingMode)>;

    HexarCanvas();
    ~HexarCanvas() override;

    std::shared_ptr<mervik::SceneBridge::Viewer> viewer() const { return m_viewer; }
    std::shared_ptr<mervik::SceneBridge::Scene> scene() const { return m_scene; }
    std::shared_ptr<mervik::SceneBridge::Camera> camera() const { return m_camera; }
    std::shared_ptr<mervik::SceneBridge::Stage> stage() const { return m_stage; }

    // Size in device pixels (size x devicePixelRatio); invalid when a side is below 1.
    QSize pixelSize() const;
    // Visible, exposed and not minimised, and so is the top-level window it sits in: an embedded canvas
    // counts as exposed while its own window is mapped, also when the desktop holds the top level unmapped.
    bool isRenderable() const;
    // Embedded in a top-level window that is not exposed or is minimised (the desktop keeps it off the screen).
    bool isTopWindowHidden() const;
    // With a valid viewer: requestUpdate when renderable, otherwise a streaming turn that publishes the views.
    void requestFrame();

    ViewerCanvasManipulatorMode manipulatorMode() const { return m_manipulatorMode; }
    // Makes the mode's manipulator the active one (drives the camera, installed on the stage), without
    // transition or signal. False, changing nothing, without stage or manipulators or for another mode.
    bool setManipulatorMode(ViewerCanvasManipulatorMode mode);
    // The mode switch with camera hand-over: the target manipulator starts from the source's eye (fly
    // to orbit looks at the focus distance); a view it cannot keep falls back to its default view.
    // userRequested false from fly to orbit orbits around the former fly eye and locks it. Nothing when
    // `from` is not the current mode. Emits no mode signal: callers emit manipulatorModeChanged.
    void switchManipulatorMode(ViewerCanvasManipulatorMode from, ViewerCanvasManipulatorMode to, bool userRequested);
    // Ends drags, held keys and the mouse grab.
    void cancelActiveInteraction();
    // The key-press step of the input dispatch (also used by the input router).
    void handleKeyPress(const CanvasInputEvent& event, bool autoRepeat);
    // A key release routed from another widget: takes its modifiers, drops the key from the held keys and
    // hands the release to the active manipulator.
    void handleRoutedKeyRelease(const CanvasInputEvent& event);
    // The action of the fly key table's first binding of the key; false, `action` untouched, when unbound.
    bool findFlyKeyAction(int key, int& action) const;
    // Both manipulators exist from construction on and are owned by the canvas.
    std::shared_ptr<AnchorOrbitManipulator> orbitManipulator() const { return m_orbitManipulator; }
    std::shared_ptr<FlyManipulator> flyManipulator() const { return m_flyManipulator; }

    bool isShuttingDown() const { return m_shuttingDown; }
    // Marks the canvas as shutting down (once); answers whether this call set the flag.
    bool beginShutdown();

    // Background.
    void setCanvasBackground(const CanvasRenderBackground& background);
    CanvasRenderBackground canvasBackground() const { return m_backgroundSettings; }
    void applyCanvasBackground();
    void applySolidBackground(double red, double green, double blue);
    bool applyPanoramaBackground(const std::string& path);
    void applyStableFrameCaptureBackground();
    void restoreStableFrameCaptureSavedBackground();
    bool hasPanoramaTexture() const { return bool(m_panoramaTexture); }

    // Render settings: applied to camera and viewer with roll-back on refusal. Settings given before
    // the render context exists are kept and applied when it is built.
    RenderControlDomainApplyResult applyRenderControlSettings(const RenderControlCanvasSettings& settings);
    RenderControlCanvasSettings renderControlSettings() const { return m_renderControlSettings; }

    // Reads the last drawn frame (RGBA8888, device pixels); null without one.
    QImage grabFrame() const;
    // The last drawn frame as the user is meant to see it, for layers drawn over the window (a dialog's
    // mask); null without one, while it is still drawn and when it was drawn for a thumbnail capture.
    Q_INVOKABLE QImage grabDisplayFrame() const;

    // The on-canvas navigation feedback icons; owned by the canvas, never null.
    NavigationFeedbackPresenter* navigationFeedbackPresenter() const { return m_navigationFeedbackPresenter.get(); }
    // The manipulator that receives input and frame events and drives the camera; may be null.
    std::shared_ptr<CameraManipulator> activeManipulator() const { return m_activeManipulator; }

    // Open presentation of a candidate model: frames its bounds or spawn point after saving both
    // manipulators' state; finalize keeps the view, rollback restores it. One pending at a time.
    bool presentOpenCandidate(const ViewerCanvasOpenPresentationRequest& request);
    bool finalizeOpenPresentation(const QString& requestId);
    bool rollbackOpenPresentation(const QString& requestId);
    bool applySpawnPointHome(const QString& requestId, const TarsilonDataSpawnPoint& spawnPoint);
    bool hasPendingOpenPresentation() const { return bool(m_openPresentationSavedState); }

    // Stable frame capture for thumbnails: waits until the node covers part of the view, draws a
    // grey background, reads a later frame back and completes exactly once. The deadline is 5000 ms,
    // stretched while frames come slowly so that kStableFrameCaptureFrameBudget frames fit (at most
    // kStableFrameCaptureLimitMs); when it passes, the last complete frame is taken if the node is ready,
    // a frame was drawn since the request and it shows more than one flat colour, else the capture fails.
    // A frame over the grey background whose middle is one flat colour (the node's data not drawn yet)
    // is never taken: the capture waits for a later frame. The grey frames are drawn for the read-back
    // only, each between two frames for the window, which go on showing what the user does.
    bool requestStableFrameCapture(const ViewerCanvasStableFrameCaptureRequest& request);
    void completeStableFrameCapture(ViewerCanvasStableFrameCaptureStatus status, const QImage& image);
    bool isStableFrameCaptureContentReady() const;
    bool hasPendingStableFrameCapture() const { return !m_stableFrameCapture.requestId.isEmpty(); }
    static constexpr qint64 kStableFrameCaptureDeadlineMs = 5000;
    // The models' layers (0 to 12), which the capture probes and draws; the overlays (the navigation icons,
    // the section plane, manipulation handles) lie on layers 13 to 15.
    static constexpr std::uint16_t kContentLayers = 0x1FFF;
    static constexpr std::uint16_t kAllLayers = 0xFFFF;
    static constexpr quint64 kStableFrameCaptureFrameBudget = 6;
    static constexpr qint64 kStableFrameCaptureLimitMs = 120000;
    // The parent of the capture job thread.
    QObject* captureJobHost() const { return m_captureJobHost.get(); }

    // Test seams: where frame events go until manipulators handle them, and a replacement for the
    // viewer's rendering-mode call.
    void setFrameEventProbeForTesting(std::function<void(const CanvasInputEvent&)> probe);
    void setRenderingModeSetterForTesting(RenderingModeSetter setter);
    // Makes the manipulator the active one (drives the camera, is installed on the stage); null: none.
    void setActiveManipulatorForTesting(std::shared_ptr<CameraManipulator> manipulator);

    // Manipulation targets of other modules: the coordinator exists from construction to destruction
    // and sees mouse input before the camera manipulator.
    CanvasManipulationCoordinator* manipulationCoordinator() const { return m_manipulationCoordinator.get(); }
    // The window holds the mouse grab for a manipulation drag.
    bool manipulationMouseGrab() const { return m_manipulationMouseGrab; }
    // Drops that grab (the window's mouse grab goes off).
    void releaseManipulationMouseGrab() { releaseMouseGrab(); }

signals:
    void frameRateChanged(double frameRate);
    void manipulatorModeChanged(ViewerCanvasManipulatorMode mode);
    void openPresentationFramePresented(const ViewerCanvasOpenPresentationResult& result);
    void stableFrameCaptureCompleted(const ViewerCanvasStableFrameCaptureResult& result);

protected:
    void onExposeEvent(QExposeEvent* event) override;
    void onResizeEvent(QResizeEvent* event) override;
    void onShowEvent(QShowEvent* event) override;
    bool onEvent(QEvent* event) override;
    void onMouseMoveEvent(QMouseEvent* event) override;
    void onMousePressEvent(QMouseEvent* event) override;
    void onMouseReleaseEvent(QMouseEvent* event) override;
    void onMouseDoubleClickEvent(QMouseEvent* event) override;
    void onWheelEvent(QWheelEvent* event) override;
    void onKeyPressEvent(QKeyEvent* event) override;
    void onKeyReleaseEvent(QKeyEvent* event) override;

private:
    void createManipulators();
    quint64 currentFrameIndex() const;
    void checkOpenPresentationFramePresented();
    void advanceStableFrameCapture();
    void beginStableFrameCapture();
    void stretchStableFrameCaptureDeadline(quint64 frameIndex);
    bool stableFrameCaptureExpired() const;
    void endStableFrameCaptureAtDeadline();
    void failStableFrameCaptureWhileHidden();
    bool isCanvasWindowShown() const;
    void onStableFrameCaptured(const QString& requestId, quint64 nodeId, const QImage& image, const QString& error);
    void onCaptureTimer();
    void handToActive(const CanvasInputEvent& event);
    CanvasInputEvent mouseInput(int kind, const QMouseEvent* event) const;
    bool computeModeSwitchView(ViewerCanvasManipulatorMode from, ViewerCanvasManipulatorMode to, bool pick,
                               CameraView& out) const;
    double estimateFocusDistance(bool pick, const mervik::geometry::Point3d& eye,
                                 const mervik::geometry::Vector3d& direction) const;
    void releaseMouseGrab();
    void initCanvas();
    void scheduleFrame();
    // The top-level window the canvas sits in (itself when it has no parent).
    QWindow* topWindow() const;
    // Follows the exposure of the top-level window the canvas is in (see isRenderable).
    void watchTopWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void renderFrame();
    // A visible node with model data draws on the overlay layers only.
    bool sceneShowsOverlays() const;
    // Puts the capture's grey (true) or the window's background (false) on the scene for the next frame.
    void showCaptureBackground(bool grey);
    // A rendered frame is in the window: the work that follows a frame (open presentation, captures,
    // frame rate).
    void framePresented();
    // While the engine still draws the last frame: once it is shown, that work and the next frame.
    void onPresentPoll();
    void dropPendingFrame();
    // After a drawn frame: the next one at once, or once waiting LOD results have had their share.
    void requestNextFrame();
    void startStreamingTurns();
    void onStreamingTurn();
    void pauseFrameRate();
    void reapplyCameraProjection();
    void applyPanoramaFallback();
    mervik::SceneBridge::ResultCode setRenderingMode(mervik::SceneBridge::RenderingMode mode);
    void dispatchInputEvent(const CanvasInputEvent& event);
    void bindActiveManipulator();
    void syncNavigationFeedback();
    double currentDevicePixelRatio() const;
    void updateFeedbackIconScale(bool requestFrame);
    // Manipulation coordinator hooks.
    bool routeToManipulationCoordinator(const CanvasInputEvent& event);
    void grabMouseForManipulation();
    void requestFrameForManipulation();
    void updateManipulationPixelRatio(bool requestFrame);

    std::shared_ptr<mervik::SceneBridge::Viewer> m_viewer;
    std::shared_ptr<mervik::SceneBridge::Scene> m_scene;
    std::shared_ptr<mervik::SceneBridge::Camera> m_camera;
    std::shared_ptr<mervik::SceneBridge::Stage> m_stage;
    std::shared_ptr<mervik::SceneBridge::Texture> m_panoramaTexture;
    std::shared_ptr<AnchorOrbitManipulator> m_orbitManipulator;
    std::shared_ptr<FlyManipulator> m_flyManipulator;
    std::shared_ptr<CameraManipulator> m_activeManipulator;
    std::unique_ptr<NavigationFeedbackPresenter> m_navigationFeedbackPresenter;
    ZornaWindowDpiCoordinator* m_dpiCoordinator = nullptr;
    std::set<int> m_pressedKeys;
    int m_keyboardModifiers = 0;
    bool m_manipulationMouseGrab = false;
    ViewerCanvasManipulatorMode m_manipulatorMode = ViewerCanvasManipulatorMode::Orbit;
    CanvasElapsedTimer m_frameTimer;
    CanvasElapsedTimer m_frameRateTimer;
    RenderControlCanvasSettings m_renderControlSettings;
    CanvasRenderBackground m_backgroundSettings;
    CanvasRenderBackground m_savedBackgroundSettings;
    std::shared_ptr<mervik::SceneBridge::Texture> m_savedPanoramaTexture;
    int m_frameCount = 0;
    bool m_shuttingDown = false;
    // A capture holds its grey background: frames for its read-back are drawn between the window's.
    bool m_backgroundHeldForCapture = false;
    bool m_captureBackgroundOnScene = false; // the scene holds the grey, the window's background is saved
    bool m_lastFrameForCapture = false;      // the last frame rendered was drawn for the capture's read-back
    bool m_renderedFrameShowsOverlays = false; // the last frame rendered, drawn for the window while a capture waits,
    bool m_lastFrameShowsOverlays = false;     // and the last one presented, show an overlay
    bool m_backgroundChangedDuringCapture = false;
    bool m_frameRateReported = false;
    std::function<void(const CanvasInputEvent&)> m_frameEventProbe;
    RenderingModeSetter m_renderingModeSetter;
    std::unique_ptr<OpenPresentationSavedState> m_openPresentationSavedState;
    PendingOpenPresentation m_pendingPresentation;
    StableFrameCaptureState m_stableFrameCapture;
    QTimer m_captureTimer;
    // Turns of LOD result application while results wait; started by the scene bridge's listener.
    QTimer m_streamingTimer;
    QPointer<QWindow> m_watchedTopWindow;
    bool m_topWindowShown = false; // its top-level window has been on the screen
    std::uint64_t m_lodResultsListener = 0;
    bool m_frameDeferred = false;  // a frame waits for the streaming turns' share
    double m_streamingShareMs = 0; // spent on streaming turns since the last frame
    double m_lastFrameMs = 0;
    // Polls a frame the engine left to the GL (a software rasterizer's heavy frame) until it is shown;
    // no frame is rendered meanwhile.
    QTimer m_presentPoll;
    std::unique_ptr<QObject> m_captureJobHost;
    std::weak_ptr<mervik::SceneBridge::Scene> m_capturedScene;
    QSize m_capturedPixelSize;
    std::unique_ptr<CanvasManipulationCoordinator> m_manipulationCoordinator;
};

Q_DECLARE_METATYPE(ViewerCanvasManipulatorMode)

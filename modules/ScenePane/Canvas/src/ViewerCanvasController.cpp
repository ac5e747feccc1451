/*
 * Bridges the application event bus and the canvas. Synchronous routes answer queries and pass
 * open-presentation, frame-capture, manipulation-target and render-settings requests to
 * HexarCanvas. Asynchronous GUI-thread routes switch the navigation mode and lock the observation
 * point. Canvas and orbit-manipulator signals are sent back out as bus events, so other modules
 * can follow the mode, frame rate and presentation progress without holding the canvas. Every
 * handler checks the canvas pointer first and, when it is absent, returns a neutral result: null,
 * false, 0 or a failure result. Background settings from the appearance manager go through
 * makeCanvasBackground and are applied again on each change.
 */
#include "ScenePaneCanvas/ViewerCanvasController.h"

#include "ScenePaneCanvas/HexarCanvas.h"

#include <AppearanceSettingsManager.h>
#include <ScenePane/CanvasManipulationTarget.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneInteraction/CanvasManipulationCoordinator.h>
#include <TarsilonCanvasOpenRecords.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QFile>
#include <QColor>

// Turns appearance settings into a render background. Panorama modes set kind 1 and a path. Solid
// colour keeps the default kind and fills only the RGB channels, as fractions from 0 to 1, so
// "#ff8000" gives red 1.0, green about 0.502 and blue 0.0.
CanvasRenderBackground makeCanvasBackground(const CanvasBackgroundSettings& settings)
{
    CanvasRenderBackground background;
    switch (settings.mode) {
    case DefaultSkyBox:
        background.kind = 1;
        background.panoramaPath = ViewerCanvasController::kDefaultSkyPanorama;
        break;
    case SolidColor: {
        // A colour name that fails to parse leaves the channels at their default values instead of
        // failing.
        const QColor color(settings.solidColorName);
        if (color.isValid()) {
            background.red = color.redF();
            background.green = color.greenF();
            background.blue = color.blueF();
        }
        break;
    }
    case CustomPanorama:
        background.kind = 1;
        // encodeName converts the path to the local 8-bit file-name encoding, so non-ASCII paths
        // reach the renderer in the form the file system uses.
        background.panoramaPath = QFile::encodeName(settings.selectedUserSkyboxImagePath).toStdString();
        break;
    default:
        // Any other mode is replaced by the manager's default settings, which are then converted
        // again.
        return makeCanvasBackground(AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings());
    }
    return background;
}

namespace {

// The first element of a list payload, else the payload itself.
QVariant payloadValue(const QVariant& payload)
{
    // For example, the list [x, y] gives x, and an empty list gives an invalid QVariant.
    return payload.type() == QVariant::List ? payload.toList().value(0) : payload;
}

// A NavMode value, an integer or a number in text; -1 when the payload carries none of these.
int navModeValue(const QVariant& value)
{
    // A payload stored as NavMode is unwrapped directly. Anything else must convert to an int, so
    // the text "2" gives 2 and "fly" gives -1.
    if (value.userType() == qMetaTypeId<NavMode>())
        return int(value.value<NavMode>());
    bool ok = false;
    const int mode = value.toInt(&ok);
    return ok ? mode : -1;
}

} // namespace

ViewerCanvasController::ViewerCanvasController(HexarCanvas* canvas_, QObject* parent)
    : QObject(parent), canvas(canvas_)
{
    // These types are registered before the routes are set up, so bus payloads of these types can
    // travel inside a QVariant, including across threads.
    qRegisterMetaType<RenderControlEffectiveSettings>("RenderControlEffectiveSettings");
    qRegisterMetaType<RenderControlCanvasSettings>("RenderControlCanvasSettings");
    qRegisterMetaType<RenderControlDomainApplyResult>("RenderControlDomainApplyResult");
    qRegisterMetaType<ViewerCanvasOpenPresentationRequest>("ViewerCanvasOpenPresentationRequest");
    qRegisterMetaType<ViewerCanvasOpenPresentationResult>("ViewerCanvasOpenPresentationResult");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureStatus>("ViewerCanvasStableFrameCaptureStatus");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureRequest>("ViewerCanvasStableFrameCaptureRequest");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureResult>("ViewerCanvasStableFrameCaptureResult");
    // The other payloads of the routes.
    qRegisterMetaType<NavMode>("NavMode");
    qRegisterMetaType<CanvasManipulationBinding>("CanvasManipulationBinding");
    qRegisterMetaType<std::shared_ptr<mervik::SceneBridge::Scene>>("std::shared_ptr<mervik::SceneBridge::Scene>");
    qRegisterMetaType<std::shared_ptr<mervik::SceneBridge::Viewer>>("std::shared_ptr<mervik::SceneBridge::Viewer>");
    qRegisterMetaType<ViewerCanvasManipulatorMode>("ViewerCanvasManipulatorMode");
    applyViewControlSettings();
    registerEventRoutes();
    // The appearance manager may be absent. In that case the canvas keeps its own background and
    // no change signal is connected.
    AppearanceSettingsManager* appearance = AppearanceSettingsManager::instance();
    if (appearance)
        applyCanvasBackgroundSettings(appearance->getCanvasBackgroundSettings());
    connectViewControlSettingsManager();
    connectCanvasSignals();
    connectViewChangeNotifications();
    if (appearance)
        connect(appearance, &AppearanceSettingsManager::canvasBackgroundSettingsChanged, this,
                &ViewerCanvasController::applyCanvasBackgroundSettings);
}

ViewerCanvasController::~ViewerCanvasController()
{
    // The id is read before resetZoomLimitReminder, so the notification that was shown is still
    // closed even if the reset clears the field. A value of -1 means no notification is open.
    const int reminder = zoomLimitNotificationId;
    resetZoomLimitReminder();
    if (reminder != -1)
        UxNotificationManager::getInstance()->closeNotification(reminder);
}

NavMode ViewerCanvasController::toNavMode(ViewerCanvasManipulatorMode mode)
{
    // Any mode other than Fly maps to Orbit.
    return mode == ViewerCanvasManipulatorMode::Fly ? NavMode::Fly : NavMode::Orbit;
}

void ViewerCanvasController::registerEventRoutes()
{
    using T = ZornaEventType;
    // Sync routes return the handler's value to the sender.
    ZornaEventManager::registerSyncEvent(T::GetCanvasViewer, this, &ViewerCanvasController::canvasViewer);
    ZornaEventManager::registerSyncEvent(T::GetCanvasScene, this, &ViewerCanvasController::canvasScene);
    ZornaEventManager::registerSyncEvent(T::IsObservationPointLocked, this,
                                         &ViewerCanvasController::isObservationPointLocked);
    ZornaEventManager::registerSyncEvent(T::PrepareOpenPresentation, this, &ViewerCanvasController::presentOpenCandidate);
    ZornaEventManager::registerSyncEvent(T::FinalizeOpenPresentation, this,
                                         &ViewerCanvasController::finalizeOpenPresentation);
    ZornaEventManager::registerSyncEvent(T::RollbackOpenPresentation, this,
                                         &ViewerCanvasController::rollbackOpenPresentation);
    ZornaEventManager::registerSyncEvent(T::RequestStableFrameCapture, this,
                                         &ViewerCanvasController::requestStableFrameCapture);
    ZornaEventManager::registerSyncEvent(T::RegisterCanvasManipulationTarget, this,
                                         &ViewerCanvasController::registerManipulationTarget);
    ZornaEventManager::registerSyncEvent(T::UnregisterCanvasManipulationTarget, this,
                                         &ViewerCanvasController::unregisterManipulationTarget);
    ZornaEventManager::registerSyncEvent(T::ApplyCanvasRenderSettings, this,
                                         &ViewerCanvasController::applyCanvasRenderSettings);
    ZornaEventManager::registerEvent(
        T::SetNavMode,
        [this](const QVariant& payload) {
            // An empty list payload is ignored entirely. A value that cannot be read still reaches
            // setNavMode as -1, which sends out the current mode again.
            if (payload.type() == QVariant::List && payload.toList().isEmpty())
                return;
            setNavMode(navModeValue(payloadValue(payload)));
        },
        this, EventThreadType::GuiThread);
    ZornaEventManager::registerEvent(T::SetObservationPointLocked, this,
                                     &ViewerCanvasController::setObservationPointLocked);
    ZornaEventManager::registerEvent(T::OrbitAroundCurrentPosition, this,
                                     &ViewerCanvasController::orbitAroundCurrentPosition);
}

void ViewerCanvasController::connectCanvasSignals()
{
    if (!canvas)
        return;
    // Each canvas signal is sent again as a bus event. The lambdas capture nothing and rely only
    // on the static event manager.
    connect(canvas, &HexarCanvas::manipulatorModeChanged, this, [](ViewerCanvasManipulatorMode mode) {
        ZornaEventManager::sendEvent(ZornaEventType::NavModeChanged, toNavMode(mode));
    });
    connect(canvas, &HexarCanvas::openPresentationFramePresented, this,
            [](const ViewerCanvasOpenPresentationResult& result) {
                ZornaEventManager::sendEvent(ZornaEventType::OpenPresentationFramePresented, result);
            });
    connect(canvas, &HexarCanvas::stableFrameCaptureCompleted, this,
            [](const ViewerCanvasStableFrameCaptureResult& result) {
                ZornaEventManager::sendEvent(ZornaEventType::StableFrameCaptureCompleted, result);
            });
    connect(canvas, &HexarCanvas::frameRateChanged, this,
            [](double rate) { ZornaEventManager::sendEvent(ZornaEventType::CanvasFrameRateChanged, rate); });
    const auto orbit = canvas->orbitManipulator();
    // Orbit signals are connected only when both the orbit and the fly manipulators exist.
    if (!orbit || !canvas->flyManipulator())
        return;
    connect(orbit.get(), &AnchorOrbitManipulator::observationPointLockedChanged, this, [](bool locked) {
        ZornaEventManager::sendEvent(ZornaEventType::ObservationPointLockedChanged, locked);
    });
    connect(orbit.get(), &AnchorOrbitManipulator::anchorPickDegradationChanged, this, [](bool degraded) {
        ZornaEventManager::sendEvent(ZornaEventType::AnchorPickDegradationChanged, degraded);
    });
}

void ViewerCanvasController::requestCanvasFrame()
{
    if (canvas)
        canvas->requestFrame();
}

std::shared_ptr<mervik::SceneBridge::Viewer> ViewerCanvasController::canvasViewer()
{
    return canvas ? canvas->viewer() : nullptr;
}

std::shared_ptr<mervik::SceneBridge::Scene> ViewerCanvasController::canvasScene()
{
    return canvas ? canvas->scene() : nullptr;
}

bool ViewerCanvasController::isObservationPointLocked()
{
    const auto orbit = canvas ? canvas->orbitManipulator() : nullptr;
    // Without a canvas or an orbit manipulator, the point counts as unlocked.
    return orbit && orbit->isObservationPointLocked();
}

RenderControlDomainApplyResult ViewerCanvasController::applyCanvasRenderSettings(const RenderControlCanvasSettings& settings)
{
    if (!canvas)
        return RenderControlDomainApplyResult{false, "canvas is unavailable"};
    return canvas->applyRenderControlSettings(settings);
}

bool ViewerCanvasController::presentOpenCandidate(const ViewerCanvasOpenPresentationRequest& request)
{
    return canvas && canvas->presentOpenCandidate(request);
}

bool ViewerCanvasController::finalizeOpenPresentation(const QString& requestId)
{
    return canvas && canvas->finalizeOpenPresentation(requestId);
}

bool ViewerCanvasController::rollbackOpenPresentation(const QString& requestId)
{
    return canvas && canvas->rollbackOpenPresentation(requestId);
}

bool ViewerCanvasController::requestStableFrameCapture(const ViewerCanvasStableFrameCaptureRequest& request)
{
    return canvas && canvas->requestStableFrameCapture(request);
}

quint64 ViewerCanvasController::registerManipulationTarget(const CanvasManipulationBinding& binding)
{
    CanvasManipulationCoordinator* coordinator = canvas ? canvas->manipulationCoordinator() : nullptr;
    if (!coordinator)
        return 0;
    // An id of 0 means failure, both here and when there is no coordinator. A frame is requested
    // only after a real registration, so the new target is drawn.
    const quint64 id = coordinator->registerTarget(binding);
    if (id != 0)
        requestCanvasFrame();
    return id;
}

bool ViewerCanvasController::unregisterManipulationTarget(quint64 id)
{
    CanvasManipulationCoordinator* coordinator = canvas ? canvas->manipulationCoordinator() : nullptr;
    if (!coordinator || !coordinator->unregisterTarget(id))
        return false;
    // The mouse grab is released only when no manipulation session is left, so removing one target
    // does not end another target's drag.
    if (canvas->manipulationMouseGrab() && !coordinator->hasActiveSession())
        canvas->releaseManipulationMouseGrab();
    (void)coordinator->takeRenderUpdateRequested();
    requestCanvasFrame();
    return true;
}

void ViewerCanvasController::setNavMode(int mode)
{
    if (!canvas)
        return;
    // Only Orbit and Fly switch modes. The signal is emitted afterwards with the mode the canvas
    // actually ended in, and it goes back out as NavModeChanged.
    if (mode == int(NavMode::Orbit) || mode == int(NavMode::Fly)) {
        const auto requested = mode == int(NavMode::Fly) ? ViewerCanvasManipulatorMode::Fly : ViewerCanvasManipulatorMode::Orbit;
        canvas->switchManipulatorMode(canvas->manipulatorMode(), requested, true);
        emit canvas->manipulatorModeChanged(canvas->manipulatorMode());
        return;
    }
    // Any other value changes nothing but sends out the current mode again, so a sender holding a
    // stale or invalid mode can catch up.
    ZornaEventManager::sendEvent(ZornaEventType::NavModeChanged, toNavMode(canvas->manipulatorMode()));
}

void ViewerCanvasController::setObservationPointLocked(bool locked)
{
    const auto orbit = canvas ? canvas->orbitManipulator() : nullptr;
    if (!orbit)
        return;
    // Locking needs the orbit mode; unlocking always passes.
    if (locked && canvas->manipulatorMode() != ViewerCanvasManipulatorMode::Orbit)
        return;
    orbit->setObservationPointLocked(locked);
    // A frame is requested so the lock change shows without waiting for other input.
    canvas->requestFrame();
}

void ViewerCanvasController::orbitAroundCurrentPosition()
{
    // Works only from Fly. It switches to Orbit with false as the third argument, whereas
    // setNavMode passes true.
    if (!canvas || canvas->manipulatorMode() != ViewerCanvasManipulatorMode::Fly)
        return;
    canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Fly, ViewerCanvasManipulatorMode::Orbit, false);
    emit canvas->manipulatorModeChanged(canvas->manipulatorMode());
}

void ViewerCanvasController::applyCanvasBackgroundSettings(const CanvasBackgroundSettings& settings)
{
    // Without a canvas the settings are dropped, and nothing is stored for later.
    if (canvas)
        canvas->setCanvasBackground(makeCanvasBackground(settings));
}

#include "ScenePaneCanvas/moc_ViewerCanvasController.cpp"

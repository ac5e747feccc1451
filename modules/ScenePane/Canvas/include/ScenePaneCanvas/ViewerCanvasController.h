#pragma once

#include "ScenePaneCanvas/CanvasRenderBackground.h"
#include "ScenePaneCanvas/CanvasInputEvent.h"

#include <CanvasBackgroundSettings.h>
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonNavMode.h>
#include <TarsilonRenderControlRecords.h>

#include <QObject>
#include <QPointer>

#include <memory>

namespace mervik::SceneBridge {
class Scene;
class Viewer;
} // namespace mervik::SceneBridge

class HexarCanvas;
class QVariant;
class UxPushButton;
enum class ViewerCanvasViewChangeType : int;
struct CanvasManipulationBinding;

// Setting-to-manipulator value mappings of the navigation settings.
namespace navsettings {
// 0..100 to 0.2..5.0 on a logarithmic curve (1.0 at 50), in single precision.
double sensitivityFactor(double setting);
// 0..100 to 1..base percent of the scene diagonal per second; a non-finite result gives 20.
double speedPercent(double setting, double base);
// An absolute speed: a non-finite value gives 2.0, at least 1e-9.
double absoluteSpeed(double setting);
} // namespace navsettings

// The background record for the appearance settings: the default sky, a solid colour or the chosen
// panorama; an unknown mode gives the default sky.
CanvasRenderBackground makeCanvasBackground(const CanvasBackgroundSettings& settings);

// The canvas's face on the event bus: answers the canvas routes from the canvas window, follows the
// background setting and forwards the canvas's signals. Routes die with the controller.
class ViewerCanvasController : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kDefaultSkyPanorama = ":/TarsilonHost/Resources/Image/default_sky_panorama.jpg";

    ViewerCanvasController(HexarCanvas* canvas, QObject* parent);
    ~ViewerCanvasController() override;

    HexarCanvas* canvasWindow() const { return canvas; }

    std::shared_ptr<mervik::SceneBridge::Viewer> canvasViewer();
    std::shared_ptr<mervik::SceneBridge::Scene> canvasScene();
    bool isObservationPointLocked();
    RenderControlDomainApplyResult applyCanvasRenderSettings(const RenderControlCanvasSettings& settings);
    bool presentOpenCandidate(const ViewerCanvasOpenPresentationRequest& request);
    bool finalizeOpenPresentation(const QString& requestId);
    bool rollbackOpenPresentation(const QString& requestId);
    bool requestStableFrameCapture(const ViewerCanvasStableFrameCaptureRequest& request);
    // Manipulation targets (through the canvas's coordinator): the id, 0 when refused or without
    // canvas; removal answers false for unknown ids.
    quint64 registerManipulationTarget(const CanvasManipulationBinding& binding);
    bool unregisterManipulationTarget(quint64 id);
    void setNavMode(int mode);
    void setObservationPointLocked(bool locked);
    void orbitAroundCurrentPosition();
    void applyCanvasBackgroundSettings(const CanvasBackgroundSettings& settings);

    static NavMode toNavMode(ViewerCanvasManipulatorMode mode);

    // Navigation settings: every current value pushed into the canvas, then each change as it comes.
    void applyViewControlSettings();
    void applyNavigationFeedbackEnabled(bool enabled);
    void applyOrbitYAxisInversion(bool value);
    void applyOrbitPitchAngleLimit(bool value);
    void applyOrbitRotationDistanceCompensation(bool value);
    void applyOrbitZoomDistanceCompensation(bool value);
    void applyWheelZoomDirection(int direction);
    void applyZoomAnchor(int anchor);
    void applyRotateAnchor(int anchor);
    void applyOrbitRotationSensitivity(double value);
    void applyOrbitZoomSensitivity(double value);
    void applyOrbitDoubleClickFocusMode(int mode);
    void applyFlyYAxisInversion(bool value);
    void applyFlyPitchAngleLimit(bool value);
    void applyFlyHeightLocked(bool value);
    void applyFlyWheelSpeedDirection(int direction);
    void applyFlyRotationSensitivity(double value);
    void applyAccelerationMultiplier(double value);
    void applyKeyboardNavigationSpeedMode(int mode);
    void applyKeyboardNavigationSpeedPercent(double value);
    void applyKeyboardNavigationSpeedAbsolute(double value);
    void applyWheelNavigationSpeedMode(int mode);
    void applyWheelNavigationSpeedPercent(double value);
    void applyWheelNavigationSpeedAbsolute(double value);

    // View-change notifications and the orbit zoom-limit reminder, shown through UxNotificationManager.
    void onManipulatorViewChanged(ViewerCanvasViewChangeType type, ViewerCanvasManipulatorMode sourceMode);
    void showViewChangeNotification(const QString& title, bool modeSwitch);
    void onZoomMinimumDistanceReached();
    void onZoomLimitReminderDismissed();
    void showReminderTurnedOffNotice();
    void onNotificationClosed(int id);
    // The shown reminder's id; -1 when none.
    int zoomLimitReminderId() const { return zoomLimitNotificationId; }

private:
    void connectViewChangeNotifications();
    void resetZoomLimitReminder();

    void registerEventRoutes();
    void connectCanvasSignals();
    void requestCanvasFrame();
    void connectViewControlSettingsManager();
    void connectViewControlSettingsManagerForOrbitMode();
    void connectViewControlSettingsManagerForFlyMode();

    QPointer<HexarCanvas> canvas;
    int zoomLimitNotificationId = -1;
    QPointer<UxPushButton> zoomLimitDismissButton;
    int zoomLimitRepeatCount = 0;
    bool zoomLimitDismissRevealed = false;
};

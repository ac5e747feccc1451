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
    void setNavMode(int mode);
    void setObservationPointLocked(bool locked);
    void orbitAroundCurrentPosition();
    void applyCanvasBackgroundSettings(const CanvasBackgroundSettings& settings);

    static NavMode toNavMode(ViewerCanvasManipulatorMode mode);

private:
    void registerEventRoutes();
    void connectCanvasSignals();
    void requestCanvasFrame();

    QPointer<HexarCanvas> canvas;
    int zoomLimitNotificationId = -1;
    int zoomLimitRepeatCount = 0;
    bool zoomLimitDismissRevealed = false;
};

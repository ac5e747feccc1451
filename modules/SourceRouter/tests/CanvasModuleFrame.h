// The window frame's part around the real canvas module in the bus tests: takes the canvas widget the
// module attaches (AttachCanvasWidget), shows it, and reads the canvas's scene and camera over the bus.
#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// The module manager starts only with the host's key; the bus tests stand in for the host.
class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

namespace mervik::SceneBridge {
class Camera;
class Scene;
} // namespace mervik::SceneBridge

namespace sourcerouter::test {

// The module-manifest entry of the canvas module, to put before the modules that need its routes.
QString canvasModuleManifestEntry();

class CanvasModuleFrame : public QObject
{
public:
    // Registers the attach route: construct before the canvas module starts.
    CanvasModuleFrame();

    QPointer<QWidget> canvasWidget;
    std::shared_ptr<mervik::SceneBridge::Scene> scene; // the canvas's, once shown

    // Shows the attached canvas and waits until its scene and camera exist.
    bool showCanvas();
    std::shared_ptr<mervik::SceneBridge::Camera> camera() const;
    // The camera's vertical field of view; -1 without a camera.
    double canvasFieldOfView() const;
};

} // namespace sourcerouter::test

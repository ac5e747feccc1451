/*
 * Test helper that catches the canvas widget the canvas module attaches over the event bus, shows
 * it, and reads the canvas's scene and camera through bus queries. The attach route is registered
 * in the constructor, so showCanvas only succeeds if the frame existed before the module attached
 * its widget.
 */
#include "CanvasModuleFrame.h"

#include "TestSupport.h"

#include <ScenePane/CanvasPointerMetaTypes.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QTest>
#include <QWidget>

namespace sourcerouter::test {

QString canvasModuleManifestEntry()
{
    return QStringLiteral("  <module>\n    <moduleName>ScenePane</moduleName>\n"
                          "    <moduleType>core</moduleType>\n"
                          "    <moduleEnable>true</moduleEnable>\n"
                          "    <moduleLoadPriority>50</moduleLoadPriority>\n"
                          "  </module>\n");
}

CanvasModuleFrame::CanvasModuleFrame()
{
    ZornaEventManager::registerSyncEvent(
        ZornaEventType::AttachCanvasWidget,
        [this](const QVariant& p) {
            // The widget is taken from the first element of the variant list; any other payload
            // shape leaves canvasWidget null, and showCanvas then returns false.
            canvasWidget = p.toList().value(0).value<QWidget*>();
            return QVariant();
        },
        this);
}

bool CanvasModuleFrame::showCanvas()
{
    if (!canvasWidget)
        return false;
    canvasWidget->resize(320, 240);
    canvasWidget->show();
    // First waits for the window to be exposed, then polls until camera() finds a valid camera;
    // the scene is fetched only after both succeed.
    if (!QTest::qWaitForWindowExposed(canvasWidget) || !tarsilon::test::waitUntil([this] { return camera() != nullptr; }))
        return false;
    scene = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Scene>>(
        ZornaEventType::GetCanvasScene);
    return scene != nullptr;
}

std::shared_ptr<mervik::SceneBridge::Camera> CanvasModuleFrame::camera() const
{
    const auto viewer = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Viewer>>(
        ZornaEventType::GetCanvasViewer);
    if (!viewer)
        return nullptr;
    // The first stage holding a valid camera wins; null stages and invalid cameras are skipped.
    for (const auto& entry : viewer->getStages()) {
        const auto c = entry.second ? entry.second->getCamera() : nullptr;
        if (c && c->isValid())
            return c;
    }
    return nullptr;
}

double CanvasModuleFrame::canvasFieldOfView() const
{
    const auto c = camera();
    // -1 serves as the "no camera" value, since a real field of view cannot be negative.
    return c ? c->getPerspectiveProjectionParam().fovY : -1.0;
}

} // namespace sourcerouter::test

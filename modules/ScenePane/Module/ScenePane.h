#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

class HexarCanvas;
class ViewerCanvasController;
class ViewerCanvasInputRouter;

// The 3D canvas module: configures the render log, creates the canvas window, its container, the
// controller and the input router, hands the container to the window frame and announces the canvas; takes it all down at
// shutdown. Every phase answers true.
class ScenePane : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    ScenePane();
    ~ScenePane() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

private:
    void createInputRouter();

    QPointer<QWidget> canvasWidget;
    QPointer<HexarCanvas> canvas;
    QPointer<ViewerCanvasController> controller;
    QPointer<ViewerCanvasInputRouter> inputRouter;
};

#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

class RenderControlController;

// The render-control module (core): hosts the render-control controller from initialize to stop.
// It persists nothing, and every life-cycle call answers true.
class DrawTuning : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    DrawTuning();
    ~DrawTuning() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

private:
    QPointer<RenderControlController> m_controller; // a child of this module
};

#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

class SectionPlaneStateController;

// The elevation section plane plug-in: builds the plane's state controller, which answers the data
// adapter's candidate-presentation events, and tears it down on stop.
class SliceTool : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    SliceTool();
    ~SliceTool() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

private:
    void releaseParts();

    QPointer<SectionPlaneStateController> m_stateController;
};

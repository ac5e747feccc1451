#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

class DataAdapterController;

// The data-routing module (core): hosts the load-transaction controller, which owns the data adapter.
// The controller exists from preInitialize, its routes from initialize; preStop shuts the data
// plug-ins down before stop deletes the controller.
class SourceRouter : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    SourceRouter();
    ~SourceRouter() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

private:
    void ensureController();

    QPointer<DataAdapterController> m_controller; // a child of this module
};

// Stands in for the section-plane tool, which is not part of this viewer build yet: it accepts the data
// router's candidate presentations (and their rollbacks) as an idle section plane does.
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QObject>

class SectionPlaneStandIn : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("SectionPlaneStandIn"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        for (ZornaEventType event : {ZornaEventType::PrepareCandidatePresentation, ZornaEventType::RollbackCandidatePresentation})
            ZornaEventManager::registerSyncEvent(
                event, [](const QVariant& payload) { return QVariant(!payload.toList().value(0).toString().isEmpty()); },
                this);
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override { return true; }
};

#include "SectionPlaneStandIn.moc"

#pragma once

#include "RecentRecoveryRegistry.h"
#include "VespiraMaterializationRecoveryController.h"

#include <TarsilonResourceOpen.h>
#include <ZornaModule/IZornaModule.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class ResourceCenterHomeView;
class DataSizeCollectionService;
class ResourceCenterRecentModelsController;
class ResourceCenterThumbnailCaptureService;
class ResourceIndexService;
class ResourceOpenCoordinator;
struct DataSizeCollectionResult;
struct ResourceCenterRecentStartupData;
namespace TarsilonUiContribution {
class ResourceCenterNavigationNodeContribution;
}

// The resource-centre home module (core). It owns the open pipeline's services (resource index,
// thumbnails, data sizes, open coordinator) and the recovery of local cloud copies, answers every open
// request and the path-in-use questions, hosts the registry of recent recovery actions, binds the
// coordinator's ports to the event bus, and puts the home page into the resource centre.
//
// GUI thread only. preStop stops every service (bounded waits, see the services) and never refuses;
// routes die with their receivers when the module is deleted.
class AssetLobby : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    AssetLobby();
    ~AssetLobby() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    // Handlers reached through the bus (public for the route adapters).
    void onOpenResource(const TarsilonResourceOpen::OpenTarget& target);
    void onCancelResourceOpen();
    bool isResourcePathInUse(const QString& path) const;
    bool isResourcePathOpen(const QString& path) const;
    void onVespiraLocalMaterializationRemoveRequested(const QVariantMap& request);
    TarsilonUiContribution::OperationResult onRegisterRecentRecoveryAction(
        const TarsilonRecentRecovery::ActionRegistration& registration);
    TarsilonUiContribution::OperationResult onUnregisterRecentRecoveryAction(const QString& stableId);

    // For tests: the collaborators the module owns.
    ResourceIndexService* resourceIndexService() const { return m_resourceIndexService; }
    ResourceOpenCoordinator* openCoordinator() const { return m_openCoordinator; }
    QWidget* homeView() const;
    ResourceCenterRecentModelsController* recentModelsController() const;
    const RecentRecoveryRegistry& recoveryRegistry() const { return m_recoveryRegistry; }

private:
    void onResourceIndexOperationFinished(const ResourceIndex::OperationResult& result);
    void onDataSizeCollectionCompleted(const DataSizeCollectionResult& result);
    void createHomeNavigationContribution();
    void registerRoutes();
    void setupResourceOpenCoordinator();
    void showModelAlreadyOpen();
    void stopThumbnailService();

    QPointer<ResourceCenterHomeView> m_homeView; // no parent: the main window hosts it
    std::unique_ptr<TarsilonUiContribution::ResourceCenterNavigationNodeContribution> m_navigationContribution;
    ResourceIndexService* m_resourceIndexService;                          // child
    VespiraMaterializationRecoveryController* m_recoveryController;        // child
    ResourceCenterThumbnailCaptureService* m_thumbnailService;             // child
    DataSizeCollectionService* m_dataSizeService;                          // child
    ResourceOpenCoordinator* m_openCoordinator;                            // child
    std::unique_ptr<ResourceCenterRecentStartupData> m_startupData;
    QHash<quint64, QVariantMap> m_pendingMaterializationRemovals;
    RecentRecoveryRegistry m_recoveryRegistry;
    bool m_thumbnailServiceStopped = false;
};

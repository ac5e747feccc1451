/*
 * Hosts the resource center's home page as a module: it owns the resource index, recovery
 * controller, thumbnail, data size and open coordinator services as QObject children and wires
 * their signals together. The host's life cycle drives it in order: preInitialize starts the
 * index, prepares startup data and builds the home view with its navigation node; initialize
 * registers event bus routes; postInitialize publishes the node; preStop and stop shut the
 * services down and drop the view. Removal requests for cloud materializations are kept by
 * operation id until the index reports them finished, and only then acknowledged on the event bus.
 */
#include "AssetLobby.h"

#include "ResourceCenterHomeView.h"
#include "DataSizeCollectionService.h"
#include "ResourceCenterRecentModelsController.h"
#include "ResourceCenterRecentStartupData.h"
#include "ResourceCenterThumbnailCaptureService.h"
#include "ResourceIndexService.h"
#include "ResourceOpenCoordinator.h"

#include <DirAtlas.h>
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonDataLoadRecords.h>
#include <TarsilonDataSizePathResolution.h>
#include <TarsilonDownloadStorage.h>
#include <TarsilonOpenRequest.h>
#include <TarsilonResourceCenterNavigationContribution.h>
#include <UxWidgets/UxIcon.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>

using namespace TarsilonUiContribution;
using TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement;
namespace RemovalKey = TarsilonVespiraMaterializationRecovery::RemovalKey;

namespace {

// Registers the payload types carried by signals, QVariant values and bus events, so queued
// delivery can copy them; it runs from the constructor.
void registerPayloadTypes()
{
    TarsilonResourceOpen::registerMetaType();
    TarsilonUiContribution::registerMetaTypes();
    TarsilonOpenRequest::registerMetaType();
    TarsilonRecentRecovery::registerMetaTypes();
    TarsilonVespiraMaterializationRecovery::registerMetaTypes();
    registerResourceCenterCardMetaTypes();
    TarsilonDataLoadRecords::registerMetaTypes();
    qRegisterMetaType<DataSizePathResolutionResult>("DataSizePathResolutionResult");
    qRegisterMetaType<DataSizeCollectionResult>("DataSizeCollectionResult");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureRequest>("ViewerCanvasStableFrameCaptureRequest");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureResult>("ViewerCanvasStableFrameCaptureResult");
    qRegisterMetaType<ViewerCanvasStableFrameCaptureStatus>("ViewerCanvasStableFrameCaptureStatus");
    qRegisterMetaType<ViewerCanvasOpenPresentationRequest>("ViewerCanvasOpenPresentationRequest");
    qRegisterMetaType<ViewerCanvasOpenPresentationResult>("ViewerCanvasOpenPresentationResult");
    TarsilonDownloadStorage::registerMetaType();
}

} // namespace

// Each service gets this as parent, so the QObject base deletes them; the coordinator and the
// recovery controller are built after the index and thumbnail services they are given.
AssetLobby::AssetLobby()
    : m_resourceIndexService(new ResourceIndexService(DirAtlas::getResourceIndexDatabaseFilePath(), this))
    , m_recoveryController(new VespiraMaterializationRecoveryController(m_resourceIndexService, this))
    , m_thumbnailService(new ResourceCenterThumbnailCaptureService(this))
    , m_dataSizeService(new DataSizeCollectionService(this))
    , m_openCoordinator(new ResourceOpenCoordinator(m_resourceIndexService, m_thumbnailService, this))
    , m_startupData(std::make_unique<ResourceCenterRecentStartupData>())
{
    // Connected before the lobby's own handler below, so a result delivered on one thread reaches
    // the recovery controller first.
    connect(m_resourceIndexService, &ResourceIndexService::operationFinished, m_recoveryController,
            [this](const ResourceIndex::OperationResult& r) { m_recoveryController->onResourceIndexOperationFinished(r); });
    registerPayloadTypes();
    // The recovery controller's acknowledgements go out as CloudLocalMaterializationRemoved, the
    // same event the lobby sends for its own finished removals.
    m_recoveryController->setAcknowledgementSink([](const DeletionJournalAcknowledgement& acknowledgement) {
        ZornaEventManager::sendEvent(ZornaEventType::CloudLocalMaterializationRemoved, acknowledgement);
    });
    connect(m_resourceIndexService, &ResourceIndexService::operationFinished, this,
            &AssetLobby::onResourceIndexOperationFinished);
    connect(m_thumbnailService, &ResourceCenterThumbnailCaptureService::thumbnailRemoveFinished, this,
            [](const ResourceCenterThumbnailCaptureService::RemoveResult& result) {
                if (!result.success)
                    qWarning().noquote() << "Failed to remove derived recent thumbnail:" << result.errorMessage;
            });
    connect(m_dataSizeService, &DataSizeCollectionService::dataSizeCollectionCompleted, this,
            &AssetLobby::onDataSizeCollectionCompleted);
    // The registry may offer an action before the view exists or after it is gone; the guard drops
    // it then, and the view reads offeredAction when it is built.
    m_recoveryRegistry.setOfferObserver([this](const RecentRecoveryRegistry::OfferedAction& action) {
        if (m_homeView)
            m_homeView->setRecoveryAction(action);
    });
}

// A page still alive goes first: its controller talks to the services that the QObject base deletes.
AssetLobby::~AssetLobby()
{
    // After stop() the pointer is already null, so nothing is deleted twice.
    delete m_homeView.data();
}

ZornaModuleMetadata AssetLobby::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("AssetLobby"), 0};
}

QWidget* AssetLobby::homeView() const
{
    return m_homeView.data();
}

ResourceCenterRecentModelsController* AssetLobby::recentModelsController() const
{
    // Null before preInitialize builds the view and after stop removes it.
    return m_homeView ? m_homeView->recentModelsController() : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

bool AssetLobby::preInitialize(const QMap<QString, QVariant>&)
{
    QStringList staleThumbnailKeys;
    QString error;
    // The index reports thumbnail keys it no longer uses; they are removed only when the start
    // succeeds.
    if (!m_resourceIndexService->start(&staleThumbnailKeys, &error)) {
        qWarning().noquote() << "Failed to initialize ResourceIndex:" << error;
        // Without an index there is no startup data, and the home view then receives a null
        // pointer.
        m_startupData.reset();
    } else {
        // Recreated because an earlier failed call may have reset it.
        if (!m_startupData)
            m_startupData = std::make_unique<ResourceCenterRecentStartupData>();
        if (!ResourceCenterRecentModelsController::loadStartupData(m_resourceIndexService, m_thumbnailService,
                                                                   m_startupData.get(), &error)) {
            qWarning().noquote() << "Failed to prepare recent models during startup:" << error;
            m_startupData.reset();
        }
        for (const QString& key : qAsConst(staleThumbnailKeys))
            m_thumbnailService->requestRemoveThumbnail(key);
    }
    // Runs whether or not the index started, and the method returns true either way, so the module
    // still loads with its home page.
    createHomeNavigationContribution();
    return true;
}

void AssetLobby::createHomeNavigationContribution()
{
    // The view gets a raw pointer to startup data that is freed on the next line, so it must take
    // what it needs during construction.
    m_homeView = new ResourceCenterHomeView(m_resourceIndexService, m_thumbnailService, m_startupData.get());
    m_startupData.reset();
    // Shows any action registered before the view existed.
    m_homeView->setRecoveryAction(m_recoveryRegistry.offeredAction());
    // Queued, so an open starts only after the view's own signal handling has returned.
    connect(m_homeView, &ResourceCenterHomeView::openTargetRequested, this, &AssetLobby::onOpenResource,
            Qt::QueuedConnection);

    ResourceCenterNavigationNodeRegistration registration;
    registration.stableId = HomeNodeId;
    registration.provider = Home;
    registration.textContext = QStringLiteral("ResourceCenterNavigation");
    registration.sourceText = QStringLiteral(QT_TRANSLATE_NOOP("ResourceCenterNavigation", "Home"));
    registration.order = 100;
    registration.icon = UxIcon::getFluentIcon(0xE80F, 16, 16, 16);
    registration.pageWidget = m_homeView;
    // The view is both the page and its owner, so stop resets the contribution before deleting the
    // view.
    registration.owner = m_homeView;
    registration.defaultNode = true;
    // The handler is kept by the navigation registry; the QPointer makes a late activation return
    // false instead of touching a deleted lobby.
    QPointer<AssetLobby> self(this);
    registration.activationHandler = [self](const ResourceCenterNavigationActivationContext&) {
        if (!self || !self->m_homeView)
            return false;
        self->m_homeView->focusDefaultControl();
        return true;
    };
    m_navigationContribution =
        std::make_unique<ResourceCenterNavigationNodeContribution>(registration, QStringLiteral("AssetLobby"));
}

bool AssetLobby::initialize()
{
    // Runs after preInitialize; the routes point at this lobby and at services made in the
    // constructor.
    registerRoutes();
    setupResourceOpenCoordinator();
    return true;
}

void AssetLobby::registerRoutes()
{
    using Bus = ZornaEventManager;
    // The sync routes return a value to the sender: the download storage port, an OperationResult
    // or a bool.
    Bus::registerSyncEvent(ZornaEventType::GetDownloadStoragePort, m_resourceIndexService,
                           &ResourceIndexService::getDownloadStoragePort);
    Bus::registerEvent(ZornaEventType::OpenResource, this, &AssetLobby::onOpenResource);
    Bus::registerEvent(ZornaEventType::CancelResourceOpen, this, &AssetLobby::onCancelResourceOpen);
    Bus::registerEvent(ZornaEventType::RemoveCloudLocalMaterialization, this,
                       &AssetLobby::onVespiraLocalMaterializationRemoveRequested);
    Bus::registerEvent(ZornaEventType::DataSizePathResolved, m_openCoordinator,
                       &ResourceOpenCoordinator::onDataSizePathResolved);
    Bus::registerEvent(ZornaEventType::CloudMaterializationReady, m_recoveryController,
                       &VespiraMaterializationRecoveryController::onMaterializationReady);
    Bus::registerSyncEvent(ZornaEventType::RegisterRecentRecoveryAction, this,
                           &AssetLobby::onRegisterRecentRecoveryAction);
    Bus::registerSyncEvent(ZornaEventType::UnregisterRecentRecoveryAction, this,
                           &AssetLobby::onUnregisterRecentRecoveryAction);
    Bus::registerSyncEvent(ZornaEventType::IsResourcePathInUse, this, &AssetLobby::isResourcePathInUse);
    Bus::registerSyncEvent(ZornaEventType::IsResourcePathOpen, this, &AssetLobby::isResourcePathOpen);
    Bus::registerEvent(ZornaEventType::OpenPresentationFramePresented, m_openCoordinator,
                       &ResourceOpenCoordinator::onOpenPresentationFramePresented);
    Bus::registerEvent(ZornaEventType::StableFrameCaptureCompleted, m_openCoordinator,
                       &ResourceOpenCoordinator::onStableFrameCaptureCompleted);
}

bool AssetLobby::postInitialize()
{
    // Null only when preInitialize did not run or stop has already reset it.
    if (m_navigationContribution)
        m_navigationContribution->registerContribution();
    return true;
}

bool AssetLobby::preStop()
{
    // Offered actions and the navigation node go first, so nothing new is requested while the
    // services below stop.
    m_recoveryRegistry.removeAll();
    if (m_navigationContribution)
        m_navigationContribution->unregisterContribution();
    m_openCoordinator->shutdown();
    m_dataSizeService->shutdown();
    if (ResourceCenterRecentModelsController* recent = recentModelsController())
        recent->shutdown();
    m_recoveryController->stop();
    m_resourceIndexService->stop();
    // The thumbnail service stops last, after the index, whose finished operations request
    // thumbnail removals.
    stopThumbnailService();
    return true;
}

// The service bounds its wait for running tasks and drops results still posted.
void AssetLobby::stopThumbnailService()
{
    // The flag makes a second call do nothing, so the service is shut down once.
    if (m_thumbnailServiceStopped)
        return;
    m_thumbnailServiceStopped = true;
    m_thumbnailService->shutdown();
}

bool AssetLobby::stop()
{
    // The contribution goes before the view it registered as page and owner.
    m_navigationContribution.reset();
    delete m_homeView.data();
    m_homeView.clear();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Handlers

void AssetLobby::onOpenResource(const TarsilonResourceOpen::OpenTarget& target)
{
    m_openCoordinator->requestOpen(target);
}

void AssetLobby::onCancelResourceOpen()
{
    // A cancel that arrives after preStop shut the coordinator down is ignored.
    if (!m_openCoordinator->isShutDown())
        m_openCoordinator->cancelByUser();
}

bool AssetLobby::isResourcePathInUse(const QString& path) const
{
    // A blank or whitespace-only path is never in use, and the coordinator is not asked.
    return !path.trimmed().isEmpty() && m_openCoordinator->isResourcePathInUse(path);
}

bool AssetLobby::isResourcePathOpen(const QString& path) const
{
    return !path.trimmed().isEmpty() && m_openCoordinator->isResourcePathOpen(path);
}

void AssetLobby::onDataSizeCollectionCompleted(const DataSizeCollectionResult& result)
{
    m_openCoordinator->onDataSizeCollectionCompleted(result);
}

OperationResult AssetLobby::onRegisterRecentRecoveryAction(const TarsilonRecentRecovery::ActionRegistration& registration)
{
    return m_recoveryRegistry.registerAction(registration);
}

OperationResult AssetLobby::onUnregisterRecentRecoveryAction(const QString& stableId)
{
    return m_recoveryRegistry.unregisterAction(stableId);
}

void AssetLobby::onVespiraLocalMaterializationRemoveRequested(const QVariantMap& request)
{
    QStringList values;
    // Read in this fixed order, so values[0] to values[4] are account scope, resource id, version,
    // local path and deletion time; the journal root and id are only checked here and used when
    // the removal finishes.
    for (const QString& key : {RemovalKey::AccountScopeId, RemovalKey::CloudResourceId, RemovalKey::CloudVersion,
                               RemovalKey::LocalPath, RemovalKey::DeletionCreatedAtUtc,
                               RemovalKey::DeletionJournalRootPath, RemovalKey::DeletionJournalId})
        values.append(request.value(key).toString());
    for (const QString& value : qAsConst(values)) {
        // A missing key reads as an empty string, so a request lacking any of the seven values is
        // dropped with a warning.
        if (value.trimmed().isEmpty()) {
            qWarning().noquote() << "Vespira local materialization removal identity is incomplete.";
            return;
        }
    }
    // The ids and the time are trimmed; the local path is looked up as given.
    const quint64 operationId = m_resourceIndexService->requestRemoveVespiraMaterialization(
        values[0].trimmed(), values[1].trimmed(), values[2].trimmed(), values[3], values[4].trimmed());
    // A zero id is not recorded, so no acknowledgement ever follows for it.
    if (operationId != 0)
        m_pendingMaterializationRemovals.insert(operationId, request);
}

void AssetLobby::onResourceIndexOperationFinished(const ResourceIndex::OperationResult& result)
{
    if (result.status == ResourceIndex::Succeeded) {
        // Thumbnails released by any successful operation are removed, whatever its kind.
        for (const QString& key : result.delta.releasedThumbnailKeys)
            m_thumbnailService->requestRemoveThumbnail(key);
    }
    if (result.kind == ResourceIndex::RemoveVespiraMaterialization) {
        const auto found = m_pendingMaterializationRemovals.find(result.operationId);
        if (found != m_pendingMaterializationRemovals.end()) {
            const QVariantMap request = found.value();
            // The entry is erased whether the removal succeeded or failed, so each operation id is
            // handled once.
            m_pendingMaterializationRemovals.erase(found);
            if (result.status == ResourceIndex::Succeeded) {
                const QString root = request.value(RemovalKey::DeletionJournalRootPath).toString();
                const QString id = request.value(RemovalKey::DeletionJournalId).toString().trimmed();
                // The root is checked trimmed but sent as given; only a request with both journal
                // fields sends an acknowledgement.
                if (!root.trimmed().isEmpty() && !id.isEmpty())
                    ZornaEventManager::sendEvent(ZornaEventType::CloudLocalMaterializationRemoved,
                                                 DeletionJournalAcknowledgement{root, id});
                else
                    qWarning().noquote()
                        << "Vespira materialization removal completed without a valid journal acknowledgement.";
            }
        }
        // Logged even for an operation id this lobby never recorded.
        if (result.status == ResourceIndex::Failed)
            qWarning().noquote() << "Failed to remove Vespira local materialization summary:" << result.errorMessage;
    }
    // A failed size update is only logged; no retry is made here.
    if (result.kind == ResourceIndex::UpdateResourceSize && result.status == ResourceIndex::Failed)
        qWarning().noquote() << "Failed to persist recent model data size:" << result.errorMessage;
}

#include "moc_AssetLobby.cpp"

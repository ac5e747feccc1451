// The open coordinator's ports: each one turns a call of the coordinator into an event on the bus, a
// call on the main window's layout, the data-size service or the recent models list.
#include "AssetLobby.h"

#include "ResourceCenterHomeView.h"
#include "DataSizeCollectionService.h"
#include "ResourceCenterRecentModelsController.h"
#include "ResourceOpenCoordinator.h"

#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QCoreApplication>

namespace {

// The result may be null, so every port that uses it checks before calling and falls back to an
// empty page id or false.
ZornaLayoutWindowController* mainWindowController()
{
    return ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
}

// A synchronous load-transaction call; without an answer the default result (state 2: no transaction).
template <typename Argument>
DataLoadTransactionResult transaction(ZornaEventType event, const Argument& argument)
{
    return ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(event, argument);
}

// Like transaction, but for presentation calls whose answer is only whether the receiver accepted
// the request.
template <typename Argument>
bool accepted(ZornaEventType event, const Argument& argument)
{
    return ZornaEventManager::sendSyncEventValue<bool>(event, argument);
}

// Builds a fire-and-forget port: the payload is posted on the bus and nothing is waited for or
// returned.
template <typename Payload>
std::function<void(const Payload&)> post(ZornaEventType event)
{
    return [event](const Payload& payload) { ZornaEventManager::sendEvent(event, payload); };
}

} // namespace

// Replaces the coordinator's whole port set in one setPorts call, so this must run after the
// coordinator exists and is a no-op without one. Several ports capture this and call back into the
// module, the data-size service or the recent list, so the module has to outlive the coordinator
// that holds them.
void AssetLobby::setupResourceOpenCoordinator()
{
    if (!m_openCoordinator)
        return;
    using Bus = ZornaEventManager;
    ResourceOpenCoordinator::Ports ports;
    // The four transaction ports all answer synchronously, so the coordinator gets the load
    // transaction's state back in the same call.
    ports.beginDataLoadTransaction = [](const DataLoadTransactionRequest& request) {
        return transaction(ZornaEventType::BeginDataLoadTransaction, request);
    };
    ports.advanceDataLoadTransaction = [](const QString& id) {
        return transaction(ZornaEventType::AdvanceDataLoadTransaction, id);
    };
    ports.cancelDataLoadTransaction = [](const QString& id) {
        return transaction(ZornaEventType::CancelDataLoadTransaction, id);
    };
    ports.finishDataLoadTransaction = [](const QString& id) {
        return transaction(ZornaEventType::FinishDataLoadTransaction, id);
    };
    ports.prepareOpenPresentation = [](const ViewerCanvasOpenPresentationRequest& request) {
        return accepted(ZornaEventType::PrepareOpenPresentation, request);
    };
    ports.finalizeOpenPresentation = [](const QString& id) {
        return accepted(ZornaEventType::FinalizeOpenPresentation, id);
    };
    ports.rollbackOpenPresentation = [](const QString& id) {
        return accepted(ZornaEventType::RollbackOpenPresentation, id);
    };
    // An empty id stands for "no main window", which the coordinator cannot tell apart from a page
    // without an id.
    ports.currentPageId = [] {
        ZornaLayoutWindowController* controller = mainWindowController();
        return controller ? controller->getCurrentPageId() : QString();
    };
    ports.setCurrentPage = [](const QString& pageId) {
        ZornaLayoutWindowController* controller = mainWindowController();
        return controller ? controller->setCurrentPage(pageId) : false;
    };
    // The replaced entry is watched before the new window is requested, and only when both of its
    // ids are non-blank after trimming; with either id blank the open still goes ahead, only
    // without the watch.
    ports.openInNewWindow = [this](const TarsilonResourceOpen::OpenTarget& target) {
        ResourceCenterRecentModelsController* recent = recentModelsController();
        if (recent && !target.replacedRecentResourceId.trimmed().isEmpty() && !target.replacedRecentId.trimmed().isEmpty())
            recent->watchRecentEntry(target.replacedRecentResourceId, target.replacedRecentId);
        Bus::sendEvent(ZornaEventType::OpenInNewWindow, target);
    };
    ports.reportProgress = post<DataLoadProgress>(ZornaEventType::DataLoadProgressChanged);
    ports.reportSucceeded = post<DataLoadResult>(ZornaEventType::DataLoadSucceeded);
    ports.reportFailed = post<DataLoadFailure>(ZornaEventType::DataLoadFailed);
    // Cancel carries only whether a notice should be shown, so it cannot use the typed post
    // helper.
    ports.reportCanceled = [](bool showNotice) { Bus::sendEvent(ZornaEventType::DataLoadCanceled, showNotice); };
    ports.reportStartRejected = post<DataLoadFailure>(ZornaEventType::DataLoadStartRejected);
    ports.reportNewWindowRejected = post<TarsilonOpenRequest::ValidationResult>(ZornaEventType::OpenInNewWindowRejected);
    // Ports that reach the recent list look the controller up on every call, because the home page
    // and its controller can go away while the coordinator lives on; a missing controller makes
    // them do nothing.
    ports.setActiveRecentResource = [this](const QString& resourceId) {
        if (ResourceCenterRecentModelsController* recent = recentModelsController())
            recent->setActiveResourceId(resourceId);
    };
    ports.notifyResourceUsageChanged = [] { Bus::sendEvent(ZornaEventType::ResourceUsageChanged); };
    // Without the data-size service the request is reported as not started (false).
    ports.requestDataSizeCollection = [this](const DataSizeRequest& request) {
        return m_dataSizeService ? m_dataSizeService->requestDataSizeCollection(request) : false;
    };
    ports.notifyDataSizePending = [this](const QString& resourceId, const QString& requestKey,
                                         const QString& contentVersion) {
        if (ResourceCenterRecentModelsController* recent = recentModelsController())
            recent->beginDataSizeCollection(resourceId, requestKey, contentVersion);
    };
    ports.publishDataSize = [this](const DataSizeCollectionResult& result) {
        if (ResourceCenterRecentModelsController* recent = recentModelsController())
            recent->applyDataSizeCollectionResult(result);
    };
    ports.requestStableFrameCapture = [](const ViewerCanvasStableFrameCaptureRequest& request) {
        return accepted(ZornaEventType::RequestStableFrameCapture, request);
    };
    ports.notifyModelAlreadyOpen = [this] { showModelAlreadyOpen(); };
    m_openCoordinator->setPorts(std::move(ports));
}

// Brings the canvas page forward first, then shows a three-second information notice.
void AssetLobby::showModelAlreadyOpen()
{
    if (ZornaLayoutWindowController* controller = mainWindowController())
        controller->setCurrentPage(TarsilonLayoutIds::CanvasPageId);
    MessageBarInfo info;
    info.title = QCoreApplication::translate("AssetLobby", "Model already open");
    info.type = UxNotificationInformation;
    info.displayTime = 3000;
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    // Upserting under one fixed key with UpdateInPlace means repeated "already open" events
    // refresh a single notice instead of stacking new ones.
    const int id = manager->upsertNotification(QStringLiteral("ResourceCenterHome.ModelAlreadyOpen"), info,
                                               UxNotificationManager::UpdateInPlace);
    // Only a positive id is taken as a shown notice that can be asked to draw attention.
    if (id > 0)
        manager->requestNotificationAttention(id);
}

/*
 * Wires the cloud asset module into the host application. It builds the cloud page, the download
 * centre, the account header button, the settings page with its controller, and the canvas
 * download status button, and wraps each in a contribution object. preInitialize creates the
 * widgets and contributions, initialize subscribes to bus events and to global singletons,
 * postInitialize installs the storage port, restores tasks and registers the contributions,
 * preStop pauses downloads and unregisters, and stop deletes everything. m_sharedConnections keeps
 * the connections to the singletons so that stop can cut them.
 */
#include "VespiraAssets.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadManager.h"
#include "DownloadCenterActionWiring.h"
#include "ResourceCenterAccountHeaderButton.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraView.h"
#include "SettingAccountController.h"
#include "SettingAccountPage.h"
#include "VespiraAccountHeaderTexts.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraDownloadStatusButton.h"
#include "VespiraDownloadStatusFlyout.h"
#include "VespiraDownloadStatusText.h"

#include <AppSettingsManager.h>
#include <TarsilonCanvasBottomContribution.h>
#include <TarsilonDownloadStorage.h>
#include <TarsilonRecentRecoveryContribution.h>
#include <TarsilonResourceCenterHeaderContribution.h>
#include <TarsilonResourceCenterNavigationContribution.h>
#include <TarsilonSettingPageContribution.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxNotificationManager.h>
#include <VespiraDownloadFolderProbe.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QGuiApplication>

using namespace ResourceCenterVespira;
using namespace TarsilonUiContribution;
using TarsilonResourceCenterAccount::AccountViewModel;
using TarsilonResourceCenterAccount::SignInPreferenceViewModel;
using TarsilonVespiraMaterializationRecovery::ReadyMaterialization;

namespace {

const QString kLogTag = QStringLiteral("VespiraAssets");
// Glyph codes passed to UxIcon::getFluentIcon. The downloads glyph is shared by the status button
// and the download centre node.
constexpr int kCloudGlyph = 0xE753;
constexpr int kDownloadsGlyph = 0xE896;

// Registers T under its fully spelled-out name, so the meta-type system can resolve signal
// signatures and variants that use the namespaced spelling rather than the unqualified one.
template <typename T>
void registerNamed(const char* name)
{
    qRegisterMetaType<T>(name);
}

} // namespace

VespiraAssets::VespiraAssets()
{
    // The status refresh timer is created but not started here; stop() halts it.
    m_statusRefreshTimer = new QTimer(this);
    m_statusRefreshTimer->setInterval(1000);
    connect(m_statusRefreshTimer, &QTimer::timeout, this, &VespiraAssets::refreshDownloadStatusItem);
    // qobject_cast yields null when the application is not a QGuiApplication, and the flag is then
    // left untouched.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_applicationActive = gui->applicationState() == Qt::ApplicationActive;

    // Types are registered in the constructor, so they are known before any contribution or bus
    // call of the later life-cycle steps carries them.
    registerNamed<TarsilonResourceCenterAccount::AccountViewModel>("TarsilonResourceCenterAccount::AccountViewModel");
    registerNamed<TarsilonResourceCenterAccount::SignInAttentionState>(
        "TarsilonResourceCenterAccount::SignInAttentionState");
    registerNamed<TarsilonRecentRecovery::ActionRegistration>("TarsilonRecentRecovery::ActionRegistration");
    registerNamed<TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement>(
        "TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement");
    registerNamed<ReadyMaterialization>("TarsilonVespiraMaterializationRecovery::ReadyMaterialization");
    registerNamed<SignInPreferenceViewModel>("TarsilonResourceCenterAccount::SignInPreferenceViewModel");
    registerNamed<SignInRequestResult>("ResourceCenterVespira::SignInRequestResult");
    registerNamed<ResourceCenterNavigationActivationContext>(
        "TarsilonUiContribution::ResourceCenterNavigationActivationContext");
    registerNamed<ResourceCenterNavigationNodeRegistration>(
        "TarsilonUiContribution::ResourceCenterNavigationNodeRegistration");
    registerNamed<ResourceCenterHeaderRegistration>("TarsilonUiContribution::ResourceCenterHeaderRegistration");
    registerNamed<SettingPageRegistration>("TarsilonUiContribution::SettingPageRegistration");
}

VespiraAssets::~VespiraAssets()
{
    // stop() tolerates being called again after the host's own stop: delete on a null pointer does
    // nothing, and resetting an empty unique_ptr does nothing.
    stop();
}

ZornaModuleMetadata VespiraAssets::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("VespiraAssets"), 1};
}

ResourceCenterVespiraView* VespiraAssets::cloudView() const
{
    return m_cloudView.data();
}

ResourceCenterDownloadCenterView* VespiraAssets::downloadCenterView() const
{
    return m_downloadCenterView.data();
}

ResourceCenterAccountHeaderButton* VespiraAssets::headerButton() const
{
    return m_headerButton.data();
}

SettingAccountPage* VespiraAssets::settingsPage() const
{
    return m_settingsPage.data();
}

SettingAccountController* VespiraAssets::settingsController() const
{
    return m_settingsController.data();
}

VespiraDownloadStatusButton* VespiraAssets::statusButton() const
{
    return m_statusButton.data();
}

VespiraDownloadStatusFlyout* VespiraAssets::statusFlyout() const
{
    return m_statusFlyout.data();
}

// Maps a stable id to its contribution object. An id whose object was never created or has already
// been reset reports false, and so does any id not listed here.
bool VespiraAssets::isContributionRegistered(const QString& stableId) const
{
    if (stableId == QLatin1String(VespiraNodeId))
        return m_vespiraNode && m_vespiraNode->isRegistered();
    if (stableId == QLatin1String(DownloadsNodeId))
        return m_downloadsNode && m_downloadsNode->isRegistered();
    if (stableId == QLatin1String(HeaderItemId))
        return m_headerContribution && m_headerContribution->isRegistered();
    if (stableId == QLatin1String(CanvasItemId))
        return m_canvasContribution && m_canvasContribution->isRegistered();
    if (stableId == QLatin1String(SettingsPageId))
        return m_settingsContribution && m_settingsContribution->isRegistered();
    if (stableId == QLatin1String(RecentActionId))
        return m_recentAction && m_recentAction->isRegistered();
    return false;
}

// ---- Life cycle ---------------------------------------------------------------------------------------

bool VespiraAssets::preInitialize(const QMap<QString, QVariant>&)
{
    // Reads the application state again here and then follows its changes through
    // onApplicationStateChanged.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_applicationActive = gui->applicationState() == Qt::ApplicationActive;
        connect(gui, &QGuiApplication::applicationStateChanged, this, &VespiraAssets::onApplicationStateChanged);
    }
    // The order matters. The settings page must exist before wireSettingsToCloudView, which needs
    // the cloud view too. The cloud view must come before the downloads node, which connects to it
    // and reads the account model copied there. The recent recovery action uses the cloud view as
    // its receiver.
    createStatusItems();
    createSettingsPage();
    createVespiraNavigationContribution();
    wireSettingsToCloudView();
    createDownloadsNavigationContribution();
    createAccountHeaderContribution();
    createRecentRecoveryActionContribution();
    return true;
}

bool VespiraAssets::initialize()
{
    using Bus = ZornaEventManager;
    // Plain events are handled as they arrive. The registerSyncEvent routes below serve requests
    // that return a value to the sender.
    Bus::registerEvent(ZornaEventType::ShowCloudDownloads, this, &VespiraAssets::showCloudDownloads);
    Bus::registerEvent(ZornaEventType::ResourceCenterNavigationNodeActivated, this,
                       &VespiraAssets::handleNavigationNodeActivated);
    Bus::registerEvent(ZornaEventType::ResourceCenterActiveChanged, this,
                       &VespiraAssets::handleResourceCenterActiveChanged);
    Bus::registerSyncEvent(ZornaEventType::GetCloudAccount, this, &VespiraAssets::getCloudAccount);
    Bus::registerSyncEvent(ZornaEventType::GetCloudSignInPreference, this, &VespiraAssets::getCloudSignInPreference);
    Bus::registerSyncEvent(ZornaEventType::GetActiveCloudDownloadCount, this,
                           &VespiraAssets::activeCloudDownloadCount);
    Bus::registerSyncEvent(ZornaEventType::PauseActiveCloudDownloads, this,
                           &VespiraAssets::pauseActiveDownloadsForShutdown);
    Bus::registerEvent(ZornaEventType::CloudSignInRequest, this, &VespiraAssets::handleCloudSignInRequest);
    Bus::registerEvent(ZornaEventType::CloudSignOutRequest, this, &VespiraAssets::handleCloudSignOutRequest);
    Bus::registerEvent(ZornaEventType::CloudSwitchAccountRequest, this,
                       &VespiraAssets::handleCloudSwitchAccountRequest);
    Bus::registerEvent(ZornaEventType::CloudAutoSignInChanged, this, &VespiraAssets::handleCloudAutoSignInChanged);
    Bus::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                       &VespiraAssets::handleApplicationLanguageChanged);
    Bus::registerEvent(ZornaEventType::CloudLocalCopyAvailabilityChanged, this,
                       &VespiraAssets::handleCloudLocalCopyAvailabilityChanged);
    Bus::registerEvent(ZornaEventType::CloudLocalMaterializationRemoved, this,
                       &VespiraAssets::handleCloudLocalMaterializationRemoved);
    Bus::registerEvent(ZornaEventType::CanvasWidgetReady, this, &VespiraAssets::handleCanvasWidgetReady);
    // Tied to the pages as receivers: the routes go when the pages go.
    if (m_cloudView)
        Bus::registerEvent(ZornaEventType::ResourceUsageChanged, m_cloudView.data(),
                           &ResourceCenterVespiraView::handleResourceUsageChanged);
    if (m_downloadCenterView)
        Bus::registerEvent(ZornaEventType::ResourceUsageChanged, m_downloadCenterView.data(),
                           &ResourceCenterDownloadCenterView::refreshCurrentResourceUsageState);
    // The controller's account routes are added only once: eventsRegistered stops a second
    // initialize from adding them again. They are also added only when the controller has its page
    // and lives on this thread. postInitialize checks the same flag before seeding the controller.
    if (m_settingsController && !m_settingsController->eventsRegistered && m_settingsController->page()
        && m_settingsController->thread() == QThread::currentThread()) {
        m_settingsController->eventsRegistered = true;
        Bus::registerEvent(ZornaEventType::CloudAccountChanged, m_settingsController.data(),
                           &SettingAccountController::handleAccountChanged);
        Bus::registerEvent(ZornaEventType::CloudSignInPreferenceChanged, m_settingsController.data(),
                           &SettingAccountController::handleSignInPreferenceChanged);
    }
    // Asked by the quit dialog and the maintenance shutdown before they pause anything.
    Bus::registerSyncEvent(ZornaEventType::HasFinalizingCloudDownloads, this,
                           &VespiraAssets::hasFinalizingCloudDownloads);

    // When the notification closed is the download-folder one, matched by id, its stored state is
    // reset.
    m_sharedConnections << connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed,
                                   this, [](int id) {
                                       if (id == VespiraDownloadFolderNotification::notificationId())
                                           VespiraDownloadFolderNotification::resetState();
                                   });
    // Any change of the configured download root runs the folder check again.
    m_sharedConnections << connect(AppSettingsManager::instance(),
                                   &AppSettingsManager::vespiraDownloadRootDirectoryChanged, this,
                                   &VespiraAssets::checkDownloadRootFolder);
    // Each probe result refreshes the folder notification against the root configured at that
    // moment, together with the probed path.
    m_sharedConnections << connect(VespiraDownloadFolderProbe::instance(), &VespiraDownloadFolderProbe::resultReady,
                                   this, [this](const QString& path) {
                                       VespiraDownloadFolderNotification::refreshForDownloadRoot(
                                           AppSettingsManager::instance()->getVespiraDownloadRootDirectory(), this,
                                           path);
                                   });
    return true;
}

bool VespiraAssets::postInitialize()
{
    // Fetches the storage port over the bus and installs it before anything below reads download
    // storage. stop() installs an empty port again.
    const auto port = ZornaEventManager::sendSyncEventValue<TarsilonDownloadStorage::Port>(
        ZornaEventType::GetDownloadStoragePort);
    TarsilonDownloadStorage::installPort(port);

    if (m_downloadCenterView) {
        // After the download centre refreshes storage, the cloud page reloads its persisted tasks,
        // so both pages stay in step.
        if (m_cloudView)
            connect(m_downloadCenterView, &ResourceCenterDownloadCenterView::downloadStorageRefreshed, m_cloudView,
                    &ResourceCenterVespiraView::reloadPersistedTasks);
        m_downloadCenterView->startPendingDeletionCleanup(false);
        // Guarded, so that recovery requests arriving after the cloud page is deleted are dropped
        // rather than dereferenced.
        QPointer<ResourceCenterVespiraView> view = m_cloudView;
        connect(m_downloadCenterView, &ResourceCenterDownloadCenterView::downloadAgainRequested, this,
                [view](const TarsilonRecentRecovery::Request& request) {
                    if (view)
                        view->handleRecentRecoveryRequest(request);
                });
    }

    if (m_vespiraNode)
        m_vespiraNode->registerContribution();
    if (m_downloadsNode)
        m_downloadsNode->registerContribution();
    if (m_recentAction)
        m_recentAction->registerContribution();

    if (m_cloudView) {
        if (CloudDownloadManager* manager = m_cloudView->downloadManager()) {
            // Restores the tasks with the restoring flag set and then puts back its earlier value.
            // m_cloudView is checked again because the view may be gone after
            // restorePersistedTasks. Each active download is then fed through
            // onDownloadProgressChanged, so the status item counts downloads that were restored
            // and not only new ones.
            const bool restoring = m_cloudView->restoringPersistedTasks();
            m_cloudView->setRestoringPersistedTasks(true);
            manager->restorePersistedTasks();
            if (m_cloudView)
                m_cloudView->setRestoringPersistedTasks(restoring);
            for (const CloudDownloadProgress& progress : manager->activeDownloads())
                onDownloadProgressChanged(progress);
        }
        updateDownloadsActivity();
    }
    if (m_downloadCenterView) {
        // Announces the local copies that were already ready at start-up, then prepares the ones
        // still pending.
        for (const ReadyMaterialization& ready : m_downloadCenterView->readyMaterializations())
            announceMaterializationReady(ready);
        m_downloadCenterView->preparePendingMaterializations();
    }

    if (m_headerContribution)
        m_headerContribution->registerContribution();
    if (m_settingsContribution) {
        m_settingsContribution->registerContribution();
        // The controller is seeded from the bus only when its page really registered and its event
        // routes are in place on this thread, so it starts from the current account instead of
        // waiting for the next change event.
        if (m_settingsContribution->isRegistered() && m_settingsController && m_settingsController->eventsRegistered
            && m_settingsController->thread() == QThread::currentThread())
            m_settingsController->seedFromBus();
    }
    if (m_canvasContribution)
        m_canvasContribution->registerContribution();
    // Clears and then rebuilds the status item, so it reflects the downloads restored above.
    clearDownloadStatusItem();
    refreshDownloadStatusItem();
    // The in-use markers start once everything is up; only the first start does it.
    if (m_downloadCenterView && !m_downloadCenterView->usageMonitoringActive())
        m_downloadCenterView->activateRuntimeStateMonitoring();
    // Also checks the download root at start-up, not only when the setting changes.
    checkDownloadRootFolder();
    return true;
}

bool VespiraAssets::preStop()
{
    // If pausing fails, returns false before anything is unregistered or stopped.
    if (!pauseActiveDownloadsForShutdown())
        return false;
    // Every materialization service stops taking new work before the contributions go away.
    for (CloudMaterializationService* service : materializationServices())
        service->stopAccepting();
    if (m_recentAction)
        m_recentAction->unregisterContribution();
    if (m_cloudView) {
        m_cloudView->closeNotifications();
        if (CloudMaterializationService* service = m_cloudView->materializationService()) {
            service->stopAccepting();
            // Bounded: a job that outlives the wait holds copies and ends on its own; the service's
            // destructor in stop waits once more and then leaves it.
            if (!service->waitForRunning(service->shutdownWaitMsec()))
                qWarning().noquote() << QStringLiteral("[VespiraAssets] materialization still running after %1 ms")
                                            .arg(service->shutdownWaitMsec());
        }
    }
    // Unregisters the remaining contributions while their widgets still exist. They are deleted
    // only in stop().
    if (m_headerContribution)
        m_headerContribution->unregisterContribution();
    if (m_downloadsNode)
        m_downloadsNode->unregisterContribution();
    if (m_vespiraNode)
        m_vespiraNode->unregisterContribution();
    if (m_settingsContribution)
        m_settingsContribution->unregisterContribution();
    if (m_canvasContribution)
        m_canvasContribution->unregisterContribution();
    if (m_statusFlyout)
        m_statusFlyout->hide();
    // The download centre prepares for shutdown while the cloud page is still alive.
    if (m_downloadCenterView)
        m_downloadCenterView->prepareForShutdown();
    return true;
}

bool VespiraAssets::stop()
{
    // Resets every state flag, so that calling stop twice leaves the same state.
    m_pendingVespiraActivation = m_awaitingSignIn = m_signInDeferred = false;
    m_downloadsActivityShown = m_applicationActive = m_resourceCenterActive = m_downloadsNodeCurrent = false;
    m_statusRefreshTimer->stop();
    // These connections target singletons that outlive the module. Cutting them here stops their
    // callbacks as soon as stop runs, not only when this object is destroyed.
    for (const QMetaObject::Connection& c : m_sharedConnections)
        disconnect(c);
    m_sharedConnections.clear();
    // The folder notification is closed only when it holds an id above zero.
    if (VespiraDownloadFolderNotification::notificationId() > 0) {
        UxNotificationManager::getInstance()->closeNotification(VespiraDownloadFolderNotification::notificationId());
        VespiraDownloadFolderNotification::resetState();
    }
    m_activeDownloads.clear();
    clearDownloadStatusItem();

    // Each contribution object is released before the widget it wraps is deleted. The same holds
    // for the header, both nodes, the settings page and the canvas item.
    m_headerContribution.reset();
    delete m_headerButton.data();
    m_downloadsNode.reset();
    m_recentAction.reset();
    m_vespiraNode.reset();
    // The download centre first: it reads the cloud page's tasks while it goes.
    delete m_downloadCenterView.data();
    delete m_cloudView.data();
    // The empty port is installed only after both views that read download storage are deleted.
    TarsilonDownloadStorage::installPort(TarsilonDownloadStorage::Port());
    m_settingsContribution.reset();
    delete m_settingsController.data();
    delete m_settingsPage.data();
    m_canvasContribution.reset();
    // The member is cleared before hide and delete, so any handler reached during them finds no
    // flyout.
    if (VespiraDownloadStatusFlyout* flyout = m_statusFlyout.data()) {
        m_statusFlyout.clear();
        flyout->hide();
        delete flyout;
    }
    delete m_statusButton.data();
    return true;
}

// ---- Construction of the pages and items -------------------------------------------------------------

void VespiraAssets::createStatusItems()
{
    // The button starts hidden. The canvas contribution below places it with CanvasStatusLeft and
    // order 200.
    auto* button = new VespiraDownloadStatusButton;
    button->setButtonStyle(UxPushButton::TextAndIconStyle);
    button->setIcon(UxIcon::getFluentIcon(kDownloadsGlyph, 16, 16, 16));
    button->setSubtle(true);
    button->setNeutralTheme(true);
    button->setCheckable(true);
    button->setDensity(1);
    button->setCornerRadius(4);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->hide();
    m_statusButton = button;

    // The flyout opens above the button and closes on an outside click. The button is exempt from
    // this, so a click on it reaches toggleDownloadStatusFlyout instead of first dismissing the
    // flyout.
    UxFlyoutOptions options;
    options.anchor = button;
    options.lightDismiss = true;
    options.placement = UxFlyout::Top;
    auto* flyout = new VespiraDownloadStatusFlyout(options);
    flyout->setBackgroundEffect(UxFramelessWidget::Translucent);
    flyout->addNonDismissWidget(button);
    m_statusFlyout = flyout;

    connect(button, &QPushButton::clicked, this, &VespiraAssets::toggleDownloadStatusFlyout);
    connect(flyout, &VespiraDownloadStatusFlyout::viewDownloadsRequested, this, &VespiraAssets::showCloudDownloads);
    connect(flyout, &UxResultFlyout::finished, this, &VespiraAssets::onStatusFlyoutFinished);
    m_canvasContribution = std::make_unique<CanvasBottomItemContribution>(QString::fromLatin1(CanvasItemId),
                                                                          CanvasStatusLeft, 200, button, kLogTag);
}

void VespiraAssets::createSettingsPage()
{
    m_settingsPage = new SettingAccountPage;
    // The page title is only marked with QT_TRANSLATE_NOOP here. The context "SettingPanel" is
    // passed along, so it is translated at display time; the page has order 500.
    m_settingsController = new SettingAccountController(m_settingsPage, this);
    connect(m_settingsController, &SettingAccountController::viewActiveDownloadsRequested, this,
            &VespiraAssets::showCloudDownloads);
    m_settingsContribution = std::make_unique<SettingPageContribution>(
        QString::fromLatin1(SettingsPageId), QStringLiteral("SettingPanel"), QString::fromLatin1(QT_TRANSLATE_NOOP("SettingPanel", "Vespira")), 500,
        m_settingsPage.data(), m_settingsController.data(), kLogTag);
}

void VespiraAssets::createVespiraNavigationContribution()
{
    // The account and sign-in preference models are copied at once, so the downloads node and the
    // header have values before the first change signal arrives.
    auto* view = new ResourceCenterVespiraView;
    m_cloudView = view;
    updateDownloadCenterForeground();
    connect(view, &ResourceCenterVespiraView::accountViewModelChanged, this, &VespiraAssets::onAccountViewModelChanged);
    connect(view, &ResourceCenterVespiraView::signInPreferenceViewModelChanged, this,
            &VespiraAssets::onSignInPreferenceViewModelChanged);
    connect(view, &ResourceCenterVespiraView::deferredSignInRequestResolved, this,
            &VespiraAssets::onDeferredSignInRequestResolved);
    connect(view, &ResourceCenterVespiraView::localMaterializationRestored, this,
            &VespiraAssets::announceMaterializationReady);
    m_accountViewModel = view->accountViewModel();
    m_signInPreference = ResourceCenterVespiraView::signInPreferenceViewModel();

    ResourceCenterNavigationNodeRegistration node;
    node.stableId = QString::fromLatin1(VespiraNodeId);
    node.provider = Cloud;
    node.textContext = QStringLiteral("ResourceCenterNavigation");
    node.sourceText = QString::fromLatin1(QT_TRANSLATE_NOOP("ResourceCenterNavigation", "Vespira"));
    node.order = 200;
    node.icon = UxIcon::getFluentIcon(kCloudGlyph, 16, 16, 16);
    node.pageWidget = view;
    node.owner = view;
    node.defaultNode = false;
    QPointer<VespiraAssets> self(this);
    // Both callbacks hold a QPointer to the module. Once the module is gone, selection is refused
    // and activation returns false instead of dereferencing a dead object.
    node.selectionGuard = [self](const ResourceCenterNavigationActivationContext& context) {
        return self ? self->vespiraNodeSelectionGuard(context) : false;
    };
    node.activationHandler = [self](const ResourceCenterNavigationActivationContext&) { return !self.isNull(); };
    m_vespiraNode = std::make_unique<ResourceCenterNavigationNodeContribution>(node, kLogTag);
}

void VespiraAssets::wireSettingsToCloudView()
{
    // Wires nothing unless the controller, the cloud page and the settings page all exist.
    if (!m_settingsController || !m_cloudView || !m_settingsPage)
        return;
    QPointer<ResourceCenterVespiraView> view = m_cloudView;
    // Two providers. The first counts the current account's tasks in a counted status; for
    // example, one Downloading task of this scope, one of another scope and one finished task give
    // 1. The second pauses that account's downloads. With no view, manager or session adapter, the
    // count is 0 and the pause reports true.
    m_settingsController->setDownloadProviders(
        [view]() -> int {
            if (!view || !view->downloadManager() || !view->sessionAdapter())
                return 0;
            const SessionSnapshot snapshot = view->sessionAdapter()->sessionSnapshot();
            // A region outside China..NorthAmerica or a blank scope id means there is no account
            // to count for, so the count is 0.
            if (snapshot.serviceRegion < China || snapshot.serviceRegion > NorthAmerica
                || snapshot.accountScopeId.trimmed().isEmpty())
                return 0;
            int count = 0;
            for (const CloudDownloadManager::TaskRef& task : view->downloadManager()->tasks())
                count += task && task->serviceRegion == snapshot.serviceRegion
                                 && task->accountScopeId == snapshot.accountScopeId && VespiraAssets::isCountedStatus(task->status)
                             ? 1
                             : 0;
            return count;
        },
        [view]() -> bool {
            if (!view || !view->downloadManager() || !view->sessionAdapter())
                return true;
            const SessionSnapshot snapshot = view->sessionAdapter()->sessionSnapshot();
            return view->downloadManager()->pauseAccountDownloads(snapshot.serviceRegion, snapshot.accountScopeId);
        });
    connect(m_settingsController, &SettingAccountController::regionDetectionRequested, m_cloudView,
            &ResourceCenterVespiraView::startRegionDetection);
    connect(m_settingsController, &SettingAccountController::regionReconnectRequested, this,
            &VespiraAssets::handleRegionReconnect);
    // The page follows the view's region model through the signal and gets the current one now, so
    // it does not wait for the first change.
    connect(m_cloudView, &ResourceCenterVespiraView::regionConnectionViewModelChanged, m_settingsPage,
            &SettingAccountPage::setRegionConnectionViewModel);
    m_settingsPage->setRegionConnectionViewModel(m_cloudView->regionConnectionViewModel());
}

void VespiraAssets::createDownloadsNavigationContribution()
{
    auto* center = new ResourceCenterDownloadCenterView;
    m_downloadCenterView = center;
    // Starts the centre with the copied account: whether it is signed in, the region parsed from
    // its name with None as the fallback, and the scope id.
    center->setAccountContext(m_accountViewModel.signInState == ResourceCenterVespira::SignedIn,
                              serviceRegionFromName(m_accountViewModel.serviceRegionName, None),
                              m_accountViewModel.accountScopeId);
    if (ResourceCenterVespiraView* view = m_cloudView.data()) {
        connect(view, &ResourceCenterVespiraView::downloadProgressChanged, center,
                &ResourceCenterDownloadCenterView::applyDownloadProgress);
        connect(view, &ResourceCenterVespiraView::downloadFailureNotificationViewRequested, center,
                &ResourceCenterDownloadCenterView::showFailedDownloads);
        connect(view, &ResourceCenterVespiraView::downloadProgressChanged, this, &VespiraAssets::updateDownloadsActivity);
        connect(view, &ResourceCenterVespiraView::downloadProgressChanged, this,
                &VespiraAssets::onDownloadProgressChanged);
        // Turns the int region that the notification signals carry into ServiceRegion for the
        // centre's calls.
        auto region = [](int r) { return ServiceRegion(r); };
        connect(view, &ResourceCenterVespiraView::downloadCompletedNotificationOpenRequested, center,
                [center, region](int r, const QString& scope, const QString& id, const QString& version,
                                 const QString& path) {
                    center->requestOpenCompletedDownload(region(r), scope, id, version, path);
                });
        connect(view, &ResourceCenterVespiraView::downloadStartedNotificationViewRequested, center,
                &ResourceCenterDownloadCenterView::showDownloadingPage);
        connect(view, &ResourceCenterVespiraView::downloadCompletedNotificationViewRequested, center,
                [center, region](int r, const QString& scope, const QString& id, const QString& version,
                                 const QString& path) {
                    center->showCompletedDownload(region(r), scope, id, version, path);
                });
        connect(view, &ResourceCenterVespiraView::downloadCompletedNotificationReadRequested, center,
                [center, region](int r, const QString& scope, const QString& id, const QString& version,
                                 const QString& path) {
                    center->markCompletedDownloadRead(region(r), scope, id, version, path);
                });
        connectDownloadCenterActions(center, view->downloadActionController());
        QPointer<ResourceCenterDownloadCenterView> guardedCenter(center);
        // Guarded: once the centre is deleted, the cloud page gets a default TargetState instead
        // of a call into freed memory.
        view->setDownloadFeedbackTargetCallback([guardedCenter](const CloudDownloadProgress& progress) {
            return guardedCenter ? guardedCenter->downloadFeedbackTarget(progress)
                                 : VespiraDownloadFeedbackPolicy::TargetState();
        });
        QPointer<ResourceCenterVespiraView> guarded(view);
        // A sign-in asked for in the download centre goes to the cloud page, only while that page
        // still exists.
        connect(center, &ResourceCenterDownloadCenterView::signInRequested, view, [guarded] {
            if (guarded)
                guarded->requestSignIn();
        });
    }
    connect(center, &ResourceCenterDownloadCenterView::unreadCompletedCountChanged, this,
            &VespiraAssets::updateDownloadsBadge);
    connect(center, &ResourceCenterDownloadCenterView::localMaterializationRestored, this,
            &VespiraAssets::announceMaterializationReady);

    ResourceCenterNavigationNodeRegistration node;
    node.stableId = QString::fromLatin1(DownloadsNodeId);
    node.provider = Cloud;
    node.textContext = QStringLiteral("ResourceCenterNavigation");
    node.sourceText = QString::fromLatin1(QT_TRANSLATE_NOOP("ResourceCenterNavigation", "Download Center"));
    node.order = 300;
    node.icon = UxIcon::getFluentIcon(kDownloadsGlyph, 16, 16, 16);
    node.pageWidget = center;
    node.owner = center;
    QPointer<VespiraAssets> self(this);
    // Unlike the cloud node, this node has no selection guard, only the activation handler that
    // fails once the module is gone.
    node.activationHandler = [self](const ResourceCenterNavigationActivationContext&) { return !self.isNull(); };
    m_downloadsNode = std::make_unique<ResourceCenterNavigationNodeContribution>(node, kLogTag);
}

void VespiraAssets::createAccountHeaderContribution()
{
    // Fixed at 80 pixels high and free to grow in width. updateAccountHeader fills in its texts
    // before the contribution registers it.
    auto* button = new ResourceCenterAccountHeaderButton;
    button->setDensity(1);
    button->setFixedHeight(80);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setSubtle(true);
    connect(button, &QPushButton::clicked, this, &VespiraAssets::onAccountHeaderClicked);
    m_headerButton = button;
    updateAccountHeader();
    m_headerContribution =
        std::make_unique<ResourceCenterHeaderContribution>(QString::fromLatin1(HeaderItemId), 100, button, kLogTag);
}

void VespiraAssets::createRecentRecoveryActionContribution()
{
    TarsilonRecentRecovery::ActionRegistration action;
    action.stableId = QString::fromLatin1(RecentActionId);
    action.kind = 0;
    action.order = 200;
    action.translationContext = QStringLiteral("ResourceCenterHomeView");
    action.sourceText = QString::fromLatin1(QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Download Again"));
    action.receiver = m_cloudView.data();
    QPointer<ResourceCenterVespiraView> view = m_cloudView;
    // The handler answers with a default RequestResult once the cloud page is gone.
    action.handler = [view](const TarsilonRecentRecovery::Request& request) {
        return view ? view->handleRecentRecoveryRequest(request) : TarsilonRecentRecovery::RequestResult();
    };
    m_recentAction = std::make_unique<TarsilonRecentRecovery::ActionContribution>(action, kLogTag);
}

// These five in-progress statuses count as active downloads; every other status value returns
// false.
bool VespiraAssets::isCountedStatus(int status)
{
    return status == Resolving || status == Downloading || status == Verifying || status == Committing
           || status == Discarding;
}

#include "moc_VespiraAssets.cpp"

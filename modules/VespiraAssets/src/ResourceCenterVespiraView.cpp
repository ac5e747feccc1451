/*
 * Builds the cloud browsing page and wires it to its services. The constructor registers meta
 * types and builds a header with title and description. It adds a tool row (path bar, organization
 * box, search box, view switch) and a stacked body holding the card list, the table and the state
 * view. It then creates the session and gateway adapters, the download manager, the
 * materialization service, the controller and the download action controller, and connects them.
 * Controller signals feed entries, organizations, navigation, status and failures into the page.
 * User actions go back to the controller, or to the action controller, which calls the page
 * through the callbacks from makeDownloadActionCallbacks().
 */
#include "ResourceCenterVespiraView.h"

#include <AppSettingsManager.h>

#include "CloudDownloadManager.h"
#include "DownloadCenterDialogs.h"
#include "ResourceCenterActivationShortcuts.h"
#include "ResourceCenterVespiraGatewayAdapter.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraViewParts.h"
#include "VespiraPresentation.h"
#include "VespiraRegionDetector.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterCardViewModel.h>
#include <ResourceCenterPageFrame.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <ResourceCenterStateView.h>

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTableView.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

using namespace ResourceCenterVespira;

namespace {

// Registers each type under the spelled name, so queued and name-based connections that use that
// spelling can carry it. This runs on each construction; registering an already registered type
// returns its existing id.
void registerPageMetaTypes()
{
    qRegisterMetaType<TarsilonResourceCenterAccount::SignInAttentionState>(
        "TarsilonResourceCenterAccount::SignInAttentionState");
    qRegisterMetaType<TarsilonResourceCenterAccount::AccountViewModel>("TarsilonResourceCenterAccount::AccountViewModel");
    qRegisterMetaType<TarsilonResourceCenterAccount::SignInPreferenceViewModel>(
        "TarsilonResourceCenterAccount::SignInPreferenceViewModel");
}

// Runs inside createServices(), after the download manager exists and before the materialization
// service is created.
void registerDownloadMetaTypes()
{
    qRegisterMetaType<CloudDownloadStatus>("ResourceCenterVespira::CloudDownloadStatus");
    qRegisterMetaType<CloudDownloadProgress>("ResourceCenterVespira::CloudDownloadProgress");
    qRegisterMetaType<CloudMaterializationService::RepairPlan>("CloudMaterializationService::RepairPlan");
}

} // namespace

// The calls run in dependency order: connectServices() needs both the widgets from buildWidgets()
// and the objects from createServices(). The page then starts signed out, emits its view models
// and applies the saved service region last, once every service exists.
ResourceCenterVespiraView::ResourceCenterVespiraView(QWidget* parent)
    : QWidget(parent)
{
    registerPageMetaTypes();
    registerResourceCenterCardMetaTypes();
    buildWidgets();
    createServices();
    connectServices();

    // retranslateUi() also sets up the table columns and the default description, so it runs
    // before the first view mode and body state are applied.
    retranslateUi();
    applyViewMode();
    resetToSignedOut();
    // Only connections made during construction receive these first emissions; listeners connected
    // later must read accountViewModel() and signInPreferenceViewModel() directly.
    emit accountViewModelChanged(accountViewModel());
    emit signInPreferenceViewModelChanged(signInPreferenceViewModel());
    applyServiceRegionSetting(AppSettingsManager::instance()->getVespiraServiceRegion());
}

ResourceCenterVespiraView::~ResourceCenterVespiraView()
{
    // The service stops accepting work, drops its queued jobs and waits a bounded time for the running
    // one (which holds copies only); then the other children go with the page.
    delete m_materializationService;
    m_materializationService = nullptr;
    // What the services still announce while Qt deletes them (the download manager pauses its running
    // tasks on the way out) must not reach this page's handlers: its members are gone by then.
    const QList<QObject*> descendants = findChildren<QObject*>();
    for (QObject* child : descendants)
        child->disconnect(this);
    // The singleton senders are not children of the page, so findChildren() does not return them;
    // their connections to the page are cut separately here.
    UxNotificationManager::getInstance()->disconnect(this);
    AppSettingsManager::instance()->disconnect(this);
}

// Creates the header (title and description) and the body (tool row and content host) inside the
// page frame. The content host's stacked layout holds the card list, the table and the state view,
// in that order, and shows one of them at a time.
void ResourceCenterVespiraView::buildWidgets()
{
    setFocusPolicy(Qt::ClickFocus);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_frame = new ResourceCenterPageFrame(this);
    pageLayout->addWidget(m_frame, 1);

    QWidget* header = m_frame->headerWidget();
    QWidget* body = m_frame->bodyWidget();

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(24);
    m_titleLabel = new UxLabel(header);
    m_titleLabel->setObjectName(QStringLiteral("ResourceCenterVespiraTitle"));
    m_titleLabel->setTextStyle(6);
    m_titleLabel->setTextFormat(Qt::PlainText);
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch(1);
    m_frame->headerLayout()->addLayout(titleRow);

    m_descriptionLabel = new UxLabel(header);
    m_descriptionLabel->setObjectName(QStringLiteral("ResourceCenterVespiraDescription"));
    m_descriptionLabel->setTextStyle(2);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_frame->headerLayout()->addWidget(m_descriptionLabel);

    auto* toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(24);
    m_pathBar = new ResourceCenterVespiraPathNavigationBar(body);
    m_pathBar->setObjectName(QStringLiteral("ResourceCenterVespiraPathBar"));
    m_pathBar->setSubtle(true);
    m_pathBar->setBreadcrumbSubtle(false);
    m_pathBar->setBreadcrumbsInteractive(true);
    m_pathBar->setOverflowMode(1);
    m_pathBar->setMaximumWidth(960);
    m_pathBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    toolRow->addWidget(m_pathBar);

    m_organizationBox = new UxComboBox(body);
    m_organizationBox->setObjectName(QStringLiteral("ResourceCenterVespiraOrganizationBox"));
    m_organizationBox->setMinimumWidth(220);
    m_organizationBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_organizationBox->hide();
    toolRow->addWidget(m_organizationBox);

    m_searchBox = new UxLineEdit(body);
    m_searchBox->setObjectName(QStringLiteral("ResourceCenterVespiraSearchBox"));
    m_searchBox->setMinimumWidth(240);
    m_searchBox->setMaximumWidth(336);
    m_searchBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_searchBox->setClearButtonEnabled(true);
    toolRow->addWidget(m_searchBox);

    m_viewModeSwitch = new UxSegmentedControl(body);
    m_viewModeSwitch->setObjectName(QStringLiteral("ResourceCenterVespiraViewModeSwitch"));
    m_viewModeSwitch->setDisplayPolicy(0);
    toolRow->addWidget(m_viewModeSwitch);
    toolRow->addStretch(1);
    m_frame->bodyLayout()->addLayout(toolRow);

    m_cardList = new ResourceCenterCardListView(body);
    m_cardList->setObjectName(QStringLiteral("ResourceCenterVespiraEntryListView"));
    // Models and delegates are parented to their views, so each is deleted together with its view.
    m_cardModel = new QStandardItemModel(m_cardList);
    m_cardDelegate = new ResourceCenterResourceCardDelegate(QSize(256, 256), QSize(264, 264), m_cardList);
    m_cardList->setModel(m_cardModel);
    m_cardList->setItemDelegate(m_cardDelegate);
    m_cardList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_cardList->setViewMode(QListView::IconMode);
    m_cardList->setResizeMode(QListView::Adjust);
    m_cardList->setMovement(QListView::Static);
    m_cardList->setWrapping(true);
    m_cardList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cardList->setPointerSelectionMode(0);
    m_cardList->setUniformItemSizes(true);
    m_cardList->setItemWidthPolicy(1);
    m_cardList->setUniformItemWidth(264);
    m_cardList->setItemHeight(264);
    m_cardList->setMouseTracking(true);
    m_cardList->viewport()->setMouseTracking(true);
    m_cardList->setSpacing(16);
    m_cardList->setSubtle(true);

    m_table = new UxTableView(body);
    m_table->setObjectName(QStringLiteral("ResourceCenterVespiraEntryTableView"));
    m_tableModel = new QStandardItemModel(m_table);
    // Sorting reads Qt::UserRole and not the display text, so an item's sort key can differ from
    // its shown text.
    m_tableModel->setSortRole(Qt::UserRole);
    m_table->setModel(m_tableModel);
    m_statusDelegate = new ResourceCenterVespiraStatusDelegate(m_table);
    m_actionDelegate = new UxIconButtonDelegate(m_table);
    m_actionDelegate->setDensity(0);
    m_actionDelegate->setRevealPolicy(1);
    // Column 5 is drawn by the status delegate and column 6 by the icon-button delegate. The
    // double-click handler in connectServices() skips column 6, so clicking its buttons does not
    // also open the entry.
    m_table->setItemDelegateForColumn(5, m_statusDelegate);
    m_table->setItemDelegateForColumn(6, m_actionDelegate);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSubtle(true);
    m_table->setAlternatingRowColors(false);
    m_table->verticalHeader()->hide();
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setIconSize(QSize(20, 20));
    m_table->setDefaultRowHeight(40);
    m_table->setHeaderHeight(32);

    m_stateView = new ResourceCenterStateView(body);
    m_stateView->setObjectName(QStringLiteral("ResourceCenterVespiraBodyStateWidget"));

    m_contentHost = new QWidget(body);
    m_contentHost->setObjectName(QStringLiteral("ResourceCenterVespiraContentHost"));
    m_contentHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    m_stack = new QStackedLayout;
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_cardList);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_stateView);
    hostLayout->addLayout(m_stack);
    m_frame->bodyLayout()->addWidget(m_contentHost, 1);

    // The search timer is restarted on each keystroke, so applyVisibleEntries() runs once typing
    // has paused for SearchDelayMsec. The loading timer shows the indicator only if the page is
    // still busy after LoadingDelayMsec.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(SearchDelayMsec);
    m_loadingTimer = new QTimer(this);
    m_loadingTimer->setSingleShot(true);
    m_loadingTimer->setInterval(LoadingDelayMsec);

    // Keyboard activation in either view ends in activateEntry(), the same handler that
    // double-clicks reach.
    installActivationShortcuts(m_cardList, [this](const QModelIndex& index) { activateEntry(index); });
    installActivationShortcuts(m_table, [this](const QModelIndex& index) { activateEntry(index); });
    // Card resizes trigger a relayout only while cards are the current mode; resizeEvent() covers
    // resizes of the whole page.
    m_cardList->setResizeHook([this] {
        if (m_viewMode == Cards)
            scheduleCardLayout();
    });
}

// Objects are created in the order their constructors need: the gateway adapter and download
// manager take the session adapter, and the two controllers take the objects made before them. All
// are children of the page. The materialization service is also deleted explicitly in the
// destructor, so its wait, bounded here by MaterializationWaitMsec, runs before the other children
// go.
void ResourceCenterVespiraView::createServices()
{
    m_regionDetector = new VespiraRegionDetector(this);
    m_sessionAdapter = new ResourceCenterVespiraSessionAdapter(this);
    m_gatewayAdapter = new ResourceCenterVespiraGatewayAdapter(m_sessionAdapter, this);
    m_downloadManager = new CloudDownloadManager(m_sessionAdapter, this);
    registerDownloadMetaTypes();
    m_materializationService = new CloudMaterializationService(this);
    m_materializationService->setShutdownWaitMsec(MaterializationWaitMsec);
    m_controller = new ResourceCenterVespiraController(this);
    m_controller->setServices(m_sessionAdapter, m_gatewayAdapter);
    m_controller->setDownloadManager(m_downloadManager);
    // Every callback captures this page, so the callbacks stay valid only while the page lives;
    // the action controller is one of its children.
    m_actionController = new ResourceCenterVespiraDownloadActionController(
        m_controller, m_sessionAdapter, m_downloadManager, makeDownloadActionCallbacks(), this);
}

// Each callback forwards to a page method. notifyDownloadStarted does nothing while
// m_downloadNotifications is null.
ResourceCenterVespiraDownloadActionController::Callbacks ResourceCenterVespiraView::makeDownloadActionCallbacks()
{
    ResourceCenterVespiraDownloadActionController::Callbacks callbacks;
    callbacks.findEntry = [this](const QString& entryId) { return entryById(entryId); };
    callbacks.requestSignIn = [this] { return requestSignIn(); };
    callbacks.ensureDownloadFolderReady = [this](qint64 fileSize) { return ensureDownloadFolderUsable(fileSize, true); };
    callbacks.confirmDownload = [this](const Entry& entry, bool replace) { return confirmDownload(entry, replace); };
    callbacks.confirmRepair = [this](const CloudMaterializationService::RepairPlan& plan) {
        return confirmRepairPlan(plan);
    };
    callbacks.openEntry = [this](const Entry& entry) { openLocalResult(entry); };
    callbacks.notifyDownloadBeingSaved = [this] { showDownloadBeingSavedNotice(); };
    callbacks.confirmStop = [this](CloudDownloadStatus status) { return confirmTemporaryDataDeletion(status); };
    callbacks.notifyDownloadsDeleted = [this](const QStringList& names) { notifyDownloadTasksDeleted(names); };
    callbacks.reportRecentDownloadFailure = [this](const RecentDownloadRequest& request, const Error& error) {
        presentRecentDownloadFailure(request, error);
    };
    callbacks.notifyDownloadStarted = [this](const Entry& entry, const QString& taskId) {
        if (m_downloadNotifications)
            m_downloadNotifications->notifyDownloadStarted(entry, taskId);
    };
    return callbacks;
}

// Connects the widgets, timers and services to page handlers, then hands the download flow and
// automatic sign-in to their own helpers.
void ResourceCenterVespiraView::connectServices()
{
    connect(m_regionDetector, &VespiraRegionDetector::detectionStarted, this, [this] {
        // The start of region detection marks the connection as detecting and re-emits the region
        // view model at once.
        m_regionConnection.detecting = true;
        emit regionConnectionViewModelChanged(regionConnectionViewModel());
    });
    connect(m_stateView->actionButton(), &QAbstractButton::clicked, this, &ResourceCenterVespiraView::handleStateViewAction);
    connect(m_pathBar, &UxPathNavigationBar::backRequested, this, &ResourceCenterVespiraView::navigateToPath);
    connect(m_pathBar, &UxPathNavigationBar::forwardRequested, this, &ResourceCenterVespiraView::navigateToPath);
    connect(m_pathBar, &UxPathNavigationBar::upRequested, this, &ResourceCenterVespiraView::navigateToPath);
    connect(m_pathBar, &UxPathNavigationBar::refreshRequested, this, &ResourceCenterVespiraView::handleRefreshRequested);
    connect(m_pathBar, &UxPathNavigationBar::breadcrumbClicked, this,
            [this](int) { navigateToPath(m_pathBar->getPathSegments()); });
    connect(m_searchTimer, &QTimer::timeout, this, &ResourceCenterVespiraView::applyVisibleEntries);
    connect(m_loadingTimer, &QTimer::timeout, this, [this] {
        // If loading ended before the delay, m_busy is already false and no indicator is shown.
        if (m_busy)
            setLoadingIndicatorVisible(true);
    });
    connect(m_searchBox, &QLineEdit::textChanged, this, [this] { m_searchTimer->start(); });
    connect(m_viewModeSwitch, &UxSegmentedControl::currentChanged, this, [this](int index) {
        // Button data 1 selects Table and any other value selects Cards; choosing the current mode
        // again does nothing.
        const ViewMode mode = m_viewModeSwitch->buttonData(index).toInt() == 1 ? Table : Cards;
        if (mode != m_viewMode)
            setViewMode(mode);
    });
    connect(m_organizationBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Skips changes made while the page refills the box, the -1 index of an emptied box, and a
        // missing controller. Otherwise the organization id stored under Qt::UserRole is selected.
        if (m_refillingOrganizations || index < 0 || !m_controller)
            return;
        m_controller->selectOrganization(m_organizationBox->itemData(index, Qt::UserRole).toString());
    });
    connect(m_cardDelegate, &UxPreviewCardDelegateBase::cardDoubleClicked, this,
            [this](const QModelIndex& index) { activateEntry(index); });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != 6)
            activateEntry(index);
    });
    connect(m_actionDelegate, &UxIconButtonDelegate::iconButtonClicked, this,
            [this](const QModelIndex& index, int, const QVariant& data) {
                // The entry comes from the row's EntryRole data, and the clicked button's data
                // string names the action passed to the action controller.
                const Entry entry = index.data(EntryRole).value<Entry>();
                if (m_actionController)
                    m_actionController->handleAction(entry.entryId, data.toString());
            });
    connect(m_cardList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResourceCenterVespiraView::syncSelectionFromCards);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResourceCenterVespiraView::syncSelectionFromTable);
    connect(m_table->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &ResourceCenterVespiraView::showHeaderMenu);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        // A resize counts as the user's only if it really changes the size, comes after the first
        // width application and does not happen during a programmatic apply.
        if (!m_applyingWidths && m_widthsAppliedOnce && oldSize != newSize)
            m_userResizedColumns = true;
    });

    connect(m_controller, &ResourceCenterVespiraController::loginRequired, this,
            &ResourceCenterVespiraView::resetToSignedOut);
    connect(m_controller, &ResourceCenterVespiraController::organizationsChanged, this,
            &ResourceCenterVespiraView::handleOrganizationsChanged);
    connect(m_controller, &ResourceCenterVespiraController::entriesChanged, this,
            &ResourceCenterVespiraView::handleEntriesChanged);
    connect(m_controller, &ResourceCenterVespiraController::entryThumbnailChanged, this,
            &ResourceCenterVespiraView::handleEntryThumbnailChanged);
    connect(m_controller, &ResourceCenterVespiraController::navigationStackChanged, this,
            &ResourceCenterVespiraView::handleNavigationStackChanged);
    connect(m_controller, &ResourceCenterVespiraController::operationStatusChanged, this,
            &ResourceCenterVespiraView::handleOperationStatusChanged);
    connect(m_controller, &ResourceCenterVespiraController::downloadProgressChanged, this,
            &ResourceCenterVespiraView::handleDownloadProgress);
    connect(m_controller, &ResourceCenterVespiraController::queryFailed, this,
            &ResourceCenterVespiraView::handleQueryFailed);
    connect(m_materializationService, &CloudMaterializationService::materializationProgressChanged, this,
            &ResourceCenterVespiraView::handleMaterializationProgress);
    // Forgets the id of the closed notification. Closing the failed-downloads notification also
    // drops the collected failures, and closing the being-saved notice resets its id to -1.
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this, [this](int id) {
        m_notificationIds.remove(id);
        if (id == m_failedDownloadsNotificationId) {
            m_failedDownloadsNotificationId = -1;
            m_failedDownloads.clear();
        }
        if (id == m_downloadBeingSavedNotificationId)
            m_downloadBeingSavedNotificationId = -1;
    });
    connect(m_sessionAdapter, &AccountSessionPort::loginFinished, this, &ResourceCenterVespiraView::handleLoginFinished);
    connect(m_sessionAdapter, &AccountSessionPort::sessionSnapshotChanged, this, [this](const SessionSnapshot& snapshot) {
        // A SigningIn snapshot switches the page into its signing-in state.
        if (snapshot.state == ResourceCenterVespira::SigningIn)
            enterSigningInState();
        // The session expires before the failed request is answered, and the controller drops that
        // answer with the rest of the browsing state: the page says why it signed out.
        if (snapshot.state == ResourceCenterVespira::Expired && m_bodyState == SignedOut)
            setBodyState(SessionExpired);
        // Both view models are re-emitted on every snapshot change, whatever the state.
        emit accountViewModelChanged(accountViewModel());
        emit regionConnectionViewModelChanged(regionConnectionViewModel());
    });
    connectDownloadFlow();
    connectAutomaticSignIn();
}

void ResourceCenterVespiraView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Any sign-in notification is closed each time the page is shown.
    closeSignInNotification();
    if (!m_firstShowDone) {
        m_firstShowDone = true;
        // On the first show only, a controller without a snapshot gets the adapter's current one.
        // With no adapter, loginRequired is emitted for the controller, and the connection above
        // turns it into resetToSignedOut().
        if (m_controller && !m_controller->hasSessionSnapshot()) {
            if (m_sessionAdapter)
                m_controller->setSessionSnapshot(m_sessionAdapter->sessionSnapshot());
            else
                emit m_controller->loginRequired();
        }
    }
    // The card layout is rescheduled on every show, not only the first.
    scheduleCardLayout();
}

void ResourceCenterVespiraView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both the card layout and the column widths are rescheduled for the new size.
    scheduleCardLayout();
    scheduleColumnWidths();
}

void ResourceCenterVespiraView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A language change rebuilds all translated text through retranslateUi().
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void ResourceCenterVespiraView::retranslateUi()
{
    // A followed materialization with a non-zero phase has its status text regenerated in the
    // current language.
    if (!m_followedMaterializationId.isEmpty() && m_followedMaterialization.phase != 0)
        m_transientStatusText = materializationProgressText(m_followedMaterialization, true);
    m_titleLabel->setText(tr("Vespira"));
    // The default description is used only when both the description and the transient status are
    // blank, so other text survives a language change.
    if (m_descriptionText.trimmed().isEmpty() && m_transientStatusText.trimmed().isEmpty())
        m_descriptionText = tr("Use your Vespira account to browse projects, data sets, and results.");
    m_searchBox->setPlaceholderText(tr("Search current folder"));
    updateViewModeButtons();
    setupTableColumns();
    // A ready directory re-applies the visible entries; any other state refreshes only the header
    // description.
    if (m_directoryState == DirectoryReady)
        applyVisibleEntries();
    else
        updateHeaderDescription();
    applyBodyState();
    if (m_downloadNotifications) {
        m_downloadNotifications->retranslate();
        m_downloadNotifications->refreshFailedDownloadsNotification(false);
    }
    // An open sign-in notification for a failed automatic sign-in is presented again, so its text
    // appears in the new language.
    if (m_signInNotificationId > 0 && m_automaticSignInError.isFailure())
        presentAutomaticSignInFailure(m_automaticSignInError);
}

void ResourceCenterVespiraView::setViewMode(ViewMode mode)
{
    // The early return means repeating the current mode does nothing. Otherwise the switch buttons
    // are updated and applyViewMode() runs.
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    updateViewModeButtons();
    applyViewMode();
}

#include "moc_ResourceCenterVespiraView.cpp"

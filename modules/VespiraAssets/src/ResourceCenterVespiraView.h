/*
 * Declares the cloud resource-centre page widget, which owns its services and keeps the page state
 * they drive. The page tracks two separate state machines. DirectoryState records where sign-in
 * stands. BodyState records what the body area shows: content, a sign-in state, an empty result or
 * an error. Beside them sit the entries, the navigation stack and the organisations being browsed.
 * A separate group of fields tracks the automatic sign-in: the region it started in, an error
 * parked while region detection runs, and a one-time region failover. Further fields hold the ids
 * of notifications that are on screen, with -1 meaning none.
 */
#pragma once

#include "CloudDownloadTypes.h"
#include "CloudMaterializationService.h"
#include "ResourceCenterVespiraController.h"
#include "ResourceCenterVespiraDownloadActionController.h"
#include "VespiraAccountViewModels.h"
#include "VespiraDownloadFolderCheck.h"
#include "VespiraDownloadNotifications.h"
#include "VespiraPresentation.h"
#include "VespiraRecords.h"
#include "VespiraRegions.h"

#include <TarsilonRecentRecovery.h>
#include <TarsilonVespiraMaterializationRecovery.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class CloudDownloadManager;
class QModelIndex;
class QStackedLayout;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class ResourceCenterCardListView;
class ResourceCenterPageFrame;
class ResourceCenterResourceCardDelegate;
class ResourceCenterStateView;
class ResourceCenterVespiraGatewayAdapter;
class ResourceCenterVespiraPathNavigationBar;
class ResourceCenterVespiraSessionAdapter;
class ResourceCenterVespiraStatusDelegate;
class UxComboBox;
class UxIconButtonDelegate;
class UxLabel;
class UxLineEdit;
class UxSegmentedControl;
class UxTableView;
class UxPushButton;
class VespiraRegionDetector;
struct ResourceCenterCardViewModel;

// The cloud service's resource-centre page and the composition root of the plug-in: it creates the
// region detector, the session and gateway adapters, the download manager, the materialisation service
// and both controllers as its children and wires them to each other and to its views. GUI thread only.
class ResourceCenterVespiraView : public QWidget
{
    Q_OBJECT
public:
    // Sign-in phase of the directory; a new page starts at DirectorySignInRequired, not
    // DirectorySigningIn.
    enum DirectoryState : int {
        DirectorySigningIn = 0,
        DirectorySignInRequired = 1,
        DirectoryNoOrganization = 2,
        DirectoryReady = 3,
    };
    // What the body area shows. A new page starts at SignedOut. An automatic sign-in failure
    // forces SignedOut only from SignedOut, SigningIn or SessionExpired, so a page already showing
    // content keeps it.
    enum BodyState : int {
        Content = 0,
        SigningIn = 1,
        SignedOut = 2,
        NoOrganization = 3,
        NoOrganizationAtRoot = 4,
        EmptyFolder = 5,
        NoMatch = 6,
        RequestFailed = 7,
        SessionExpired = 8,
    };
    // Which of the two entry views is shown; a new page starts in Cards.
    enum ViewMode : int {
        Cards = 0,
        Table = 1,
    };
    // Custom data roles on the card and table model items. All values lie far above Qt::UserRole
    // (256), so they cannot clash with Qt's built-in roles.
    enum ItemRole : int {
        CardViewModelRole = 4856,
        EntryRole = 5357,
        InteractionRole = 5358,
    };

    // Both delays are in milliseconds.
    static constexpr int LoadingDelayMsec = 800;
    static constexpr int SearchDelayMsec = 250;
    // How long the destructor waits for a running materialisation before the members go.
    static constexpr int MaterializationWaitMsec = 30000;

    // The parent is optional; the page can be created standalone.
    explicit ResourceCenterVespiraView(QWidget* parent = nullptr);
    ~ResourceCenterVespiraView() override;

    // Services, for the module and the tests.
    ResourceCenterVespiraController* controller() const { return m_controller; }
    ResourceCenterVespiraDownloadActionController* downloadActionController() const { return m_actionController; }
    ResourceCenterVespiraSessionAdapter* sessionAdapter() const { return m_sessionAdapter; }
    ResourceCenterVespiraGatewayAdapter* gatewayAdapter() const { return m_gatewayAdapter; }
    CloudDownloadManager* downloadManager() const { return m_downloadManager; }
    CloudMaterializationService* materializationService() const { return m_materializationService; }
    VespiraRegionDetector* regionDetector() const { return m_regionDetector; }

    DirectoryState directoryState() const { return m_directoryState; }
    BodyState bodyState() const { return m_bodyState; }
    ViewMode viewMode() const { return m_viewMode; }
    bool isBusy() const { return m_busy; }
    bool isLoadingIndicatorShown() const { return m_loadingIndicatorShown; }
    bool isAtOrganizationRoot() const { return m_organizationRoot; }
    bool isDataSetLevel() const { return m_dataSetLevel; }
    QString descriptionText() const;
    QStringList pathSegments() const;

    // Requests of the module and other pages.
    ResourceCenterVespira::SignInRequestResult requestSignIn();
    bool switchAccount();
    void focusPrimaryControl();
    void closeNotifications();
    void clearTransientStatus();
    TarsilonResourceCenterAccount::AccountViewModel accountViewModel() const;
    // Static, so it does not depend on any page's state. saveAutoSignInPreference re-announces it
    // after changing the stored flag.
    static TarsilonResourceCenterAccount::SignInPreferenceViewModel signInPreferenceViewModel();
    ResourceCenterVespira::RegionConnectionViewModel regionConnectionViewModel() const;
    // The region code calls announceAccountViewModel whenever the session endpoint actually
    // changes, and when the attention state first turns to AutomaticSignInFailed.
    void announceAccountViewModel();
    void announceSignInPreferenceViewModel();
    void announceRegionConnectionViewModel();
    void handleLocalResourceRemoved(const QVariantMap& payload);
    TarsilonRecentRecovery::RequestResult handleRecentRecoveryRequest(const TarsilonRecentRecovery::Request& request);
    // In Auto mode without an endpoint override, this runs from a deferred call when no valid
    // concrete detection exists yet.
    void startRegionDetection();
    void reloadPersistedTasks();
    void handleResourceUsageChanged();
    void activateNavigationNode(const QByteArray& stableId);
    QString findDownloadResultRoot(const QString& path) const;
    // Static and pure on the text it is given; no page state is read.
    static QString normalizeDownloadRoot(const QString& text);
    void notifyDownloadTasksDeleted(const QStringList& taskNames);

    // Views, for the tests.
    void setViewMode(ViewMode mode);
    void navigateToPath(const QStringList& segments);
    void resetColumnWidths();
    ResourceCenterVespiraPathNavigationBar* pathBar() const { return m_pathBar; }
    UxComboBox* organizationBox() const { return m_organizationBox; }
    UxLineEdit* searchBox() const { return m_searchBox; }
    ResourceCenterCardListView* cardList() const { return m_cardList; }
    UxTableView* table() const { return m_table; }
    QStandardItemModel* cardModel() const { return m_cardModel; }
    QStandardItemModel* tableModel() const { return m_tableModel; }
    ResourceCenterStateView* stateView() const { return m_stateView; }
    UxLabel* descriptionLabel() const { return m_descriptionLabel; }

    // Counts the calls to raiseDownloadFailure, so tests can check how often the failure
    // notification came up.
    int failureNotificationRaises() const { return m_failureNotificationRaises; }
    void handleDownloadProgress(const ResourceCenterVespira::CloudDownloadProgress& progress);
    // Both are static and judge only the code or error passed in. isTransientError decides whether
    // a failed automatic sign-in may fail over to another region.
    static bool isAuthenticationError(const QString& code);
    static bool isTransientError(const ResourceCenterVespira::Error& error);
    static QString actionIdForKind(int kind);

    // The download flow: dialogs, folder check, opening results, notifications and entry states
    // (ResourceCenterVespiraViewDownloads.cpp).
    bool ensureDownloadFolderUsable(qint64 fileSize, bool notify);
    bool confirmDownload(const ResourceCenterVespira::Entry& entry, bool replace);
    bool confirmTemporaryDataDeletion(int status);
    bool confirmRepairPlan(const CloudMaterializationService::RepairPlan& plan);
    void presentRecentDownloadFailure(const ResourceCenterVespira::RecentDownloadRequest& request,
                                      const ResourceCenterVespira::Error& error);
    void openLocalResult(const ResourceCenterVespira::Entry& entry);
    void handleMaterializationFinished(const CloudMaterializationService::Result& result);
    static QString userMessageForError(const ResourceCenterVespira::Error& error);
    void applyDownloadProgress(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void refreshTableRowActions(int row, const ResourceCenterVespira::Entry& entry);
    VespiraDownloadNotifications* downloadNotifications() const { return m_downloadNotifications; }
    // Kept up to date by the module: the Download Center is the current page of an active application.
    void setDownloadCenterVisible(bool visible) { m_downloadCenterVisible = visible; }
    bool downloadCenterVisible() const { return m_downloadCenterVisible; }
    // Raised by the module around its restore of the persisted tasks: restored records notify nobody.
    void setRestoringPersistedTasks(bool restoring) { m_suppressDownloadNotifications = restoring; }
    bool restoringPersistedTasks() const { return m_suppressDownloadNotifications; }
    // Takes a function that maps a download's progress to the feedback target state.
    void setDownloadFeedbackTargetCallback(
        std::function<VespiraDownloadFeedbackPolicy::TargetState(const ResourceCenterVespira::CloudDownloadProgress&)>
            callback);
    // Tests: the folder health check the page runs (the real check when empty).
    void setDownloadFolderCheck(ResourceCenterVespira::DownloadFolderCheck check) { m_folderCheck = std::move(check); }
    // The id of the followed materialisation; it is empty when none is followed.
    QString pendingOpenOperationId() const { return m_followedMaterializationId; }

    // Region connection and automatic sign-in (ResourceCenterVespiraViewAutoSignIn.cpp).
    void applyServiceRegionSetting(const QString& regionName);
    // Returns false without announcing anything when there is no session adapter or the URL is
    // blank after trimming.
    bool applyServiceEndpoint(int region, const QString& apiBaseUrl, bool overridden);
    void handleRegionDetectionFinished(const ResourceCenterVespira::RegionDetectionResult& result);
    void startAutomaticSignIn();
    void resumeSignInAfterDetection();
    bool retrySignInInNextRegion();
    void handleAutomaticSignInFailure(const ResourceCenterVespira::Error& error);
    void presentAutomaticSignInFailure(const ResourceCenterVespira::Error& error);
    void closeSignInNotification();
    void saveAutoSignInPreference(bool enabled);
    // Holds -1 when no sign-in failure notification is open.
    int signInNotificationId() const { return m_signInNotificationId; }
    // Drops a parked automatic sign-in failure, the attempt region and the failover state.
    void resetAutomaticSignInAttempt();
    // Drops a deferred sign-in, its notification and the attention state.
    void clearDeferredSignIn();
    // While set, the page starts no automatic sign-in by itself (the module raises it on sign-out).
    void setAutomaticSignInAttempted(bool attempted) { m_automaticSignInStarted = attempted; }
    // Reads the same flag that startAutomaticSignIn checks first. retrySignInInNextRegion clears
    // it to permit one more attempt.
    bool automaticSignInAttempted() const { return m_automaticSignInStarted; }

signals:
    void localMaterializationRestored(const TarsilonVespiraMaterializationRecovery::ReadyMaterialization& materialization);
    // Carries SignInCompleted when the deferred sign-in dialog opened, otherwise
    // SignInUnavailable.
    void deferredSignInRequestResolved(ResourceCenterVespira::SignInRequestResult result);
    void accountViewModelChanged(const TarsilonResourceCenterAccount::AccountViewModel& viewModel);
    void signInPreferenceViewModelChanged(const TarsilonResourceCenterAccount::SignInPreferenceViewModel& viewModel);
    void regionConnectionViewModelChanged(const ResourceCenterVespira::RegionConnectionViewModel& viewModel);
    void downloadProgressChanged(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void downloadStartedNotificationViewRequested();
    void downloadFailureNotificationViewRequested(const QList<ResourceCenterVespira::CloudDownloadProgress>& failures);
    // The open, view and read requests carry the same key: region, account scope, resource id,
    // version and local path. A receiver can match them against one completed download.
    void downloadCompletedNotificationOpenRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);
    void downloadCompletedNotificationViewRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);
    void downloadCompletedNotificationReadRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);

protected:
    // Event overrides for first show, resizing and language or style changes.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Composition (ResourceCenterVespiraView.cpp).
    void buildWidgets();
    void createServices();
    void connectServices();
    ResourceCenterVespiraDownloadActionController::Callbacks makeDownloadActionCallbacks();
    void retranslateUi();

    // Entries, cards and table (ResourceCenterVespiraViewEntries.cpp).
    void applyVisibleEntries();
    void activateEntry(const QModelIndex& index);
    void handleEntryThumbnailChanged(const ResourceCenterVespira::Entry& entry);
    void showHeaderMenu(const QPoint& point);
    void setupTableColumns();
    void updateViewModeButtons();
    void applyViewMode();
    void syncSelectionFromCards();
    void syncSelectionFromTable();
    void scheduleCardLayout();
    void layoutCards();
    void scheduleColumnWidths();
    void applyColumnWidths(bool force);
    // The column set differs at data-set level, so widths are computed for the level passed in
    // rather than the current one.
    QList<int> computeTableColumnWidths(int availableWidth, bool dataSetLevel) const;
    QList<ResourceCenterVespira::Entry> organizationRootEntries() const;
    QList<QStandardItem*> makeTableRow(const ResourceCenterVespira::Entry& entry) const;
    QString currentEntryId() const;
    void selectEntry(const QString& entryId);
    ResourceCenterVespira::Entry entryById(const QString& entryId) const;
    ResourceCenterCardViewModel cardViewModelForEntry(const ResourceCenterVespira::Entry& entry) const;
    // The status text, progress and action button of a table row, from its entry.
    void setRowInteraction(int row);

    // Navigation and page states (ResourceCenterVespiraViewNavigation.cpp).
    void setBodyState(BodyState state, const ResourceCenterVespira::Error& error = {}, bool isSignInError = false);
    void applyBodyState();
    void setBusy(bool busy);
    void setLoadingIndicatorVisible(bool visible);
    void setDirectoryState(DirectoryState state);
    void handleOrganizationsChanged(const QList<ResourceCenterVespira::Organization>& organizations,
                                    const ResourceCenterVespira::Organization& current);
    void handleEntriesChanged(const QList<ResourceCenterVespira::Entry>& entries);
    void handleNavigationStackChanged(const QStringList& stack);
    void enterSigningInState();
    void resetToSignedOut();
    void clearBrowsingState();
    void updateHeaderDescription();
    void refreshDescriptionLabel();
    void updateDataSetLevel();
    void updatePathBar(bool record);
    static QString pathKey(const QStringList& segments);
    QString organizationCodeForPath(const QStringList& segments) const;
    QString currentOrganizationLabel() const;
    QString currentOrganizationCode() const;
    QString bodyErrorText() const;
    void handleStateViewAction();
    void handleRefreshRequested();

    // Sign-in (ResourceCenterVespiraSignIn.cpp).
    bool showSignInDialog(bool switching);
    void handleLoginFinished(const ResourceCenterVespira::LoginResult& result);
    void resetSignInAttempt();

    // Requests and download events (ResourceCenterVespiraViewRequests.cpp).
    void handleOperationStatusChanged(const QString& operationId, int status);
    void handleQueryFailed(const QString& operationId, const ResourceCenterVespira::Error& error);
    void handleMaterializationProgress(const QString& operationId, const QString& entryId,
                                       const ResourceCenterVespira::MaterializationProgress& progress);
    // Returns the id the notification manager gave the notification.
    int showNotification(const QString& title, const QString& text, int severity, int lifetimeMsec);
    void showDownloadBeingSavedNotice();
    // Hook of the download flow's failure notification; counts the raises meanwhile.
    void raiseDownloadFailure(const ResourceCenterVespira::CloudDownloadProgress& progress);

    // Automatic sign-in (ResourceCenterVespiraViewAutoSignIn.cpp).
    void connectAutomaticSignIn();
    void handleAutomaticLoginFinished(const ResourceCenterVespira::LoginResult& result);
    bool isDetectionHolding() const;
    // Region of the session when the current automatic attempt began. None after a reset.
    // retrySignInInNextRegion zeroes this region's probe data so the ranking looks elsewhere.
    int m_signInAttemptRegion = 0;
    // Set when startAutomaticSignIn was held back by a running detection.
    // resumeSignInAfterDetection clears it and starts the sign-in again.
    bool m_waitingForDetection = false;
    // Reset to -1 when the manager reports this notification closed, so a later failure creates a
    // new one instead of updating a dead id.
    int m_signInNotificationId = -1;
    // Nulls itself if the button is destroyed. Whether it is set tells whether the open
    // notification has an action button.
    QPointer<UxPushButton> m_signInNotificationButton;

    // Download flow (ResourceCenterVespiraViewDownloads.cpp).
    void connectDownloadFlow();
    VespiraDownloadNotifications* m_downloadNotifications = nullptr;
    bool m_downloadCenterVisible = false;
    std::function<VespiraDownloadFeedbackPolicy::TargetState(const ResourceCenterVespira::CloudDownloadProgress&)>
        m_feedbackTarget;
    // When empty, the page runs the real folder check.
    ResourceCenterVespira::DownloadFolderCheck m_folderCheck;

    // Widgets.
    ResourceCenterPageFrame* m_frame = nullptr;
    UxLabel* m_titleLabel = nullptr;
    UxLabel* m_descriptionLabel = nullptr;
    ResourceCenterVespiraPathNavigationBar* m_pathBar = nullptr;
    UxComboBox* m_organizationBox = nullptr;
    UxLineEdit* m_searchBox = nullptr;
    UxSegmentedControl* m_viewModeSwitch = nullptr;
    ResourceCenterCardListView* m_cardList = nullptr;
    QStandardItemModel* m_cardModel = nullptr;
    ResourceCenterResourceCardDelegate* m_cardDelegate = nullptr;
    UxTableView* m_table = nullptr;
    QStandardItemModel* m_tableModel = nullptr;
    ResourceCenterVespiraStatusDelegate* m_statusDelegate = nullptr;
    UxIconButtonDelegate* m_actionDelegate = nullptr;
    ResourceCenterStateView* m_stateView = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_contentHost = nullptr;
    QTimer* m_searchTimer = nullptr;
    QTimer* m_loadingTimer = nullptr;

    // Services (children of the page).
    VespiraRegionDetector* m_regionDetector = nullptr;
    ResourceCenterVespiraSessionAdapter* m_sessionAdapter = nullptr;
    ResourceCenterVespiraGatewayAdapter* m_gatewayAdapter = nullptr;
    CloudDownloadManager* m_downloadManager = nullptr;
    CloudMaterializationService* m_materializationService = nullptr;
    ResourceCenterVespiraController* m_controller = nullptr;
    ResourceCenterVespiraDownloadActionController* m_actionController = nullptr;

    // Page state.
    DirectoryState m_directoryState = DirectorySignInRequired;
    BodyState m_bodyState = SignedOut;
    ResourceCenterVespira::Error m_bodyError;
    bool m_bodyErrorIsSignIn = false;
    ViewMode m_viewMode = Cards;
    QList<ResourceCenterVespira::Organization> m_organizations;
    QList<ResourceCenterVespira::Entry> m_entries;
    ResourceCenterVespira::EntryFilter m_entryFilter;
    QStringList m_navigationStack;
    QStringList m_folderNames;
    QHash<QString, QStringList> m_rememberedStacks;
    QHash<QString, QString> m_rememberedOrganizations;
    bool m_organizationRoot = false;
    bool m_keepRoot = false;
    bool m_refillingOrganizations = false;
    bool m_dataSetLevel = false;
    // Ids of operations still running.
    QSet<QString> m_runningOperations;
    bool m_busy = false;
    bool m_loadingIndicatorShown = false;
    bool m_firstShowDone = false;
    // Column and card layout.
    bool m_widthsAppliedOnce = false;
    bool m_userResizedColumns = false;
    bool m_applyingWidths = false;
    bool m_widthPassQueued = false;
    bool m_cardLayoutQueued = false;
    bool m_cardLayoutRunning = false;
    bool m_syncingSelection = false;
    // Sign-in attempt.
    QString m_pendingLoginOperationId;
    QString m_pendingUserName;
    QString m_pendingPassword;
    bool m_pendingRememberPassword = false;
    bool m_pendingAutomaticSignIn = false;
    // Login operations whose results should be ignored when they finish.
    QSet<QString> m_abandonedLoginOperationIds;
    // Empty when the controller did not start the automatic login request.
    QString m_automaticSignInOperationId;
    bool m_credentialSaveFailed = false;
    // Moves to AutomaticSignInFailed on an automatic sign-in failure. The account view model is
    // announced only when the value actually changes.
    int m_attentionState = TarsilonResourceCenterAccount::NoAttention;
    ResourceCenterVespira::Error m_automaticSignInError;
    // A transient failure parked while detection still runs. It is retried in the next region, or
    // reported, once detection finishes.
    ResourceCenterVespira::Error m_deferredAutomaticSignInError;
    bool m_deferredAutomaticSignInErrorPending = false;
    bool m_deferredSignInRequested = false;
    // Guards startAutomaticSignIn so a page makes at most one automatic attempt until the flag is
    // cleared.
    bool m_automaticSignInStarted = false;
    // Computed at each start. It is true only for an attempt begun while detection was still
    // running against an already known concrete region.
    bool m_automaticSignInFallbackAllowed = false;
    // Limits each attempt to a single region failover; resetAutomaticSignInAttempt clears it.
    bool m_automaticSignInFallbackUsed = false;
    // Region connection.
    ResourceCenterVespira::RegionConnectionViewModel m_regionConnection;
    // Header texts.
    QString m_transientStatusText;
    QString m_descriptionText;
    // The followed materialisation.
    QString m_followedMaterializationId;
    ResourceCenterVespira::MaterializationProgress m_followedMaterialization;
    // Notifications.
    QSet<int> m_notificationIds;
    // Notification ids are -1 while none is open.
    int m_failedDownloadsNotificationId = -1;
    QList<ResourceCenterVespira::CloudDownloadProgress> m_failedDownloads;
    int m_downloadBeingSavedNotificationId = -1;
    // Attempt keys whose completion notice should not be shown.
    QSet<QString> m_suppressedCompletedAttemptKeys;
    bool m_suppressDownloadNotifications = false;
    int m_failureNotificationRaises = 0;
};

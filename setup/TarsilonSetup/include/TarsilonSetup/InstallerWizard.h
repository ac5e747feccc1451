#pragma once

#include <TarsilonSetup/BackendOperationResult.h>
#include <TarsilonSetup/BackendRequest.h>
#include <TarsilonSetup/BackendRunner.h>
#include <TarsilonSetup/DesktopShortcut.h>
#include <TarsilonSetup/DiskSpace.h>
#include <TarsilonSetup/InstallIntegrity.h>
#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerFinishing.h>
#include <TarsilonSetup/InstallerDiagnostics.h>
#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerOperation.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include <os/ProcessTable.h>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class InstallerFilePathView;
struct TarsilonSoloLinkResponse;
class InstallerPageBody;
class QGridLayout;
class QLabel;
class QModelIndex;
class QVBoxLayout;
class TarsilonInlineErrorHint;
class QLayoutItem;
class QLineEdit;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class UxComboBox;
class UxDialog;
class UxLabel;
class UxProgressBar;
class UxPushButton;
class UxStyleButton;
class UxTreeView;
namespace InstallerUi {
class SelectionAlignment;
}

enum class InstallerWizardPage : int {
    Options = 0,
    Confirm = 1,
    Progress = 2,
    Completion = 3,
    Maintenance = 4,
    Repair = 5,
    Uninstall = 6,
};

// How an operation ended; the completion page turns it into its headline.
enum class InstallerOutcomeKind : int {
    Message = 0,
    Cancelled = 1,
    BackendExitCode = 2,
    FileInUse = 3,
    NewerVersionInstalled = 4,
    Succeeded = 5,
    SucceededRestartRequired = 6,
    UninstallCompleted = 7,
    UninstallIncomplete = 8,
    UninstallResultUnavailable = 9,
    UninstallUnmonitored = 10,
    UninstallerUnverified = 11,
    InstallResultUnconfirmed = 12,
    InstallResultUnverified = 13,
    RequiredStepFailed = 14,
    RepairIncomplete = 15,
    DeliveryCleanupIncomplete = 16,
};

// The frontend log beside a backend log: "bootstrapper_<complete base name>.log" in its folder; empty for
// an empty path.
QString frontendLogPathFor(const QString& backendLogPath);

// Removes a file, or a folder with everything below it (os::TreeRemoval: links are unlinked, never
// followed, and no other file system is entered). A missing path counts as removed; the path itself being
// a symbolic link or a mount point is refused.
bool removePathNoFollow(const QString& path);
// True when the folder `base` is this account's and no other account may change it (no shared folder).
bool temporaryFolderIsOwn(const QString& base);

// The cleanup failure detail without the lines whose one failed path lies in one of `roots` and no longer
// exists. Lines naming no path or several paths are kept; the detail comes back unchanged when no line was
// dropped, else as the kept lines (trimmed) joined with "\n".
QString dropResolvedCleanupFailures(const QString& detail, const QStringList& roots);

// 0 nothing installed (or no installed version), 1 installed older than the package, 2 same, 3 newer.
enum class MaintenanceRelation : int { None = 0, Older = 1, Same = 2, Newer = 3 };

// -1, 0 or 1: dotted versions compared part by part as decimal integers; a missing, empty or non-numeric
// part counts as 0 ("1.0" = "1.0.0", "1.10" > "1.9", "1.0.a" < "1.0.1").
int compareVersions(const QString& a, const QString& b);

// One entry of a modify's added or removed list.
struct SelectionChange
{
    QString id;
    QString title;
    bool operator==(const SelectionChange& o) const { return id == o.id && title == o.title; }
};


// How the last run ended, as the Completion page shows it.
enum class CompletionState : int { None = 0, Finished = 1, NewerVersionInstalled = 2, Cancelled = 3 };

// The whole setup user interface and its state: loads the manifest, the feature model and the recorded
// installation, decides whether this run installs, upgrades or maintains, and moves between the seven pages
// of one page stack under a shared title, description and button row.
//
// GUI thread only. The constructor never fails: an unusable manifest ends on the Completion page with the
// error. The page bodies are built by their own page code; until then each page shows its titles and buttons.
// Stable object names: "InstallerTitle", "InstallerDescription", "InstallerBackButton", "InstallerNextButton",
// "InstallerCancelButton", "UninstallDisplayLanguageSelector", "MaintenanceModifyButton",
// "MaintenanceRepairButton", "MaintenanceUninstallButton", "InstallDirectoryEdit", "InstallBrowseButton",
// "InstallerLanguageSelector", "RepairLanguageSelector", "InstallationContentTree", "SpaceEstimateLabel",
// "DiskSpaceHint", "RepairSpaceEstimateLabel", "RepairDiskSpaceHint", "ContentDescriptionTitle",
// "ContentDescriptionText", "ContentIncludesBlock", "CompletionLaunchCheckBox", "CompletionResultLabel",
// "installer_failed_file_path", "installer_file_cleanup_issues", "ProgressNoteLabel".
class InstallerWizard : public QWidget
{
    Q_OBJECT
public:
    // `arguments` defaults to the application's arguments (read for "--uninstall").
    explicit InstallerWizard(const QString& manifestPath, QWidget* parent = nullptr,
                             std::optional<QStringList> arguments = std::nullopt);
    ~InstallerWizard() override;

    void showPage(InstallerWizardPage page);
    void retranslateUi();
    void refillLanguageSelectors();
    // Whether the window may close now (asked by the window's close event).
    bool requestClose();
    QString windowTitleText() const;
    QWidget* titleBarWidget() const;

    QString normalizeInstallDirectory(const QString& text) const;
    // True when an install or upgrade goes to a folder of the user's choice (a first install, a new location)
    // rather than to the installation's own folder; the choice is normalised and must be launchable.
    bool installPathChosen() const;
    MaintenanceRelation maintenanceRelation() const;
    bool isUpgrade() const;
    QString backendInstallerPath() const;
    bool hasBackendInstaller() const;
    QString installationLanguageLocale() const;
    bool restartChoiceApplies() const;
    int selectedRestartChoice() const;
    QString operationVerb() const;
    QString optionsPageTitle() const;

    // Selections.
    bool checkSavedSelection(QString* reason) const;
    bool restoreSavedSelection(QString* reason);
    RequestedSelection requestedSelection() const;
    bool isContentSelected(const QString& id) const;
    QList<SelectionChange> selectionChanges(const RequestedSelection& first, const RequestedSelection& second,
                                            int direction) const;
    int countKeptSelections(const RequestedSelection& first, const RequestedSelection& second) const;
    const InstallerComponentNode* findTaskEntry(const QString& taskId) const;
    // The check item of a feature or task id in the content tree's model; nullptr when there is none.
    QStandardItem* contentCheckItem(const QString& id) const;
    QStandardItemModel* contentModel() const { return m_contentModel; }

    // Pages (built once by the constructor, in stack order) and the content tree of the Options page.
    InstallerPageBody* buildPathAndContentPage();
    InstallerPageBody* buildProgressPage();
    InstallerPageBody* buildCompletionPage();
    InstallerPageBody* buildMaintenancePage();
    InstallerPageBody* buildRepairPage();
    void buildInstallationContentTree();
    void focusContentItem(const QString& id);
    QString currentContentId() const { return m_currentContentId; }
    void updateContentDescription();
    void retranslateContentTree();
    void refreshContentSizeTexts();
    void fitContentTreeWidth();
    void updateInstallPathLock();
    void buildConfirmationPage();
    QWidget* buildInstallInformation(QWidget* card);
    QWidget* buildSelectedContentList(QWidget* card);
    QWidget* buildChangeSummary(QWidget* card);
    QString featureDisplayTitle(const QString& featureId) const;
    QString installerTaskTitle(const QString& id, const QString& fallback) const;
    void openInstallDirectory();
    UxTreeView* contentTree() const { return m_contentTree; }
    InstallerPageBody* pageBody(InstallerWizardPage page) const;
    // Content ids and kinds of the tree's items.
    static constexpr int ContentIdRole = 257;
    static constexpr int ContentKindRole = 258;
    static constexpr int ContentLockedRole = 259;
    enum ContentKind : int { FeatureContent = 1, TaskContent = 2, GroupContent = 3 };

    // Disk space: the default folder, one evaluation, the refresh of every place that shows it and the
    // check at an operation's start.
    QString defaultInstallDirectory() const;
    DiskSpaceEstimate computeDiskSpaceEstimate(const QString& installPathText) const;
    bool refreshDiskSpaceEstimate();
    bool preflightDiskSpace(const QString& installPathText, InstallerWizardPage page);
    QString diskSpaceMessage(const DiskSpaceEstimate& estimate) const;
    void updateSpaceEstimateLabel(UxLabel* label, const DiskSpaceEstimate& estimate) const;
    // In the locale of the language chosen in the installer language selector (C without one).
    QString formatByteSize(qint64 bytes) const;
    bool probeStorageForPath(const QString& path, StorageVolume* volume) const;
    // Replaces the volume query (tests); an empty function restores QStorageInfo.
    void setVolumeQuery(const VolumeQuery& query);
    const InstallFileListCache& fileListCache() const { return m_fileListCache; }
    bool contentSizesKnown() const { return m_sizesKnown; }

    // Page rebuilds: painting stays off from the first beginPageRebuild until the two deferred relayout
    // passes of the latest rebuild have run.
    void beginPageRebuild();
    void scheduleDeferredRelayout();
    void relayoutCurrentPage();
    void finishDeferredRelayout();
    bool isPageRebuildPending() const { return m_rebuildPending; }
    int paintingRestoreCount() const { return m_paintingRestoreCount; }

    // Clearing helpers.
    static void clearLayoutItem(QLayoutItem* item);
    static void clearSelectionChangeList(QList<SelectionChange>& list) { list.clear(); }
    static void clearIntegrityIssueList(QList<IntegrityIssue>& list) { list.clear(); }
    void clearStepDetailsSection();
    void clearModifySummarySection();
    void clearRepairResultSection();
    void clearFileInUseSection();

    // A backend run: the cancel request, the start and the per-run reset.
    void requestCancellation();
    void startBackend(const QString& executable, const QStringList& arguments, const QString& workingDirectory,
                      const QString& backendLogPath);
    void beginBackendRun(const QString& backendLogPath);
    // Set by the operation start routines (and tests).
    void setOperation(InstallerOperation operation) { m_operation = operation; }
    void setDesktopShortcutLogPath(const QString& path) { m_desktopShortcutLogPath = path; }

    // The installer's folder in the temporary folder: "<temp>/<productKey>_Installer" where the temporary
    // folder is this account's alone; in a shared one (as /tmp) "<productKey>_Installer-<uid>-<random>", a
    // name no other account can take first, made anew under another random name when one is taken.
    QString installerTemporaryFolder() const;
    // The installer session: "<installer folder>/<sessionName>" (need not exist), the machine's installer log
    // folder ("<machine root>/<productKey>/<logRoot>/<installLog>", empty without a product key) and the
    // temporary log folder "<installer folder>/Logs".
    QString sessionDirectory() const;
    QString sessionFilePath(const QString& name) const { return sessionDirectory() + QLatin1Char('/') + name; }
    QString installLogDirectory() const;
    QString temporaryLogDirectory() const;
    // "<installer log folder>/<kind>_<time stamp>.log" when that folder can be created, else the fallback.
    QString installLogFilePath(const QString& kind, const QString& fallbackName, const QString& fallbackFolder) const;
    // Creates the session folder exclusively, mode 0700, below the private installer folder (the user's own,
    // not a link). False when either cannot be made so or the session folder exists; nothing is made in an
    // entry of another account. The wizard holds it (a lock) from before it has its name until it is removed
    // or the wizard ends, also through later calls that find it there; it holds the mark kSessionInUse until
    // the wizard lets it go, so a session without its holder that still has the mark was left by a killed or
    // crashed run, or by a run left going whose backend has ended.
    bool createSessionDirectory();
    static constexpr char kSessionInUse[] = ".in-use";
    // Sessions of this account's installer folders that a killed or crashed run, or a run left going, left
    // (held neither by their wizard nor by the backend it started, still marked) go, unless they hold a
    // recovery record, which later starts read; so do unheld folders left while being made. Another account's
    // folders, links and mount points stay. Only in a temporary folder no other account can change.
    void removeLeftOverSessions() const;
    // An operation that completed settles what earlier runs recorded in their kept sessions: the uninstall
    // records of sessions that no live wizard and no running backend holds go, each logged. GUI thread,
    // before this run's session goes and its own records are written.
    void settleEarlierUninstallRecords();
    // This account's installer folders in the temporary folder (no links).
    QStringList ownInstallerFolders() const;
    // Lets this wizard's hold on the session go (a backend it started may hold it still); `keepSession`: the
    // session stays on purpose and loses its mark.
    void releaseSessionLock(bool keepSession);
    void renewSharedInstallerFolderName();
    // Removes this wizard's own session folder (name and parent name checked, no symbolic link on the
    // parent's way up) and its parent when that is left empty. True when the session folder is gone.
    bool removeInstallerSessionDirectory();
    // The program ends unasked (the display went away, or a signal such as a logout's came), and with it
    // whoever would read the run's outcome. The backend run and the workers still going are waited for, at
    // most kProgramEndWaitMs and only until another signal insists; one left running keeps the session, with
    // its mark when it holds no record (it goes at the first start after its backend has ended). An
    // uninstall that clears data finishes this user's step as the run's end would have, or records it for
    // the next run. Then, before the Completion page, the session folder goes unless it holds a recovery
    // record, which the next run reads. GUI thread, after the event loop.
    void leaveRunAtProgramEnd();
    static constexpr int kProgramEndWaitMs = 60000;
    // True once the program ends without the user: its display is gone or SIGTERM, SIGINT or SIGHUP came.
    // Nothing more is asked or started then. Any thread.
    static bool programEnding();
    // Why, for the log: "signal <n>" or "display lost".
    static QString programEndCause();
    // One line "<local time> <message>\n" in the frontend log; nothing before a run prepared its logs, and a
    // line that cannot be written is lost.
    void appendFrontendLog(const QString& message);
    void logDesktopShortcutCheck(const QString& phase, const DesktopShortcut::Plan& planned,
                                 const DesktopShortcut::Result& result, bool selected);
    void logBackendRequestPrepared(const QString& requestFile, const QStringList& deliveryComponents,
                                   const QStringList& tasks);
    // Captures the session's evidence into the run's snapshot folder (the same folder until the next run).
    void captureDiagnostics(bool succeeded);
    QString backendLogPath() const { return m_backendLogPath; }
    QString frontendLogPath() const { return m_frontendLogPath; }
    QString diagnosticsDirectory() const { return m_diagnosticsDirectory; }
    QString diagnosticError() const { return m_diagnosticError; }
    QStringList diagnosticMissingItems() const { return m_diagnosticMissingItems; }

    // Backend progress: polled every 500 ms while the runner exists.
    void startProgressPolling(const QString& progressFile);
    void pollBackendProgress();
    void readBackendProgressEvents();
    void handleBackendProgressEvent(const QString& line);
    void updateProgressDisplay(const QString& title, const QString& detail, int percent);
    int progressTarget() const { return m_progressTarget; }
    QStringList progressFailureDetails() const { return m_progressFailureDetails; }
    QString progressFailureLogPath() const { return m_progressFailureLogPath; }

    // The backend's result and the one outcome of a run.
    bool readOperationResult(BackendOperationResult* out, QString* error) const;
    // The finished handler's work with the runner's values (onBackendFinished reads them from the runner).
    void finishBackendRun(BackendRunState state, int exitCode, const QString& errorText,
                          const QString& processDetails, const QString& workerImagePath);
    void evaluateBackendResult(BackendRunState state, int exitCode, const QString& errorText, bool cancelled);
    void evaluateUninstallResult();
    static bool stageCompleted(const BackendOperationResult& result, const QString& stage);
    static bool operationResultSucceeded(const BackendOperationResult& result);
    bool legacyMachineSettingsFailed() const;
    bool completionNeedsAttention() const;
    QString stageDisplayName(const QString& stageId) const;
    static QString actionStatusText(const QString& status);
    static QColor actionStatusColor(const QString& status);
    const BackendOperationResult& operationResult() const { return m_operationResult; }
    InstallerOutcomeKind outcomeKind() const { return static_cast<InstallerOutcomeKind>(m_outcomeKind); }
    int exitCode() const { return m_exitCode; }
    bool isRestartRequired() const { return m_restartRequired; }
    bool isEndedByCancellation() const { return m_endedByCancellation; }
    bool isProcessEndConfirmed() const { return m_processEndConfirmed; }
    const QMap<QString, QString>& stepWarnings() const { return m_stepWarnings; }
    void recordStepWarning(const QString& step, const QString& detail);

    // User data cleanup and the checks after a modify. The per-user data folder lies in the data folder of
    // the account the per-user steps act for (perUserDataBase()). clearCurrentUserData runs the finishing
    // step of the same name here on the GUI thread (the finishing phase runs it on its worker): false with
    // "Cancellation requested." or a compact {"cleanupFailures": [...]} document in `detail`.
    QString userDataRoot() const;
    bool clearCurrentUserData(QString* detail, bool honourCancellation);
    void reassessAllUsersDataCleanup(const QStringList& roots);
    QString desktopShortcutPath(QString* error) const;
    DesktopShortcut::Plan desktopShortcutPlan(QString* error) const;
    bool verifyDesktopShortcutRemoved(QString* error);
    bool verifyDeselectedTasksRemoved(const QMap<QString, bool>& before, const QMap<QString, bool>& after,
                                      QString* error);
    void setOperationResult(const BackendOperationResult& result) { m_operationResult = result; }
    // The Completion page's elevated retries: the setup program in a worker mode, reporting over a retry
    // report channel; the step's outcome comes from a fresh check, never from the report alone.
    void retryDesktopShortcut();
    void retryInstallationRecord();
    // The program the retries start in a worker mode: this program unless replaced (tests run the wizard
    // in-process and point it at a setup program copy).
    void setRetryWorkerProgram(const QString& program) { m_retryWorkerProgram = program; }
    QString retryWorkerProgram() const;
    // The uninstall page's options: the page body, and the scope text of its hint button.
    InstallerPageBody* buildUninstallPage();
    void updateCleanupScopeHint();
    void retranslateUninstallPage();
    // The introduction and the two directories, as the page is shown.
    void refreshUninstallPage();
    bool clearUserDataChecked() const;
    bool allUsersDataChecked() const;

    // The viewer's start language: writes the installation language into the settings file of the user the
    // per-user steps act for (seeded from `templatePath` when there is none); the finishing step of the same
    // name, run here on the GUI thread.
    bool initializeApplicationLanguage(const QString& templatePath, QString* error);

    // State, read by the program entry and the tests.
    InstallerWizardPage currentPage() const { return m_page; }
    InstallerOperation operation() const { return m_operation; }
    bool isManifestReady() const { return m_manifestReady; }
    QString startError() const { return m_startError; }
    const InstallerManifest& manifest() const { return m_manifest; }
    const InstallState& installState() const { return m_installState; }
    ProductFeatureSelectionModel& featureModel() { return m_featureModel; }
    bool operationSucceeded() const { return m_operationSucceeded; }
    QString resultMessage() const { return m_resultMessage; }
    QString sessionName() const { return m_sessionName; }
    // The frontend log file's text (empty before a run prepared its logs).
    QString frontendLogText() const;
    bool isCancelRequested() const { return m_cancellation.isRequested(); }
    BackendRunner* backendRunner() const { return m_runner; }

    // The finishing phase's steps (tests replace them; see InstallerFinishing.h) and the values a step reads.
    void setFinishingSteps(const InstallerFinishingSteps& steps) { m_finishingSteps = steps; }
    const InstallerFinishingSteps& finishingSteps() const { return m_finishingSteps; }
    FinishingStepContext finishingStepContext(bool honourCancellation) const;
    bool isFinishingRunning() const { return m_finishingRunning; }
    bool isResultPending() const { return m_resultPending; }

    // The end of an operation as completeOperation stored it (read by the Completion page): succeeded,
    // outcome kind, message and exit code above; the completion state, the cancelled flag of that end and
    // the flags an unsuccessful or cancelled end clears.
    CompletionState completionState() const { return m_completionState; }
    bool isCompletionCancelled() const { return m_completionCancelled; }
    bool isLanguageFailed() const { return m_languageFailed; }
    bool isDesktopShortcutUnverified() const { return m_desktopShortcutFailed; }
    // How long completeOperation lets the bar run to 100 % from `percent` (clamped): 1580 - 15 x percent ms.
    static int completionDelayForPercent(int percent);
    // The delay of the last delayed end (-1 when none was delayed since the last operation start); tests.
    int lastCompletionDelay() const { return m_lastCompletionDelay; }

    // Step retries: one at a time. beginStepRetry is false while one runs or after an elevated run whose
    // end was not confirmed; finishStepRetry ignores another step's id. The Completion page rebuilds its
    // follow-up card at the start and its sections at the end.
    bool beginStepRetry(const QString& step);
    void finishStepRetry(const QString& step, bool succeeded, const QString& detail);
    bool isStepRetryRunning() const { return m_followUpRunning; }
    QString runningRetryStep() const { return m_runningRetryStep; }
    bool areRetriesAllowed() const { return m_retriesAllowed; }
    // An elevated retry whose process end could not be confirmed refuses every later retry.
    void disallowRetries() { m_retriesAllowed = false; }
    void setProcessEndConfirmed(bool confirmed) { m_processEndConfirmed = confirmed; }
    // "Check Again" of the Completion page: disables `button`, and on the next turn of the event loop runs
    // the start routine of the current operation, then enables the button again when it still exists.
    void checkAgain(QWidget* button);
    // Integrity of the installed directory (the recorded installation's selection). The files are read and
    // hashed on a worker thread; meanwhile the wizard is disabled and shows a busy cursor. `done` gets the
    // issues at once when there is no file list, else from the event loop once the worker has ended (no
    // nested event loop runs). It is not called when the wizard is destroyed or the event loop ends first
    // (a lost display); the wizard's end waits for the worker.
    using IntegrityDone = std::function<void(const QList<IntegrityIssue>&)>;
    void checkInstallationIntegrity(const QString& installDir, IntegrityDone done);
    int countRestoredRepairIssues() const { return countRestoredIssues(repairIssuesBefore, repairIssuesAfter); }
    // Tests: whether the last check read the files on a thread other than the wizard's.
    bool lastIntegrityCheckOffGuiThread() const { return m_integrityOffGuiThread; }

    // Recovery records: "pending.json" per user, "recovery.json" in the session folder after an uninstall
    // that cleared the user's data, and the backend's "last_operation.json" (read only).
    QString pendingRecoveryRecordPath() const;
    QString lastOperationRecordPath() const;
    void writeRecoveryRecords();
    void restoreUnfinishedSteps();
    bool canRestoreSettings() const;
    void checkInstallLocation();
    void offerConfigurationRecovery();
    void restoreInstallationSettings();
    // A new notice of `kind` ("selection", "location", "cleanup", "authorization", else the unfinished
    // steps); the caller runs it and deletes it.
    UxDialog* createRecoveryNotice(const QString& kind);
    QStringList incompleteStepLines() const;
    void showUninstallCleanupNotice();
    bool isConfigurationRecovery() const { return m_configurationRecovery; }
    bool isLocationRecovery() const { return m_locationRecovery; }

    // The Completion page: headline, result text and sections.
    QString completionTitle() const;
    QString outcomeMessage() const;
    QString completionMessage() const;
    QString successMessage() const;
    QString restartRequiredMessage() const;
    QString completionInstallDirectory() const;
    void buildResultSection();
    void buildCleanupIssues();
    void updateInstallLocation(bool succeeded);
    void buildFollowUpCard();
    void buildStepDetails(bool succeeded);
    void buildModifySummary(bool succeeded);
    void buildRepairResult();
    void buildRepairReview();
    void applyDesktopShortcutOutcome(const QString& trigger);
    void addIntegrityIssueList(QVBoxLayout* layout, const QList<IntegrityIssue>& issues);
    void addIntegrityIssueCounts(QVBoxLayout* layout, const QList<IntegrityIssue>& issues, QWidget* parent);
    QString integrityProblemName(int problem) const;
    static int countIntegrityIssues(const QList<IntegrityIssue>& issues, int problem);
    // The cause shown for a cleanup entry's errno (0: unknown).
    static QString cleanupIssueCause(int error);
    // The containers of the Completion page's sections.
    QWidget* errorDetailsArea() const { return m_completionSections.value(0); }
    QWidget* diagnosticsArea() const { return m_completionSections.value(1); }
    QWidget* followUpArea() const { return m_completionSections.value(2); }
    QWidget* stepDetailsArea() const { return m_completionSections.value(3); }
    QWidget* modifySummaryArea() const { return m_completionSections.value(4); }
    QWidget* repairResultArea() const { return m_completionSections.value(5); }

    // Launching the installed viewer and restarting the computer.
    enum LaunchMode : int { LaunchUnavailable = 0, LaunchStandardUser = 1, LaunchElevatedFallback = 2 };
    static QString launchModeWord(int mode);
    bool canLaunchApplication() const;
    int determineLaunchMode(QString* detail) const;
    void refreshLaunchMode();
    int launchMode() const { return m_launchMode; }
    bool launchInstalledApplication();
    void reportApplicationLaunchFailure(const QString& executable, const QString& detail);
    void restartWindows();
    void refreshCompletionLaunchOptions();
    void refreshCompletionPrimaryButton();
    void resetCompletionLaunchChoice();
    // The restart command ("systemctl reboot" unless replaced; tests replace it).
    void setRestartCommand(const QString& program, const QStringList& arguments);

    // The error details and the diagnostic package section of the Completion page.
    void buildErrorDetails();
    void buildDiagnosticsSection();
    void addErrorDetailsHeading(const QString& text);
    void addErrorDetailsList(const QString& heading, const QStringList& lines);
    void chooseAndExportDiagnosticPackage();
    QString exportDiagnosticPackage(const QString& chosenFolder);
    void showDiagnosticFolder(const QString& path);
    QString diagnosticExportPath() const { return m_diagnosticExportPath; }
    QString diagnosticPartialExportPath() const { return m_diagnosticPartialExportPath; }
    // Closes the running viewers of `installDirectory` (the operation's target folder) before the backend
    // starts: instance IPC, SIGTERM, and SIGKILL with the user's consent; true when none runs any more.
    // Unelevated, only this account's viewers count; as root, every account's.
    // `done` gets the answer, at once or from the event loop once the waits for the viewers to end are over (no
    // nested event loop runs); the progress page's Stop ends the wait with false. `done` is not called when
    // the wizard is destroyed or the event loop ends first (a lost display). Questions are modal dialogs.
    void closeRunningApplications(InstallerOperation operation, const QString& installDirectory,
                                  std::function<void(bool)> done);

    RequestedSelection requested;
    RequestedSelection baseline;
    QList<SelectionChange> addedChanges;
    QList<SelectionChange> removedChanges;
    int keptCount = 0;
    QList<IntegrityIssue> repairIssuesBefore;
    QList<IntegrityIssue> repairIssuesAfter;

signals:
    void titleBarTextChanged(const QString& text);

public slots:
    void onBackClicked();
    void onNextClicked();
    void onCancelClicked();
    void onBrowseInstallDir();
    void onComponentItemChanged(QStandardItem* item);
    void onInstallationContentClicked(const QModelIndex& index);
    void onLanguageChanged(int index);
    void onBackendFinished();
    void onStartModify();
    void onStartRepair();
    void onStartUninstall();
    // The Completion page's retry actions.
    void retryContextMenuRegistration();
    void retryUserDataCleanup();
    void retryInstallDirectoryCleanup();
    void retryTemporaryCleanup();

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class InstallerWizardTestAccess; // tests set outcome fields directly
    QString tx(const char* source) const;
    // The program's end: false when a thread of the run was left running (bound passed, or a signal insisted).
    bool waitForRunAtProgramEnd();
    // An uninstall that clears data: this user's step finished (or recorded as not done); false when a thread
    // of it was left running.
    bool finishUserDataAtProgramEnd(bool runEnded);
    void refreshUninstallScope();
    // A text with a count: "%n" becomes n, and the form (singular or plural) follows n.
    QString txn(const char* source, int n) const;
    void buildLayout();
    void onDisplayLanguageChanged(int index);
    void retranslatePageTexts();
    void onRepairLanguageChanged(int index);
    QLocale installerLocale() const;
    static void setInlineMessage(TarsilonInlineErrorHint* hint, const QString& message);
    const QList<InstallContentEntry>* cachedFileList(QString* error) const;
    void decideStartPage();
    void enterMaintenancePage();
    void finishOnCompletionPage();
    void applyInterfaceLanguage(const QString& languageId);
    void endStartAsFailure(const QString& message);
    bool countsForChangeLists(const ProductFeature& feature) const;

    // Seams of the page, operation and recovery code; they do nothing (or answer the neutral value) here.
    void refreshProgressPage(bool reset);
    bool confirmStopOperation();
    void showLateStopNotice();
    void advanceProgressAnimation();
    void stopProgressAnimation();
    bool confirmExitWizard();
    void prepareModify();
    void prepareRepair();
    bool canModify(QString* reason) const;
    bool canRepair(QString* reason) const;
    bool canUninstall(QString* reason) const;
    QString maintenanceSummary() const;
    void startInstallOrUpgrade();
    void startModify();
    void startRepair();
    void startUninstall();
    // The operation start's parts.
    struct OperationStartPlan;
    void runOperationStart(const OperationStartPlan& plan);
    void startBackendAfterClosing(const OperationStartPlan& plan, const QString& word, const QString& backendLog,
                                  const QString& backend, const std::function<void()>& giveUp);
    void startUninstallerAfterClosing(const BackendRunFiles& files, bool deleteMachineData, bool deleteAllUsersData,
                                      const QString& uninstaller, const QString& backendLog);
    bool maintenancePrecheck(bool repair, bool restoreSelection, bool offerRecovery);
    void resetRunFlags();
    bool hasInstalledDirectory() const;
    bool canMaintainSameVersion(QString* reason, const char* versionReason) const;
    bool folderHoldsViewer(const QString& folder) const;
    void showWizardMessage(const QString& title, const QString& text, const QString& second, bool onWindow);
    QString emphasisHtml(const QString& text) const;
    static QString paragraphHtml(const QStringList& lines);
    bool findRunningApplicationProcesses(QList<quint32>* processIds, QString* reasons);
    bool requestRunningApplicationShutdown(const QList<quint32>& processIds);
    void waitForGracefulApplicationExit(int timeoutMs, std::function<void(bool)> then);
    void waitForApplicationExitAfterTermination(int timeoutMs, std::function<void(bool)> then);
    struct ExitWait;
    void waitForApplicationExit(int timeoutMs, bool graceful, std::function<void(bool)> then);
    void pollApplicationExit(const std::shared_ptr<ExitWait>& wait);
    void continueClosingAfterGracefulWait(bool closed, InstallerWizardPage previous, const std::function<void(bool)>& done);
    void finishClosingAfterTermination(bool exited, InstallerWizardPage previous, const std::function<void(bool)>& done);
    bool leaveClosing(InstallerWizardPage previous);
    QString countedClosingLine(const char* line, const QList<quint32>& ids) const;
    bool terminateRunningApplications(const QList<quint32>& processIds);
    bool confirmCloseRunningApplications(int count);
    bool confirmForceQuitRunningApplications(int count);
    void showApplicationShutdownBlocked(const TarsilonSoloLinkResponse& response);
    QString runningToolNoun() const;
    static constexpr int kGracefulExitMs = 5000;
    static constexpr int kTerminationExitMs = 3000;
    static constexpr int kShutdownRequestMs = 1000;
    static constexpr int kForceQuitButton = 1024;
    void completeOperation(bool succeeded, InstallerOutcomeKind kind, const QString& message, int exitCode);
    void removeSessionAfterSuccess();
    bool isTrustedInstalledScript(const QString& script, const QString& relative, QString* refusal) const;
    // The folder's last component is the product folder name and it holds the maintenance program or an
    // uninstaller record.
    bool isProductInstallDirectory(const QString& directory) const;
    // Seams of the progress page, completion, recovery, cleanup, launch and integrity code.
    void progressStageText(const QString& operation, const QString& stage, QString* title, QString* detail) const;
    QString cancellationResultText() const;
    DesktopShortcut::Plan plannedDesktopShortcut(QString* error) const;
    // The finishing phase runs its work and hands (ok, error) to the continuation; until the worker
    // exists it succeeds at once.
    void runFinishingPhase(bool clearUserData, const std::function<void(bool, const QString&)>& continuation);
    void finishLanguageInitialization(bool ok, const QString& error);
    void finishIntegrityCheck(QList<IntegrityIssue> issues, const IntegrityDone& done);
    void finishUserDataCleanup(bool ok, const QString& error);
    void endAsCancelled();
    void onDesktopShortcutRetryFinished(BackendRunner* runner, class InstallerRetryReport* report);
    void onInstallationRecordRetryFinished(BackendRunner* runner, class InstallerRetryReport* report);

    QStringList m_arguments;
    QString m_manifestPath;
    QString m_manifestDirectory;
    InstallerManifest m_manifest;
    ProductFeatureSelectionModel m_featureModel;
    InstallStateLocation m_stateLocation;
    InstallState m_installState;
    bool m_manifestReady = false;
    bool m_stateLoaded = false;
    QString m_stateLoadError;
    bool m_stateFromRegistration = false;
    bool m_uninstallRequested = false;
    QString m_startError;
    const QString m_buildConfiguration = QStringLiteral("Unknown");
    InstallerOperation m_operation = InstallerOperation::Install;
    InstallerWizardPage m_page = InstallerWizardPage::Options;
    QString m_sessionName;
    // The lock on the session folder while it exists; -1 without one.
    int m_sessionLock = -1;
    // The program's end left a run going without a record: its session keeps its mark.
    bool m_sessionLeftWithItsRun = false;
    // The installer folder's name in a shared temporary folder.
    QString m_sharedInstallerFolderName;
    bool m_finishingRunning = false;
    // The finishing worker's result, for the program's end when the worker's own end is never taken in.
    std::shared_ptr<FinishingStepResult> m_finishingResult;
    bool m_finishingClearsUserData = false;
    bool m_followUpRunning = false;
    bool m_resultPending = false;
    bool m_operationSucceeded = false;
    bool m_configurationRecovery = false;
    bool m_locationRecovery = false;
    bool m_endedByCancellation = false;
    bool m_restartRequired = false;
    bool m_languageFailed = false;
    bool m_desktopShortcutFailed = false;
    CompletionState m_completionState = CompletionState::None;
    int m_outcomeKind = 0;
    int m_exitCode = 0;
    QString m_resultMessage;
    QTimer* m_progressTimer = nullptr;

    // One backend run.
    BackendCancellation m_cancellation;
    QString m_cancelFlagPath;
    QPointer<BackendRunner> m_runner;
    QString m_backendLogPath;
    QString m_frontendLogPath;
    QString m_diagnosticsFrontendLog;
    QDateTime m_runStartedUtc;
    InstallerDiagnostics::SourceCollection m_relatedLogs;
    QString m_desktopShortcutLogPath;
    QString m_uninstallWorkerImagePath;
    QString m_diagnosticsDirectory;
    QString m_diagnosticExportPath;
    QString m_diagnosticPartialExportPath;
    QString m_diagnosticRevealError;
    QString m_diagnosticError;
    QStringList m_diagnosticMissingItems;
    QString m_lastDiagnosticExportFolder;
    bool m_retryWorkerRan = false;
    QStringList m_progressFailureDetails;
    QString m_progressFailureLogPath;
    BackendProgressReader m_progressReader;
    QString m_lastProgressOperation;
    QString m_lastProgressStage;
    int m_progressDisplayed = 0;
    int m_progressTarget = 0;
    BackendOperationResult m_operationResult;
    bool m_processEndConfirmed = false;
    QMap<QString, QString> m_stepWarnings;
    QPointer<UxDialog> m_stopConfirmation; // the open stop confirmation, not owned
    // A stop confirmation was closed by the operation's end: the late-stop notice waits for the Completion page.
    bool m_lateStopPending = false;
    QWidget* m_clearUserDataCheck = nullptr; // the uninstall page's "Clear Application Data" check box
    // The rest of the uninstall page.
    class QCheckBox* m_allUsersDataCheck = nullptr;
    class UxHintButton* m_cleanupScopeHint = nullptr;
    bool m_uninstallForAllUsers = false; // the installation is a machine one (refreshUninstallScope)
    UxLabel* m_cleanupDescription = nullptr;
    UxLabel* m_uninstallIntro = nullptr;
    UxLabel* m_uninstallDirTitle = nullptr;
    UxLabel* m_uninstallDirLabel = nullptr;
    UxLabel* m_userDataDirTitle = nullptr;
    UxLabel* m_userDataDirLabel = nullptr;
    InstallerFinishingSteps m_finishingSteps = defaultFinishingSteps();
    std::shared_ptr<std::atomic_bool> m_finishingCancel = std::make_shared<std::atomic_bool>(false);
    bool m_completionCancelled = false;
    bool m_finishingAnimationStarted = false;
    int m_lastCompletionDelay = -1;
    QString m_elevationTarget;
    QString m_closingDirectory;
    QMap<quint32, tarsilon::os::ProcessEntry> m_runningProcesses; // verified by the last scan
    QString m_runningRetryStep;
    bool m_retriesAllowed = true;

    // Widgets of the core.
    QWidget* m_titleBarWidget = nullptr;
    UxComboBox* m_displayLanguageSelector = nullptr;
    UxLabel* m_title = nullptr;
    UxLabel* m_description = nullptr;
    QStackedWidget* m_stack = nullptr;
    UxPushButton* m_backButton = nullptr;
    UxStyleButton* m_nextButton = nullptr;
    UxPushButton* m_cancelButton = nullptr;
    // Widgets the pages hold that the core reads or sets.
    QLineEdit* m_installDirEdit = nullptr;
    UxComboBox* m_languageSelector = nullptr;
    UxComboBox* m_repairLanguageSelector = nullptr;
    UxLabel* m_maintenanceInfo = nullptr;
    UxPushButton* m_modifyButton = nullptr;
    UxPushButton* m_repairButton = nullptr;
    UxStyleButton* m_uninstallButton = nullptr;
    QWidget* m_launchCheckBox = nullptr;
    UxLabel* m_resultLabel = nullptr;
    UxLabel* m_stageLabel = nullptr;
    UxLabel* m_stageDetailLabel = nullptr;
    UxProgressBar* m_progressBar = nullptr;
    QStandardItemModel* m_contentModel = nullptr;
    bool m_contentUpdating = false;
    UxTreeView* m_contentTree = nullptr;
    QMap<QString, QStandardItem*> m_titleItems;
    QMap<QString, QStandardItem*> m_checkItems;
    QMap<QString, QStandardItem*> m_sizeItems;
    QString m_currentContentId = QStringLiteral("baseApplication");
    UxLabel* m_descriptionTitle = nullptr;
    UxLabel* m_descriptionText = nullptr;
    QWidget* m_includesBlock = nullptr;
    UxLabel* m_includesHeading = nullptr;
    QVBoxLayout* m_includesRows = nullptr;
    QStringList m_shownIncludes; // the bullet rows' texts, rebuilt only when they change
    UxLabel* m_pathLabel = nullptr;
    UxLabel* m_languageLabel = nullptr;
    UxLabel* m_repairLanguageLabel = nullptr;
    UxLabel* m_contentHeading = nullptr;
    UxPushButton* m_browseButton = nullptr;
    UxLabel* m_spaceLabel = nullptr;
    UxLabel* m_repairSpaceLabel = nullptr;
    TarsilonInlineErrorHint* m_diskSpaceHint = nullptr;
    TarsilonInlineErrorHint* m_repairDiskSpaceHint = nullptr;
    QWidget* m_repairReviewArea = nullptr;
    UxLabel* m_progressNote = nullptr;
    InstallerFilePathView* m_failedFilePath = nullptr;
    UxLabel* m_resultSecondLabel = nullptr;
    QWidget* m_cleanupIssues = nullptr;
    QWidget* m_installLocationRow = nullptr;
    UxLabel* m_installLocationLabel = nullptr;
    UxPushButton* m_openInstallDirButton = nullptr;
    QList<QWidget*> m_completionSections;
    UxPushButton* m_repairDetailsButton = nullptr;
    QWidget* m_launchArea = nullptr;
    QWidget* m_launchElevatedWarning = nullptr;
    QList<QWidget*> m_restartButtons;
    QPointer<InstallerUi::SelectionAlignment> m_selectionAlignment;
    // The last refresh's sizes for the size column.
    bool m_sizesKnown = false;
    qint64 m_requiredContentBytes = 0;
    QMap<QString, qint64> m_featureBytes;
    mutable InstallFileListCache m_fileListCache;
    VolumeQuery m_volumeQuery = queryStorageVolume;
    // Page rebuild state.
    bool m_rebuildPending = false;
    quint64 m_rebuildGeneration = 0;
    QPointer<QWidget> m_frozenWidget;
    bool m_frozenWasPainting = false;
    int m_paintingRestoreCount = 0;
    class QButtonGroup* m_restartChoices = nullptr;
    // Completion page, recovery, integrity and launch state.
    bool m_integrityOffGuiThread = false;
    bool m_integrityCheckRunning = false;
    // Tests: runs on the integrity worker before it reads the files.
    std::function<void()> m_integrityWorkerGate;
    int m_launchMode = 0;
    // The viewer was handed to the desktop's handler; the wizard ends once the handler has answered.
    bool m_desktopLaunchPending = false;
    QString m_restartProgram = QStringLiteral("systemctl");
    QStringList m_restartArguments{QStringLiteral("reboot")};
    QString m_retryWorkerProgram;
    QWidget* m_reconfigureRow = nullptr;
    QPointer<UxLabel> m_repairStatusLabel;
    QPointer<TarsilonInlineErrorHint> m_repairErrorHint;
};

// Shows `path` in the desktop's file manager (its containing folder). Returns at once; `done` runs later on
// the GUI thread, while `context` lives, with false when the desktop's handler could not open it.
void revealInExplorer(const QString& path, QObject* context, std::function<void(bool opened)> done);

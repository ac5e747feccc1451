/*
 * Runs update checks through the update library's UpgradeManager and turns its answers into an
 * UpdateUiState, notifications and persisted error records. Manual requests (from the
 * check-for-updates event), the repeating auto-check timer and setting changes all enter through
 * scheduleUpdateCheck. That function defers to the event loop twice, gates on busy states and
 * readiness, builds the manager if needed, and then requestUpdateCheck calls checkUpdate. Both the
 * check callback and the manager's statusChanged signal move the UI state. They share the flags
 * checkInFlight, reportToUser, manualCheck, errorReported and managerNeedsRebuild, and every
 * answered check marks the manager for rebuilding before the next one.
 */
#include "UpdateCheckController.h"

#include "UpdateBuildConfig.h"
#include "UpdateStateStore.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

using mervik::updater::RemotePackageInfo;
using mervik::updater::UpgradeConfig;
using mervik::updater::UpgradeManager;
using mervik::updater::UpgradeStatus;

namespace {

const char* const kConfigNotReadyText =
    QT_TRANSLATE_NOOP("UpdateCheckController", "Auto-update configuration is incomplete. Please try again later.");
const char* const kUpdaterPrepareFailedText =
    QT_TRANSLATE_NOOP("UpdateCheckController", "Automatic update initialization failed. Please try again later.");

} // namespace

// Accepts exactly three dot-separated non-negative decimal integers: "2.10.3" gives {2,10,3}.
// "2.10" fails on the count, "2..3" fails because KeepEmptyParts yields an empty piece that toInt
// rejects, and "1.-2.3" fails the sign test. On failure, parts may already hold the pieces read
// before the bad one.
bool UpdateCheckController::parseBuildVersion(const QString& text, int parts[3])
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok, 10);
        if (!ok || value < 0)
            return false;
        parts[i] = value;
    }
    return true;
}

namespace {

// Returns the path whether or not mkpath succeeded; the caller hands it on to the upgrade
// configuration unchecked.
QString ensureDirectory(const QString& path)
{
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

bool autoChecksEnabled()
{
    return AppSettingsManager::instance()->getAutoUpdateCheckEnabled();
}

} // namespace

// With no source given, updateBuildConfig is used, so each buildConfig() call rebuilds the record
// and picks up current settings. The timer is created here but started only by
// onAutoUpdateCheckEnabledChanged(true).
UpdateCheckController::UpdateCheckController(QObject* parent, BuildConfigSource source)
    : QObject(parent), buildConfig(source ? std::move(source) : BuildConfigSource(updateBuildConfig)),
      autoCheckTimer(new QTimer(this))
{
    // Registering these types by name lets them travel through queued signal connections and
    // QVariant.
    qRegisterMetaType<UpdateUiState>("UpdateUiState");
    qRegisterMetaType<UpdateRemoteVersionInfo>("UpdateRemoteVersionInfo");
    qRegisterMetaType<UpdateErrorInfo>("UpdateErrorInfo");
    autoCheckTimer->setInterval(kAutoCheckIntervalMs);
    // Repeats every kAutoCheckIntervalMs while active; each timeout goes through the same deferred
    // path as any other automatic check.
    autoCheckTimer->setSingleShot(false);
    connect(autoCheckTimer, &QTimer::timeout, this, &UpdateCheckController::onAutoCheckTimerTimeout);
    // Persisted install and error state is restored at construction, before any check can
    // overwrite it.
    restorePendingInstallState();
    restoreLastCheckError();
}

UpdateCheckController::~UpdateCheckController()
{
    // Runs the stop steps first, so requests are cancelled and the timer is stopped before the
    // managers go.
    prepareForStop();
    delete verificationManager;
    verificationManager = nullptr;
    delete upgradeManager;
    upgradeManager = nullptr;
}

void UpdateCheckController::setMainWindow(QWidget* window)
{
    mainWindow = window;
}

bool UpdateCheckController::isAutoCheckTimerActive() const
{
    return autoCheckTimer->isActive();
}

void UpdateCheckController::performAutoCheck()
{
    scheduleUpdateCheck(Origin::Automatic);
}

void UpdateCheckController::setUiState(UpdateUiState state)
{
    // Same-state calls return early, so the notification side effects below fire only on real
    // transitions and uiStateChanged is not repeated.
    if (state == uiState)
        return;
    uiState = state;
    emit uiStateChanged(state);
    switch (state) {
    // Reaching ReadyToInstall replaces any error notification with the download-ready one; falling
    // back to Idle or moving on to Installing withdraws it.
    case UpdateUiState::ReadyToInstall:
        clearErrorNotification();
        showDownloadReadyNotification();
        break;
    case UpdateUiState::UpdateAvailable:
    case UpdateUiState::Downloading:
        clearErrorNotification();
        break;
    case UpdateUiState::Idle:
    case UpdateUiState::Installing:
        closeDownloadReadyNotification();
        break;
    default:
        break;
    }
}

void UpdateCheckController::setUpdateCheckRunning(bool running)
{
    if (running == checkRunning)
        return;
    checkRunning = running;
    // The event is sent only on a change, so repeated true or false calls do not re-broadcast.
    ZornaEventManager::sendEvent(ZornaEventType::UpdateCheckRunningChanged, running);
}

bool UpdateCheckController::checkMustWait(Origin origin) const
{
    // The manager holds a download, a validated package or an install under way (the pre-install check
    // included): a check would rebuild it and lose that work.
    const bool managerBusy = uiState == UpdateUiState::Downloading || uiState == UpdateUiState::ReadyToInstall
                             || uiState == UpdateUiState::Installing || verificationManager;
    // An automatic check also yields to a check already running. A manual one may proceed during
    // Checking, and requestUpdateCheck then attaches it to the check in flight.
    if (origin == Origin::Automatic)
        return managerBusy || uiState == UpdateUiState::Checking;
    return managerBusy;
}

bool UpdateCheckController::skipCheckWhileBusy(Origin origin)
{
    if (!checkMustWait(origin))
        return false;
    // A check asked for on the settings page ends at once; the title-bar button shows the work.
    if (origin == Origin::Manual)
        setUpdateCheckRunning(false);
    return true;
}

void UpdateCheckController::scheduleUpdateCheck(Origin origin)
{
    // The zero-delay timer runs the gate from the event loop, after the caller returns, so state
    // changes made by the caller are seen. The nested single-shot defers the actual request once
    // more.
    QTimer::singleShot(0, this, [this, origin]() {
        if (skipCheckWhileBusy(origin))
            return;
        // Turning auto-checks off between the timer tick and this callback ends the automatic
        // check here, with the UI reset to Idle.
        if (origin == Origin::Automatic && !autoChecksEnabled()) {
            setUiState(UpdateUiState::Idle);
            errorReported = false;
            return;
        }
        checkStartError = UpdateErrorInfo();
        // Builds the manager here when it is missing or marked for rebuild. requestUpdateCheck
        // then finds managerNeedsRebuild false and reuses this manager.
        if (!ensureUpgradeManager(origin, managerNeedsRebuild)) {
            abortUpdateCheck(origin);
            return;
        }
        QTimer::singleShot(0, this, [this, origin]() { requestUpdateCheck(origin); });
    });
}

void UpdateCheckController::onCheckForUpdatesRequested()
{
    // The running flag goes up at once, so the settings page shows progress while the check waits
    // in the event queue.
    setUpdateCheckRunning(true);
    scheduleUpdateCheck(Origin::Manual);
}

void UpdateCheckController::requestUpdateCheck(Origin origin)
{
    if (checkInFlight) {
        // A manual request arriving during a check does not start another one. It asks for the
        // running check's outcome to be shown to the user and clears the settings-page running
        // flag.
        if (origin == Origin::Manual) {
            reportToUser = true;
            setUpdateCheckRunning(false);
        }
        return;
    }
    if (skipCheckWhileBusy(origin))
        return;
    // Automatic checks stay silent: both report flags are cleared, so failures are recorded but
    // not shown.
    if (origin == Origin::Automatic) {
        reportToUser = false;
        manualCheck = false;
        if (!autoChecksEnabled()) {
            setUiState(UpdateUiState::Idle);
            errorReported = false;
            manualCheck = false;
            return;
        }
    } else {
        reportToUser = true;
        manualCheck = true;
    }
    checkStartError = UpdateErrorInfo();
    // The runtime preparation runs only once a manager exists, because it reads the manager's
    // configuration.
    if (!ensureUpgradeManager(origin, managerNeedsRebuild) || !prepareUpgradeRuntimeEnvironment(origin)) {
        abortUpdateCheck(origin);
        return;
    }
    setUiState(UpdateUiState::Checking);
    checkInFlight = true;
    checkRequestError = UpdateErrorInfo();
    // The callback marks the manager for rebuilding, so the next check constructs a fresh one with
    // current settings and ignored version. The three flags are reset only after the result has
    // been handled, so the handlers still see them.
    upgradeManager->checkUpdate([this](bool available, const RemotePackageInfo& info) {
        checkInFlight = false;
        managerNeedsRebuild = true;
        if (available) {
            recordCheckSuccess();
            applyRemotePackageInfo(info);
        } else {
            handleCheckWithoutPackage();
        }
        reportToUser = false;
        errorReported = false;
        manualCheck = false;
    });
}

void UpdateCheckController::handleCheckWithoutPackage()
{
    // The manager answers a failed check like one without a package, before it reports the failure status.
    if (!upgradeManager || upgradeManager->getStatus().status() != UpgradeStatus::CheckFailed) {
        recordCheckSuccess();
        handleNoUpdateAvailable();
        return;
    }
    // An error captured during the request is preferred; when none was recorded, a generic
    // CheckFailed error is used.
    const UpdateErrorInfo error =
        checkRequestError.code.isEmpty() ? makeStatusErrorInfo(UpgradeStatus::CheckFailed) : checkRequestError;
    recordCheckFailure(error);
    if (reportToUser && !errorReported)
        reportUserError(error);
    setUiState(UpdateUiState::Idle);
    setUpdateCheckRunning(false);
}

// Used when a check never reached the manager. It records checkStartError when one was set, else a
// generic CheckFailed error, and returns the UI to Idle.
void UpdateCheckController::abortUpdateCheck(Origin origin)
{
    checkInFlight = false;
    manualCheck = false;
    recordCheckFailure(checkStartError.code.isEmpty() ? makeStatusErrorInfo(UpgradeStatus::CheckFailed)
                                                      : checkStartError);
    setUiState(UpdateUiState::Idle);
    if (origin == Origin::Manual)
        setUpdateCheckRunning(false);
}

void UpdateCheckController::recordCheckFailure(const UpdateErrorInfo& error)
{
    UpdateStateStore::saveLastCheckError(error);
    // The settings keep the untranslated source text, not the translated message, so the stored
    // text does not depend on the language at the time of failure.
    AppSettingsManager::instance()->setLastUpdateCheckError(QString::fromUtf8(error.sourceText));
}

void UpdateCheckController::recordCheckSuccess()
{
    // The store is rewritten only when it holds an error; the settings value is cleared on every
    // success.
    if (!UpdateStateStore::readLastCheckError().code.isEmpty())
        UpdateStateStore::saveLastCheckError(UpdateErrorInfo());
    AppSettingsManager::instance()->setLastUpdateCheckError(QString());
}

void UpdateCheckController::restoreLastCheckError()
{
    const UpdateErrorInfo stored = UpdateStateStore::readLastCheckError();
    // A stored error whose source text is empty still shows as an error in the settings, with the
    // generic CheckFailed text.
    if (!stored.code.isEmpty())
        AppSettingsManager::instance()->setLastUpdateCheckError(
            QString::fromUtf8(stored.sourceText.isEmpty() ? makeStatusErrorInfo(UpgradeStatus::CheckFailed).sourceText
                                                          : stored.sourceText));
}

bool UpdateCheckController::ensureUpgradeManager(Origin origin, bool rebuild)
{
    // Readiness is checked on every call, even when a usable manager exists, so a key or secret
    // removed from the settings stops further checks.
    if (!getCloudRequestReady(origin))
        return false;
    if (upgradeManager && !rebuild)
        return true;
    if (!loadUpdateConfig())
        return false;
    // The service addresses are settings; the update library reads them when a configuration is built.
    const AppSettingsManager* settings = AppSettingsManager::instance();
    // Set before construction below, because the library reads the addresses when a configuration
    // is built.
    mervik::updater::CloudServiceConfig::setServiceUrls(settings->getUpdateServiceUrl(),
                                                        settings->getUpdateTestServiceUrl());
    // A check still outstanding on the old manager ends with it; its answer can no longer come.
    if (upgradeManager)
        checkInFlight = false;
    // Deleting the old manager also drops its connections to this object, so only the new
    // manager's signals arrive afterwards.
    delete upgradeManager;
    upgradeManager = new UpgradeManager(buildUpgradeConfig(), this);
    managerNeedsRebuild = false;
    connectUpgradeManager();
    return true;
}

void UpdateCheckController::reportUserError(const UpdateErrorInfo& error)
{
    emit errorOccurred(error);
    showErrorNotification(error);
    // Clearing reportToUser after reporting keeps later status signals for the same check from
    // reporting again.
    reportToUser = false;
}

bool UpdateCheckController::getCloudRequestReady(Origin origin)
{
    QStringList missing;
    if (isUpdateBuildConfigReady(buildConfig(), &missing))
        return true;
    // Only the names of the missing fields are logged, not their values.
    qWarning().noquote() << "[ReleaseWatch] update build config is not ready for cloud request. Missing fields:"
                         << missing.join(QLatin1Char(','));
    // The error carries a code, the translated message and the untranslated source text;
    // recordCheckFailure later stores the source text.
    const UpdateErrorInfo error{QStringLiteral("ConfigNotReady"), tr(kConfigNotReadyText), kConfigNotReadyText};
    checkStartError = error;
    UpdateStateStore::saveLastError(error.code, error.message);
    // Automatic checks record the failure silently; only a manual one is shown to the user.
    if (origin == Origin::Manual)
        reportUserError(error);
    return false;
}

bool UpdateCheckController::loadUpdateConfig()
{
    const QString version = buildConfig().version;
    int parts[3];
    if (!parseBuildVersion(version, parts)) {
        qWarning().noquote() << "[ReleaseWatch] Invalid update version in build config:" << version;
        return false;
    }
    return true;
}

UpgradeConfig UpdateCheckController::buildUpgradeConfig()
{
    // Parses the version independently of loadUpdateConfig; a version that fails to parse falls
    // back to 0.0.0, not a failure.
    const UpdateBuildConfig build = buildConfig();
    int parts[3] = {0, 0, 0};
    if (!parseBuildVersion(build.version, parts))
        parts[0] = parts[1] = parts[2] = 0;
    mervik::updater::ProductInfo product;
    product.setVersion(parts[0], parts[1], parts[2]);
    product.setVersionType(build.versionType);
    product.setVersionDate(build.versionDate);
    product.setProductName(build.productName);
    product.setOrganizationName(build.organizationName);
    product.setMarkName(build.markName);
    product.setCopyRightInfo(build.copyRightInfo);
    // Each directory is created if missing before being handed over. The ignored version is read
    // at build time, which is why onIgnoredVersionChanged marks the manager for rebuilding.
    return UpgradeConfig(product, ensureDirectory(DirAtlas::getUpdateRootPath()), build.appKey, build.appSecret,
                         ensureDirectory(DirAtlas::getUpdateDownloadCacheDirPath()),
                         ensureDirectory(DirAtlas::getUpdaterFilesDirPath()), build.language,
                         AppSettingsManager::instance()->getIgnoredVersion(), build.deviceSn, build.testMarkName,
                         build.timeOut, true, build.isTestEnvironment);
}

void UpdateCheckController::connectUpgradeManager()
{
    connect(upgradeManager, &UpgradeManager::statusChanged, this, &UpdateCheckController::onUpgradeStatusChanged);
    connect(upgradeManager, &UpgradeManager::errorOccurred, this, &UpdateCheckController::handleUpgradeError);
    // The lambda captures this manager rather than reading the upgradeManager member, so the
    // package info comes from the manager that emitted the signal, even after a rebuild.
    UpgradeManager* manager = upgradeManager;
    connect(upgradeManager, &UpgradeManager::updateAvailable, this,
            [this, manager]() { applyRemotePackageInfo(manager->getRemotePackageInfo()); });
    connect(upgradeManager, &UpgradeManager::downloadedSizeChanged, this,
            &UpdateCheckController::onDownloadedSizeChanged);
    // Forwarded unchanged; the owning module connects this signal to application quit.
    connect(upgradeManager, &UpgradeManager::readyToExit, this, &UpdateCheckController::readyToExit);
}

bool UpdateCheckController::prepareUpgradeRuntimeEnvironment(Origin origin)
{
    // Preparation succeeds only when the manager's configuration has copyUpdater set; otherwise
    // the check is aborted with UpdaterPrepareFailed.
    if (upgradeManager && upgradeManager->config().copyUpdater()) {
        // The report reads (and consumes) the result the updater left; a file that is still there
        // afterwards is stale and goes before the next install writes a new one.
        upgradeManager->reportUpgradeStatus();
        const QString statusPath = upgradeManager->upgradeStatusFilePath();
        const QFileInfo status(statusPath);
        // A status file that cannot be removed is only logged, and the check still goes ahead. The
        // symlink test also removes a link whose target is missing, which exists() alone would
        // miss.
        if (!statusPath.isEmpty() && (status.exists() || status.isSymLink()) && !QFile::remove(statusPath))
            qWarning().noquote()
                << "[ReleaseWatch] Failed to remove PatchAgent status file before install result report:"
                << statusPath;
        return true;
    }
    const UpdateErrorInfo error{QStringLiteral("UpdaterPrepareFailed"), tr(kUpdaterPrepareFailedText),
                                kUpdaterPrepareFailedText};
    checkStartError = error;
    UpdateStateStore::saveLastError(error.code, error.message);
    qWarning().noquote() << "[ReleaseWatch] Failed to copy updater before checking update.";
    // Only a manual check clears the in-flight flag and reports the error; an automatic check
    // records it and returns false.
    if (origin == Origin::Manual) {
        checkInFlight = false;
        reportUserError(error);
    }
    return false;
}

void UpdateCheckController::onUpgradeStatusChanged(const UpgradeStatus& upgradeStatus)
{
    const UpgradeStatus::Status status = upgradeStatus.status();
    // These statuses answer a check, so the check is no longer in flight and the next check builds
    // a fresh manager.
    switch (status) {
    case UpgradeStatus::CheckFailed:
    case UpgradeStatus::UpdateAvailable:
    case UpgradeStatus::UpdateNotAvailable:
    case UpgradeStatus::DownloadPrompt:
        checkInFlight = false;
        managerNeedsRebuild = true;
        break;
    default:
        break;
    }
    // These statuses close a check or install episode, so the report flags are reset before the
    // state is applied.
    switch (status) {
    case UpgradeStatus::UpdateAvailable:
    case UpgradeStatus::UpdateNotAvailable:
    case UpgradeStatus::DownloadCancelled:
    case UpgradeStatus::ValidationSucceeded:
    case UpgradeStatus::InstallPrompt:
    case UpgradeStatus::UpdaterStarted:
        reportToUser = false;
        errorReported = false;
        break;
    default:
        break;
    }
    // With auto-checks off and nobody waiting for an answer, late statuses from a cancelled
    // automatic check only put the UI back to Idle.
    if (!autoChecksEnabled() && !manualCheck && !reportToUser
        && (uiState == UpdateUiState::Idle || uiState == UpdateUiState::Checking)) {
        setUiState(UpdateUiState::Idle);
        setUpdateCheckRunning(false);
        return;
    }
    switch (status) {
    case UpgradeStatus::CheckFailed:
    case UpgradeStatus::DownloadFailed:
    case UpgradeStatus::ValidationFailed:
    case UpgradeStatus::InstallFailed: {
        const UpdateErrorInfo error = makeStatusErrorInfo(status);
        UpdateStateStore::saveLastError(error.code, error.message);
        // When the user is waiting, the button shows DownloadFailed for any failure status,
        // including CheckFailed. errorReported stops a second notification for an error that was
        // already shown.
        if (reportToUser) {
            if (!errorReported) {
                emit errorOccurred(error);
                showErrorNotification(error);
            }
            setUiState(UpdateUiState::DownloadFailed);
            reportToUser = false;
            errorReported = false;
            manualCheck = false;
            setUpdateCheckRunning(false);
        } else {
            setUiState(UpdateUiState::Idle);
            manualCheck = false;
        }
        return;
    }
    // The available package arrives through the updateAvailable signal or the check callback, so
    // these statuses change nothing here.
    case UpgradeStatus::UpdateAvailable:
    case UpgradeStatus::DownloadPrompt:
        return;
    case UpgradeStatus::Checking:
        setUiState(UpdateUiState::Checking);
        return;
    case UpgradeStatus::Downloading:
    case UpgradeStatus::DownloadRetrying:
    case UpgradeStatus::Validating:
        setUiState(UpdateUiState::Downloading);
        return;
    case UpgradeStatus::DownloadCompleted:
    case UpgradeStatus::ValidationSucceeded:
    case UpgradeStatus::InstallPrompt:
        setUiState(UpdateUiState::ReadyToInstall);
        return;
    case UpgradeStatus::UpdaterStarting:
    case UpgradeStatus::UpdaterStarted:
        setUiState(UpdateUiState::Installing);
        return;
    default:
        setUiState(UpdateUiState::Idle);
        return;
    }
}

void UpdateCheckController::applyRemotePackageInfo(const RemotePackageInfo& info)
{
    // Uses the same guard as onUpgradeStatusChanged, so package info from a cancelled automatic
    // check is dropped.
    if (!autoChecksEnabled() && !manualCheck && !reportToUser
        && (uiState == UpdateUiState::Idle || uiState == UpdateUiState::Checking))
        return;
    remotePackageInfo = info;
    remoteVersionInfo = UpdateRemoteVersionInfo{info.version, info.fileName, info.remark, info.fileSize,
                                                info.versionCode};
    // A found package clears any stored last error and still publishes the version info, even for
    // an ignored version.
    UpdateStateStore::saveLastError(QString(), QString());
    AppSettingsManager* settings = AppSettingsManager::instance();
    settings->setAvailableUpdateVersion(remoteVersionInfo.version);
    emit remoteVersionInfoChanged(remoteVersionInfo);
    // An ignored version leaves the UI Idle, for example remote "2.2.0" when "2.2.0" is ignored.
    if (!remoteVersionInfo.version.isEmpty() && remoteVersionInfo.version == settings->getIgnoredVersion()) {
        setUiState(UpdateUiState::Idle);
        setUpdateCheckRunning(false);
        return;
    }
    // A different remote version clears the ignore. For example, "2.1.0" ignored and "2.2.0" found
    // clears the ignore and shows UpdateAvailable.
    if (!settings->getIgnoredVersion().isEmpty())
        settings->setIgnoredVersion(QString());
    setUiState(UpdateUiState::UpdateAvailable);
    setUpdateCheckRunning(false);
}

void UpdateCheckController::handleNoUpdateAvailable()
{
    clearRemoteVersionInfo();
    UpdateStateStore::saveLastError(QString(), QString());
    setUiState(UpdateUiState::Idle);
    // The up-to-date notice appears only while the running flag is up, which only a manual request
    // sets, so automatic checks that find nothing stay silent.
    if (checkRunning)
        showUpToDateNotification();
    setUpdateCheckRunning(false);
}

void UpdateCheckController::clearRemoteVersionInfo()
{
    remotePackageInfo = RemotePackageInfo();
    remoteVersionInfo = UpdateRemoteVersionInfo();
    downloadedPackagePath.clear();
    AppSettingsManager::instance()->setAvailableUpdateVersion(QString());
    emit remoteVersionInfoChanged(remoteVersionInfo);
}

void UpdateCheckController::onAutoCheckTimerTimeout()
{
    scheduleUpdateCheck(Origin::Automatic);
}

void UpdateCheckController::onAutoUpdateCheckEnabledChanged(bool enabled)
{
    if (enabled) {
        // An active timer means auto-checks were already on, so a repeated true neither restarts
        // the interval nor starts another immediate check.
        if (!autoCheckTimer->isActive()) {
            autoCheckTimer->start();
            scheduleUpdateCheck(Origin::Automatic);
        }
        return;
    }
    closeUpdateNotifications();
    setUpdateCheckRunning(false);
    checkInFlight = false;
    if (upgradeManager) {
        // Disabling cancels outstanding cloud requests and marks the manager for rebuild, since
        // its state may be mid-check.
        upgradeManager->stopCloudServiceRequest();
        managerNeedsRebuild = true;
    }
    if (autoCheckTimer->isActive())
        autoCheckTimer->stop();
    // Found-but-unstarted updates are forgotten; a download, ready package or install under way
    // keeps its state.
    if (uiState == UpdateUiState::Idle || uiState == UpdateUiState::Checking
        || uiState == UpdateUiState::UpdateAvailable) {
        clearRemoteVersionInfo();
        setUiState(UpdateUiState::Idle);
    }
}

void UpdateCheckController::onIgnoredVersionChanged(const QString& version)
{
    managerNeedsRebuild = true;
    const QString trimmed = version.trimmed();
    const QString known = remoteVersionInfo.version;
    // The known version is compared with the stored ignored version rather than the argument. A
    // newly ignored version that matches hides the offer, but only before a download has begun.
    if (!trimmed.isEmpty() && !known.isEmpty() && known == AppSettingsManager::instance()->getIgnoredVersion()
        && (uiState == UpdateUiState::Idle || uiState == UpdateUiState::Checking
            || uiState == UpdateUiState::UpdateAvailable)) {
        closeUpdateNotifications();
        setUiState(UpdateUiState::Idle);
        setUpdateCheckRunning(false);
    }
    // Clearing the ignore brings a known version back as UpdateAvailable, but only when the UI was
    // Idle or Checking.
    if (trimmed.isEmpty() && !known.isEmpty()
        && (uiState == UpdateUiState::Idle || uiState == UpdateUiState::Checking)) {
        setUiState(UpdateUiState::UpdateAvailable);
        setUpdateCheckRunning(false);
    }
    // With auto-checks on, any ignore change schedules a check, which rebuilds the manager with
    // the new ignored version.
    if (autoChecksEnabled())
        scheduleUpdateCheck(Origin::Automatic);
}

// Runs from ReleaseWatch::preStop and again from the destructor. Every step either resets a value
// or is guarded, so a second run only repeats the resets.
void UpdateCheckController::prepareForStop()
{
    downloadReadyNotificationId = -1;
    upToDateNotificationId = -1;
    lastError = UpdateErrorInfo();
    installButton.clear();
    setUpdateCheckRunning(false);
    // Deleting the verification manager here removes it from the busy test in checkMustWait.
    delete verificationManager;
    verificationManager = nullptr;
    checkInFlight = false;
    if (upgradeManager) {
        upgradeManager->stopCloudServiceRequest();
        managerNeedsRebuild = true;
    }
    if (autoCheckTimer->isActive())
        autoCheckTimer->stop();
}

#include "moc_UpdateCheckController.cpp"

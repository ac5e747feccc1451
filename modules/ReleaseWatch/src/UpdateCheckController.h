#pragma once

#include "UpdateBuildConfig.h"
#include "UpdateCheckTypes.h"

#include <PatchAgent/UpgradeRecords.h>

#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;
class UxPushButton;

namespace mervik::updater {
class UpgradeManager;
}

// Drives the update library for the viewer: automatic checks (at start and every 6 hours) and manual
// ones, the visible update state of the title-bar button, the download, the install hand-over to the
// updater, the update notifications and the record of the last error and the pending install.
// GUI thread only.
class UpdateCheckController : public QObject
{
    Q_OBJECT
public:
    enum class UpdateOperationOrigin : int {
        Automatic = 0,
        Manual = 1,
    };

    static constexpr int kAutoCheckIntervalMs = 21600000;
    static constexpr int kErrorNotificationMs = 5000;
    static constexpr int kUpToDateNotificationMs = 3000;

    // Where the build identity comes from; read afresh at every use.
    using BuildConfigSource = std::function<UpdateBuildConfig()>;

    // `source` defaults to updateBuildConfig(); the pending install of the last run is resolved here.
    explicit UpdateCheckController(QObject* parent = nullptr, BuildConfigSource source = updateBuildConfig);
    ~UpdateCheckController() override;

    void setMainWindow(QWidget* window);

    void onAutoUpdateCheckEnabledChanged(bool enabled);
    void onIgnoredVersionChanged(const QString& version);
    void onCheckForUpdatesRequested();
    void onTitleBarButtonClicked();
    void onNotificationClosed(int id);
    void retranslateNotifications();
    void prepareForStop();

    void requestDownloadUpdate();
    void askToInstall();
    void prepareInstall();
    void cleanupInstalledPackage(const QString& packagePath) const;

    static UpdateErrorInfo makeStatusErrorInfo(mervik::updater::UpgradeStatus::Status status);
    static UpdateErrorInfo makeUpgradeErrorInfo(mervik::updater::UpgradeError::ErrorCode code);
    static QString upgradeStatusName(mervik::updater::UpgradeStatus::Status status);
    // A build version of exactly three non-negative base-10 integers.
    static bool parseBuildVersion(const QString& text, int parts[3]);

    // Read-only views for the module and tests.
    UpdateUiState getUiState() const { return uiState; }
    UpdateRemoteVersionInfo getRemoteVersionInfo() const { return remoteVersionInfo; }
    UpdateErrorInfo getLastError() const { return lastError; }
    bool isCheckRunning() const { return checkRunning; }
    bool hasUpgradeManager() const { return upgradeManager != nullptr; }
    bool isAutoCheckTimerActive() const;
    int getErrorNotificationId() const { return errorNotificationId; }
    int getDownloadReadyNotificationId() const { return downloadReadyNotificationId; }
    int getUpToDateNotificationId() const { return upToDateNotificationId; }

signals:
    void uiStateChanged(UpdateUiState state);
    void remoteVersionInfoChanged(const UpdateRemoteVersionInfo& info);
    void downloadProgressChanged(int progress);
    void errorOccurred(const UpdateErrorInfo& info);
    void readyToExit();

private slots:
    void performAutoCheck();

private:
    using Origin = UpdateOperationOrigin;

    // Checks.
    void scheduleUpdateCheck(Origin origin);
    // Whether a check of `origin` must not run now: automatic ones while a check, a download, a ready
    // install or an install runs; manual ones while the manager holds a download or a package for the
    // install. skipCheckWhileBusy also ends the settings page's running state for a skipped manual check.
    bool checkMustWait(Origin origin) const;
    bool skipCheckWhileBusy(Origin origin);
    void requestUpdateCheck(Origin origin);
    void abortUpdateCheck(Origin origin);
    bool ensureUpgradeManager(Origin origin, bool rebuild);
    bool getCloudRequestReady(Origin origin);
    bool loadUpdateConfig();
    mervik::updater::UpgradeConfig buildUpgradeConfig();
    void connectUpgradeManager();
    bool prepareUpgradeRuntimeEnvironment(Origin origin);
    void onUpgradeStatusChanged(const mervik::updater::UpgradeStatus& status);
    void applyRemotePackageInfo(const mervik::updater::RemotePackageInfo& info);
    void handleNoUpdateAvailable();
    void clearRemoteVersionInfo();
    void setUiState(UpdateUiState state);
    void setUpdateCheckRunning(bool running);
    void onAutoCheckTimerTimeout();
    void reportUserError(const UpdateErrorInfo& error);
    // The outcome of every check, automatic or manual: a failure is kept (in the state file and as the
    // settings' last check error, shown on the settings page) until a check succeeds.
    void recordCheckFailure(const UpdateErrorInfo& error);
    void recordCheckSuccess();
    void restoreLastCheckError();
    // The check request's callback found no package: a failed check or none newer.
    void handleCheckWithoutPackage();

    // Download and install.
    void onDownloadedSizeChanged(qint64 bytes);
    void requestInstallVersionVerification(const QString& packagePath);
    void onInstallVersionVerified(bool available, const mervik::updater::RemotePackageInfo& info,
                                  const QString& packagePath);
    void failInstallVersionVerification();
    void restorePendingInstallState();
    void closeDownloadReadyNotification();

    // Notifications.
    void handleUpgradeError(const mervik::updater::UpgradeError& error);
    void showErrorNotification(const UpdateErrorInfo& error);
    void clearErrorNotification();
    void showDownloadReadyNotification();
    void showUpToDateNotification();
    void closeUpdateNotifications();

    BuildConfigSource buildConfig;
    QTimer* autoCheckTimer = nullptr;
    UpdateUiState uiState = UpdateUiState::Idle;
    UpdateRemoteVersionInfo remoteVersionInfo;
    mervik::updater::RemotePackageInfo remotePackageInfo;
    QString downloadedPackagePath;
    bool checkInFlight = false;
    bool reportToUser = false;
    bool errorReported = false;
    bool managerNeedsRebuild = false;
    bool manualCheck = false;
    int downloadReadyNotificationId = -1;
    int errorNotificationId = -1;
    int upToDateNotificationId = -1;
    UpdateErrorInfo lastError;
    // Why the running check could not start (the error made by the step that refused), and the first
    // upgrade error of the outstanding check request; empty otherwise.
    UpdateErrorInfo checkStartError;
    UpdateErrorInfo checkRequestError;
    QPointer<UxPushButton> installButton;
    bool checkRunning = false;
    QPointer<QWidget> mainWindow;
    mervik::updater::UpgradeManager* upgradeManager = nullptr;
    mervik::updater::UpgradeManager* verificationManager = nullptr;
};

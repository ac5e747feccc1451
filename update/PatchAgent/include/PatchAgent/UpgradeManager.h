#pragma once

#include <PatchAgent/UpgradeRecords.h>

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAbstractState;
class QState;
class QStateMachine;
class QTimer;

namespace mervik::updater {

class CloudService;
class DownloadService;
class UpdaterLauncher;
class PackageCheckJob;

// One update cycle against the update service: check, download with resume and retries, validation
// (size and MD5, off this thread), the reports to the service and the hand-over to the updater. A state
// machine of 19 states whose every change of status is announced once through statusChanged.
//
// Lives on the thread that created it (the GUI thread); every public operation must be called there.
// The update-service client and the package download run on threads of their own and report back
// through queued signals. Operations called in a status that does not accept them are ignored. After
// UpdaterStarted the machine has stopped for good.
class UpgradeManager : public QObject
{
    Q_OBJECT
public:
    using CheckCallback = std::function<void(bool available, const RemotePackageInfo& package)>;
    using ProgressCallback = std::function<bool(int percent)>;
    using CompletionCallback = std::function<void(bool ok, const std::string& packagePath)>;

    static constexpr int kRetryDelayMs = 500;
    static constexpr int kProgressIntervalMs = 500;

    explicit UpgradeManager(const UpgradeConfig& config, QObject* parent = nullptr);
    ~UpgradeManager() override;

    // Replaces the check callback (called once at the next UpdateAvailable, UpdateNotAvailable or
    // CheckFailed), then asks for a check; the request counts only in Idle.
    void checkUpdate(CheckCallback callback);
    void checkUpdate();
    // Stores both callbacks, calls progress(0), then startUpgrade(). The package of the last check is
    // the one downloaded; `package` is not used. The progress callback stays until replaced; returning
    // false from it stops the transfer (status stays Downloading until cancelDownload()).
    void downloadUpdate(const RemotePackageInfo& package, ProgressCallback progress, CompletionCallback done);
    // Only in UpdateAvailable: a complete, verified package on disk goes straight to InstallPrompt (after
    // an MD5 check off this thread), anything else is downloaded. A package name that is not a plain
    // file name is refused with FileOperationError.
    void startUpgrade();
    void startDownload();
    void cancelUpgrade();
    void cancelDownload();
    void confirmInstall();
    void installUpdate(const std::string& packagePath);
    void cancelInstall();
    // Stops the client's requests (bounded wait).
    void stopCloudServiceRequest();
    // Tests that hold the package transfer on purpose lengthen its read time-out (in seconds; taken by
    // the next transfer), so that a starved machine does not end it before the test acts on it.
    void setDownloadReadTimeoutForTesting(int seconds);
    // Reports the result of the installation recorded in UpgradeStatus.json by an earlier run (status
    // 15): deletes the file and sends "installed" when the running version is the recorded one, else
    // "install failed". The reply goes to the recorded service URL only when that is a configured
    // service host. Other files are left alone; nothing is reported on failure. A record that is a
    // link, not this user's file or outside a private folder is not read.
    void reportUpgradeStatus();
    // Where the install record lies: "UpgradeStatus.json" in the private updater folder of the
    // configuration; empty when that folder is not configured.
    QString upgradeStatusFilePath() const;

    UpgradeConfig config() const { return m_config; }
    const RemotePackageInfo& getRemotePackageInfo() const { return m_remotePackage; }
    UpgradeStatus getStatus() const { return UpgradeStatus(m_status); }

    // Dotted versions compared part by part as numbers: 1, 0 or -1 (1.02 equals 1.2, 3b counts as 0).
    static int compareVersions(const QString& left, const QString& right);
    // The release-note blocks of versions after fromVersion up to toVersion as HTML, or `notes`
    // unchanged when none qualifies or an argument is empty.
    QString extractReleaseNotes(const QString& notes, const QString& fromVersion, const QString& toVersion) const;

signals:
    void statusChanged(const mervik::updater::UpgradeStatus& status);
    void updateAvailable();
    void downloadedSizeChanged(qint64 downloaded);
    void errorOccurred(const mervik::updater::UpgradeError& error);
    void readyToExit();

    // Transitions of the machine, emitted by the manager itself.
    void checkUpdateRequested();
    void startUpgradeRequested();
    void cancelRequested();
    void checkFailed();
    void updateAvailableRequested();
    void updateNotAvailableRequested();
    void downloadConfirmed();
    void downloadSucceeded();
    void downloadFailed();
    void downloadRetryRequested();
    void downloadRetryTimeout();
    void startValidation();
    void validationSucceeded();
    void validationFailed();
    void readyToInstallRequested();
    void installConfirmed();
    void installCancelled();
    void updaterStarted();
    void installFailed();

private slots:
    void onDownloadedSizeChanged(qint64 downloaded);
    void onDownloadFinished(bool success);
    void onDownloadErrorOccurred(const mervik::updater::UpgradeError& error);
    void onUpdaterStarted();
    void onPackageInfoReceived(const mervik::updater::RemotePackageInfo& packageInfo);
    void onLatestVersionAlready();
    void onDownloadSizeTimer();
    void onDownloadRetryTimeout();
    void onStatusChanged(const mervik::updater::UpgradeStatus& status);

    void onIdleStateEntered();
    void onCheckingStateEntered();
    void onUpdateAvailableStateEntered();
    void onDownloadPromptStateEntered();
    void onDownloadingStateEntered();
    void onDownloadingStateExited();
    void onDownloadCancelledStateEntered();
    void onDownloadCompletedStateEntered();
    void onDownloadRetryingStateEntered();
    void onDownloadFailedStateEntered();
    void onValidatingStateEntered();
    void onValidationSucceededStateEntered();
    void onValidationFailedStateEntered();
    void onUpdaterStartingStateEntered();
    void onUpdaterStartedStateEntered();

protected:
    // Keeps only the newest "<product>*.run" package of `dir`.
    void deleteOldPackages(const QString& dir);
    // Records the package handed to the updater in UpgradeStatus.json (status 15); never through a link.
    void saveUpgradeStatus();

private:
    void setupStateMachine();
    void setStatus(UpgradeStatus::Status status);
    void onClientError();
    void onCheckNotUnderstood();
    QString packageFilePath() const;
    void sendReply(UpgradeStatus::Status status);

    UpgradeConfig m_config;
    CloudService* m_cloudService = nullptr;       // child
    DownloadService* m_downloadService = nullptr; // child
    UpdaterLauncher* m_launcher = nullptr;        // child
    QStateMachine* m_machine = nullptr;           // child
    QHash<QAbstractState*, UpgradeStatus::Status> m_stateStatus;
    UpgradeStatus::Status m_status = UpgradeStatus::Idle;
    RemotePackageInfo m_remotePackage;
    QString m_packagePath;
    QTimer* m_retryTimer = nullptr;    // child, single shot, timeOut ms
    QTimer* m_progressTimer = nullptr; // child, 500 ms
    int m_lastDownloadError = UpgradeError::NoError;
    int m_retryDelay = kRetryDelayMs;
    qint64 m_downloadedBytes = 0;
    bool m_bytesArrived = false;
    CheckCallback m_checkCallback;
    ProgressCallback m_progressCallback;
    CompletionCallback m_completionCallback;
    std::unique_ptr<PackageCheckJob> m_packageCheck; // startUpgrade's check of a package on disk
};

} // namespace mervik::updater

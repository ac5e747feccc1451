/*
 * Runs the update flow on a QStateMachine whose states map one-to-one onto UpgradeStatus values:
 * check with the cloud service, offer the update, download with retries, validate the MD5, prompt
 * for install and launch the updater. Public operations and service slots only emit signals that
 * the machine uses as transitions, and each one acts only in particular statuses. Entry slots do
 * the work of each state; a second entered connection then stores the status and emits
 * statusChanged, which onStatusChanged maps onto one-shot user callbacks. m_remotePackage and
 * m_packagePath are shared across states, and the launcher receives the validated stamp before
 * install. saveUpgradeStatus writes a record before launching, which reportUpgradeStatus reads on
 * a later start to report the install result.
 */
#include <PatchAgent/UpgradeManager.h>

#include "CloudService.h"
#include "DownloadService.h"
#include "PackageDigest.h"
#include "PatchAgentLog.h"
#include "PrivateFolder.h"
#include "UpdaterLauncher.h"
#include "UpgradeMetaTypes.h"
#include "UpgradeRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFinalState>
#include <QLocale>
#include <QState>
#include <QStateMachine>
#include <QTimer>

namespace mervik::updater {

namespace {

CloudServiceConfig cloudConfigOf(const UpgradeConfig& config)
{
    // QLocale normalises the configured language, and underscores become hyphens, e.g. "de_DE"
    // becomes "de-DE".
    const QString language = QLocale(config.language()).name().replace(QLatin1Char('_'), QLatin1Char('-'));
    // A non-empty test mark name overrides the product's own mark name.
    const QString markName =
        config.testMarkName().isEmpty() ? config.productInfo().getMarkName() : config.testMarkName();
    return CloudServiceConfig(language, config.deviceSn(), config.productInfo().getVersion(), markName,
                              config.appKey(), config.appSecret(), config.timeOut(), config.isTestEnvironment());
}

// A package name offered by the service may name only a file of the download folder.
bool isPlainFileName(const QString& name)
{
    // Rejects empty names, ".", "..", anything with a slash or NUL, and names beginning with
    // ".download_state". For example "../x" fails on the slash, while "setup-2.1.run" passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && !name.startsWith(QLatin1String(".download_state"));
}

} // namespace

UpgradeManager::UpgradeManager(const UpgradeConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_cloudService(new CloudService(cloudConfigOf(config), this))
    , m_downloadService(new DownloadService(this))
    , m_packageCheck(std::make_unique<PackageCheckJob>())
{
    // Registration must happen before the queued connections below carry UpgradeStatus,
    // UpgradeError or RemotePackageInfo.
    registerUpgradeMetaTypes();

    // QStateMachine::start() enters the initial state only once the event loop runs, which is why
    // setupStateMachine presets m_status to Idle.
    setupStateMachine();
    const QString updater = QDir(m_config.updaterPath()).absoluteFilePath(QStringLiteral("Updater"));
    m_launcher = new UpdaterLauncher(m_config.productInfo(), updater, this);

    // Queued, so service answers are handled from the event loop rather than inside the service's
    // own call stack.
    connect(m_cloudService, &CloudService::packageInfoReceived, this, &UpgradeManager::onPackageInfoReceived,
            Qt::QueuedConnection);
    connect(m_cloudService, &CloudService::latestVersionAlready, this, &UpgradeManager::onLatestVersionAlready,
            Qt::QueuedConnection);
    connect(m_cloudService, &CloudService::errorOccurred, this, &UpgradeManager::onClientError, Qt::QueuedConnection);
    connect(m_cloudService, &CloudService::checkAnswerNotUnderstood, this, &UpgradeManager::onCheckNotUnderstood,
            Qt::QueuedConnection);
    // Download service signals use the default connection type and run at once on this thread.
    connect(m_downloadService, &DownloadService::downloadedSizeChanged, this, &UpgradeManager::onDownloadedSizeChanged);
    connect(m_downloadService, &DownloadService::downloadFinished, this, &UpgradeManager::onDownloadFinished);
    connect(m_downloadService, &DownloadService::errorOccurred, this, &UpgradeManager::onDownloadErrorOccurred);
    connect(m_launcher, &UpdaterLauncher::updaterStarted, this, &UpgradeManager::onUpdaterStarted);

    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    // Single-shot with the configured timeout: if no new bytes arrive within it while retrying,
    // onDownloadRetryTimeout moves the machine to DownloadFailed.
    m_retryTimer->setInterval(m_config.timeOut());
    connect(m_retryTimer, &QTimer::timeout, this, &UpgradeManager::onDownloadRetryTimeout);
    m_progressTimer = new QTimer(this);
    // Repeats while downloading, re-emitting the last byte count on each tick; it is stopped when
    // Downloading is exited.
    m_progressTimer->setInterval(kProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &UpgradeManager::onDownloadSizeTimer);
    // Direct, so callbacks run inside setStatus before the status signal's emit returns.
    connect(this, &UpgradeManager::statusChanged, this, &UpgradeManager::onStatusChanged, Qt::DirectConnection);
}

UpgradeManager::~UpgradeManager()
{
    // The package check job's lambdas capture this, so the job is told to stop before the members
    // go away.
    m_packageCheck->stop();
    m_machine->stop();
}

void UpgradeManager::setupStateMachine()
{
    using S = UpgradeStatus;
    m_machine = new QStateMachine(this);
    // st maps each status to its state; m_stateStatus keeps the reverse mapping from state to
    // status.
    QHash<S::Status, QState*> st;
    // These 19 statuses each get one QState; InstallCompleted is not among them and only appears
    // in the reply sent by reportUpgradeStatus.
    for (S::Status s : {S::Idle, S::Checking, S::CheckFailed, S::UpdateAvailable, S::UpdateNotAvailable,
                        S::DownloadPrompt, S::Downloading, S::DownloadCompleted, S::DownloadFailed,
                        S::DownloadRetrying, S::DownloadCancelled, S::Validating, S::ValidationSucceeded,
                        S::ValidationFailed, S::InstallPrompt, S::UpdaterStarting, S::UpdaterStarted,
                        S::InstallFailed, S::InstallCancelled}) {
        QState* state = new QState(m_machine);
        st.insert(s, state);
        m_stateStatus.insert(state, s);
    }
    // The final state is reached only from UpdaterStarted; once it is entered, the machine stops
    // and takes no further transitions.
    QFinalState* final = new QFinalState(m_machine);
    m_machine->setInitialState(st[S::Idle]);

    // The lambdas capture st by reference, which is fine only because they are used before this
    // function returns.
    auto entry = [&](S::Status s, void (UpgradeManager::*slot)()) { connect(st[s], &QState::entered, this, slot); };
    entry(S::Idle, &UpgradeManager::onIdleStateEntered);
    entry(S::Checking, &UpgradeManager::onCheckingStateEntered);
    entry(S::UpdateAvailable, &UpgradeManager::onUpdateAvailableStateEntered);
    entry(S::DownloadPrompt, &UpgradeManager::onDownloadPromptStateEntered);
    entry(S::Downloading, &UpgradeManager::onDownloadingStateEntered);
    connect(st[S::Downloading], &QState::exited, this, &UpgradeManager::onDownloadingStateExited);
    entry(S::DownloadCancelled, &UpgradeManager::onDownloadCancelledStateEntered);
    entry(S::DownloadCompleted, &UpgradeManager::onDownloadCompletedStateEntered);
    entry(S::DownloadRetrying, &UpgradeManager::onDownloadRetryingStateEntered);
    entry(S::DownloadFailed, &UpgradeManager::onDownloadFailedStateEntered);
    entry(S::Validating, &UpgradeManager::onValidatingStateEntered);
    entry(S::ValidationSucceeded, &UpgradeManager::onValidationSucceededStateEntered);
    entry(S::ValidationFailed, &UpgradeManager::onValidationFailedStateEntered);
    entry(S::UpdaterStarting, &UpgradeManager::onUpdaterStartingStateEntered);
    entry(S::UpdaterStarted, &UpgradeManager::onUpdaterStartedStateEntered);
    // The status update runs after the entry action of its state.
    for (auto it = st.cbegin(); it != st.cend(); ++it) {
        const S::Status s = it.key();
        connect(it.value(), &QState::entered, this, [this, s] { setStatus(s); });
    }

    auto on = [&](S::Status from, void (UpgradeManager::*signal)(), S::Status to) {
        st[from]->addTransition(this, signal, st[to]);
    };
    // An eventless transition is taken as soon as its source is entered. CheckFailed,
    // UpdateNotAvailable and the like are therefore passed through, yet their statusChanged still
    // fires.
    auto atOnce = [&](S::Status from, QAbstractState* to) { st[from]->addTransition(to); };
    using M = UpgradeManager;
    on(S::Idle, &M::checkUpdateRequested, S::Checking);
    on(S::Checking, &M::updateAvailableRequested, S::UpdateAvailable);
    on(S::Checking, &M::updateNotAvailableRequested, S::UpdateNotAvailable);
    on(S::Checking, &M::checkFailed, S::CheckFailed);
    on(S::Checking, &M::cancelRequested, S::Idle);
    atOnce(S::CheckFailed, st[S::Idle]);
    // This path skips the download: startUpgrade found an existing file whose checksum holds.
    on(S::UpdateAvailable, &M::readyToInstallRequested, S::InstallPrompt);
    on(S::UpdateAvailable, &M::startUpgradeRequested, S::DownloadPrompt);
    on(S::UpdateAvailable, &M::cancelRequested, S::Idle);
    atOnce(S::UpdateNotAvailable, st[S::Idle]);
    on(S::DownloadPrompt, &M::downloadConfirmed, S::Downloading);
    on(S::DownloadPrompt, &M::cancelRequested, S::Idle);
    on(S::Downloading, &M::downloadSucceeded, S::DownloadCompleted);
    on(S::Downloading, &M::downloadRetryRequested, S::DownloadRetrying);
    on(S::Downloading, &M::downloadFailed, S::DownloadFailed);
    on(S::Downloading, &M::cancelRequested, S::DownloadCancelled);
    on(S::DownloadCompleted, &M::startValidation, S::Validating);
    // After a failed or cancelled download the machine returns to UpdateAvailable, so startUpgrade
    // can be called again.
    atOnce(S::DownloadFailed, st[S::UpdateAvailable]);
    on(S::DownloadRetrying, &M::downloadConfirmed, S::Downloading);
    on(S::DownloadRetrying, &M::downloadRetryTimeout, S::DownloadFailed);
    on(S::DownloadRetrying, &M::cancelRequested, S::DownloadCancelled);
    atOnce(S::DownloadCancelled, st[S::UpdateAvailable]);
    on(S::Validating, &M::validationSucceeded, S::ValidationSucceeded);
    on(S::Validating, &M::validationFailed, S::ValidationFailed);
    on(S::ValidationSucceeded, &M::readyToInstallRequested, S::InstallPrompt);
    atOnce(S::ValidationFailed, st[S::Idle]);
    on(S::InstallPrompt, &M::installConfirmed, S::UpdaterStarting);
    on(S::InstallPrompt, &M::installCancelled, S::InstallCancelled);
    on(S::UpdaterStarting, &M::updaterStarted, S::UpdaterStarted);
    on(S::UpdaterStarting, &M::installFailed, S::InstallFailed);
    atOnce(S::UpdaterStarted, final);
    atOnce(S::InstallFailed, st[S::Idle]);
    atOnce(S::InstallCancelled, st[S::UpdateAvailable]);

    m_machine->start();
    // Presetting Idle lets public operations act before the event loop starts the machine; the
    // later Idle entry then changes nothing in setStatus.
    m_status = S::Idle;
}

void UpgradeManager::setStatus(UpgradeStatus::Status status)
{
    // A repeated status is dropped, so statusChanged fires only on real changes.
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(UpgradeStatus(status));
}

// ---- public operations

void UpgradeManager::checkUpdate(CheckCallback callback)
{
    // Replaces any earlier callback; it is called at most once, on the next check outcome.
    m_checkCallback = std::move(callback);
    emit checkUpdateRequested();
}

void UpgradeManager::checkUpdate()
{
    // This overload leaves a stored callback in place, so a pending one may still fire on this
    // check.
    emit checkUpdateRequested();
}

void UpgradeManager::downloadUpdate(const RemotePackageInfo& package, ProgressCallback progress,
                                    CompletionCallback done)
{
    // The argument is ignored; the package from the last check in m_remotePackage is used.
    Q_UNUSED(package)
    m_progressCallback = std::move(progress);
    m_completionCallback = std::move(done);
    // 0% is reported before startUpgrade runs, even if it then returns without doing anything.
    if (m_progressCallback)
        m_progressCallback(0);
    startUpgrade();
}

void UpgradeManager::startUpgrade()
{
    // Ignored outside UpdateAvailable, and while an earlier existing-file check is still running.
    if (m_status != UpgradeStatus::UpdateAvailable || m_packageCheck->busy())
        return;
    if (!isPlainFileName(m_remotePackage.fileName)) {
        qCWarning(lcPatchAgent) << "package name refused:" << m_remotePackage.fileName;
        emit errorOccurred(UpgradeError(UpgradeError::FileOperationError));
        return;
    }
    m_packagePath = QDir(m_config.downloadPath()).absoluteFilePath(m_remotePackage.fileName);
    const QFileInfo file(m_packagePath);
    // A missing file, or one whose size differs from the announced fileSize, goes straight to the
    // download prompt.
    if (!file.exists() || file.size() != m_remotePackage.fileSize) {
        emit startUpgradeRequested();
        return;
    }
    // The right size: accept it without a download when its checksum holds (checked off this thread).
    // As in Validating, the stamp is taken before the digest reads the file.
    const QString path = m_packagePath;
    const qint64 size = m_remotePackage.fileSize;
    const QString md5 = m_remotePackage.fileMd5;
    const PackageStamp stamp = PackageStamp::of(path);
    // The first lambda runs off this thread with a stop flag; the second gets its result on this
    // object.
    m_packageCheck->start(
        this, [path, size, md5](const std::atomic_bool& stop) { return verifyPackageFile(path, size, md5, &stop); },
        [this, path, stamp](bool ok) {
            // The result is dropped if the machine has left UpdateAvailable or m_packagePath now
            // names another file.
            if (m_status != UpgradeStatus::UpdateAvailable || path != m_packagePath)
                return;
            if (ok) {
                m_launcher->setValidatedPackage(path, stamp);
                // The service receives the same DownloadCompleted reply as after a real download.
                sendReply(UpgradeStatus::DownloadCompleted);
                emit readyToInstallRequested();
            } else {
                // A right-sized file with a wrong checksum is deleted and downloaded anew.
                QFile::remove(path);
                emit startUpgradeRequested();
            }
        });
}

void UpgradeManager::startDownload()
{
    // Acts only in DownloadPrompt. onDownloadPromptStateEntered queues this call, so the prompt
    // passes straight on to Downloading.
    if (m_status == UpgradeStatus::DownloadPrompt)
        emit downloadConfirmed();
}

void UpgradeManager::cancelUpgrade()
{
    // Only a running check is cancelled here, which returns to Idle. cancelRequested from
    // UpdateAvailable or DownloadPrompt is reached through other calls.
    if (m_status == UpgradeStatus::Checking)
        emit cancelRequested();
}

void UpgradeManager::cancelDownload()
{
    // From DownloadPrompt this goes back to Idle; from Downloading or DownloadRetrying it goes
    // through DownloadCancelled back to UpdateAvailable.
    if (m_status == UpgradeStatus::DownloadPrompt || m_status == UpgradeStatus::Downloading
        || m_status == UpgradeStatus::DownloadRetrying)
        emit cancelRequested();
}

void UpgradeManager::confirmInstall()
{
    if (m_status == UpgradeStatus::InstallPrompt)
        emit installConfirmed();
}

void UpgradeManager::installUpdate(const std::string& packagePath)
{
    // The path is ignored; the launcher installs m_packagePath.
    Q_UNUSED(packagePath)
    confirmInstall();
}

void UpgradeManager::cancelInstall()
{
    if (m_status == UpgradeStatus::InstallPrompt)
        emit installCancelled();
}

void UpgradeManager::stopCloudServiceRequest()
{
    m_cloudService->stopRequests();
}

void UpgradeManager::setDownloadReadTimeoutForTesting(int seconds)
{
    m_downloadService->setReadTimeoutForTesting(seconds);
}

int UpgradeManager::compareVersions(const QString& left, const QString& right)
{
    // Callers treat exactly 1 as the left version being newer.
    return compareDottedVersions(left, right);
}

QString UpgradeManager::extractReleaseNotes(const QString& notes, const QString& fromVersion,
                                            const QString& toVersion) const
{
    return releaseNotesBetween(notes, fromVersion, toVersion, m_config.productInfo().getProductName());
}

// ---- client

void UpgradeManager::onPackageInfoReceived(const RemotePackageInfo& packageInfo)
{
    // Answers that arrive after the check ended, e.g. after a cancel, are ignored.
    if (m_status != UpgradeStatus::Checking)
        return;
    m_remotePackage = packageInfo;
    // Only a strictly newer remote version counts; an equal or older one ends the check as not
    // available.
    if (compareVersions(m_remotePackage.version, m_config.productInfo().getVersion()) == 1)
        emit updateAvailableRequested();
    else
        emit updateNotAvailableRequested();
}

void UpgradeManager::onLatestVersionAlready()
{
    if (m_status == UpgradeStatus::Checking)
        emit updateNotAvailableRequested();
}

void UpgradeManager::onClientError()
{
    // The error is reported in any status, but only a running check turns it into CheckFailed.
    emit errorOccurred(UpgradeError(UpgradeError::NetworkError));
    if (m_status == UpgradeStatus::Checking)
        emit checkFailed();
}

void UpgradeManager::onCheckNotUnderstood()
{
    if (m_status == UpgradeStatus::Checking)
        emit checkFailed();
}

void UpgradeManager::sendReply(UpgradeStatus::Status status)
{
    // Pending requests are stopped so the reply is the only outstanding one.
    m_cloudService->stopRequests();
    m_cloudService->sendUpgradeReply(m_remotePackage.uuid, status, QString(), QString());
}

// ---- download service

void UpgradeManager::onDownloadedSizeChanged(qint64 downloaded)
{
    // Zero, negative and repeated counts are ignored.
    if (downloaded < 1 || downloaded == m_downloadedBytes)
        return;
    // Fresh data ends any retry wait, so the retry timeout cannot fire during a resumed transfer.
    m_retryTimer->stop();
    // Once data has arrived, a later network error leads to a retry instead of a failure.
    m_bytesArrived = true;
    m_downloadedBytes = downloaded;
    if (m_progressCallback && m_remotePackage.fileSize > 0) {
        // The division is done in double and truncated, e.g. 1048575 of 1048576 bytes gives 99,
        // and 524288 gives 50.
        const int percent = int(double(downloaded) * 100.0 / double(m_remotePackage.fileSize));
        // A callback returning false cancels the transfer in the service; the machine moves when
        // the service reports back.
        if (!m_progressCallback(percent))
            m_downloadService->cancelDownload();
    }
    if (!m_progressTimer->isActive())
        m_progressTimer->start();
}

void UpgradeManager::onDownloadFinished(bool success)
{
    // A failure during DownloadRetrying is left to the retry delay and timeout instead of failing
    // at once.
    if (success)
        emit downloadSucceeded();
    else if (m_status != UpgradeStatus::DownloadRetrying)
        emit downloadFailed();
}

void UpgradeManager::onDownloadErrorOccurred(const UpgradeError& error)
{
    m_lastDownloadError = error.getErrorCode();
    // A network error after some bytes arrived is retried, and no error is emitted yet. Every
    // other error fails the download and is reported.
    if (error.getErrorCode() == UpgradeError::NetworkError && m_bytesArrived) {
        emit downloadRetryRequested();
        return;
    }
    emit downloadFailed();
    emit errorOccurred(error);
}

void UpgradeManager::onDownloadSizeTimer()
{
    // Re-broadcasts the last known byte count on each tick.
    emit downloadedSizeChanged(m_downloadedBytes);
}

void UpgradeManager::onDownloadRetryTimeout()
{
    m_retryTimer->stop();
    emit downloadRetryTimeout();
}

void UpgradeManager::onUpdaterStarted()
{
    emit updaterStarted();
}

// ---- state entries

void UpgradeManager::onIdleStateEntered() {}

void UpgradeManager::onCheckingStateEntered()
{
    // The client takes a new check only once the earlier one has ended; an install result still being
    // reported is not part of it.
    m_cloudService->stopCheckRequests();
    m_cloudService->checkForUpgrade();
}

void UpgradeManager::onUpdateAvailableStateEntered()
{
    emit updateAvailable();
}

void UpgradeManager::onDownloadPromptStateEntered()
{
    // Queued, so startDownload runs after this entry and its status update have finished.
    QMetaObject::invokeMethod(this, [this] { startDownload(); }, Qt::QueuedConnection);
}

void UpgradeManager::onDownloadingStateEntered()
{
    // The checksum is handed over now for the later verifyChecksumAsync.
    m_downloadService->setChecksum(m_remotePackage.fileMd5);
    m_downloadService->startDownload(m_remotePackage.fileUrl, m_packagePath, m_remotePackage.fileSize);
}

void UpgradeManager::onDownloadingStateExited()
{
    m_progressTimer->stop();
}

void UpgradeManager::onDownloadCancelledStateEntered()
{
    m_retryTimer->stop();
    m_bytesArrived = false;
    // The retry state is cleared before the service is told to stop.
    m_downloadService->cancelDownload();
}

void UpgradeManager::onDownloadCompletedStateEntered()
{
    m_retryTimer->stop();
    m_bytesArrived = false;
    // Older packages of this product in the download folder are removed before validation starts.
    deleteOldPackages(m_config.downloadPath());
    emit startValidation();
}

void UpgradeManager::onDownloadFailedStateEntered()
{
    // A retried network error was not reported when it happened, so it is reported here once the
    // retries have given up.
    if (m_lastDownloadError == UpgradeError::NetworkError && m_bytesArrived)
        emit errorOccurred(UpgradeError(UpgradeError::NetworkError));
    m_retryTimer->stop();
    m_bytesArrived = false;
}

void UpgradeManager::onDownloadRetryingStateEntered()
{
    // A running timer is not restarted, so the retry window counts from the first retry without
    // fresh data.
    if (!m_retryTimer->isActive())
        m_retryTimer->start();
    // After m_retryDelay the download is restarted by re-entering Downloading, unless the status
    // has changed meanwhile.
    QTimer::singleShot(m_retryDelay, this, [this] {
        if (m_status == UpgradeStatus::DownloadRetrying)
            emit downloadConfirmed();
    });
}

void UpgradeManager::onValidatingStateEntered()
{
    // The MD5 runs off this thread; the machine waits here for the answer. The package's stamp is
    // taken before the digest reads it, so a later change is seen by the launcher.
    const PackageStamp stamp = PackageStamp::of(m_packagePath);
    m_downloadService->verifyChecksumAsync([this, stamp](bool ok) {
        // A result that arrives after the machine left Validating is discarded.
        if (m_status != UpgradeStatus::Validating)
            return;
        if (ok) {
            // The stamp taken before hashing is stored, so any later change makes launch() refuse.
            m_launcher->setValidatedPackage(m_packagePath, stamp);
            emit validationSucceeded();
        } else {
            emit validationFailed();
            emit errorOccurred(UpgradeError(UpgradeError::FileValidationError));
        }
    });
}

void UpgradeManager::onValidationSucceededStateEntered()
{
    // The success reply goes to the service, then the machine moves to InstallPrompt.
    sendReply(UpgradeStatus::DownloadCompleted);
    emit readyToInstallRequested();
}

void UpgradeManager::onValidationFailedStateEntered()
{
    sendReply(UpgradeStatus::ValidationFailed);
}

void UpgradeManager::onUpdaterStartingStateEntered()
{
    // The record is written before the launch so that a later start can report the result.
    saveUpgradeStatus();
    // A refused or failed launch reports InstallError, and installFailed sends the machine back to
    // Idle.
    if (!m_launcher->launch(m_packagePath, QCoreApplication::applicationFilePath())) {
        emit errorOccurred(UpgradeError(UpgradeError::InstallError));
        emit installFailed();
    }
}

void UpgradeManager::onUpdaterStartedStateEntered()
{
    // Asks the application to exit so the updater can replace its files and processes.
    emit readyToExit();
}

// ---- callbacks

QString UpgradeManager::packageFilePath() const
{
    // Built by joining with '/', e.g. "/d" and "p.run" give "/d/p.run".
    return m_config.downloadPath() + QLatin1Char('/') + m_remotePackage.fileName;
}

void UpgradeManager::onStatusChanged(const UpgradeStatus& status)
{
    auto callCheck = [this](bool available) {
        // exchange clears the stored callback before calling it, so each callback fires once and
        // may register a new one.
        if (CheckCallback callback = std::exchange(m_checkCallback, nullptr))
            callback(available, m_remotePackage);
    };
    auto callCompletion = [this](bool ok) {
        if (CompletionCallback callback = std::exchange(m_completionCallback, nullptr))
            callback(ok, QFile::encodeName(packageFilePath()).toStdString()); // the name's bytes
    };
    switch (status.status()) {
    case UpgradeStatus::UpdateAvailable: callCheck(true); break;
    case UpgradeStatus::UpdateNotAvailable:
    case UpgradeStatus::CheckFailed: callCheck(false); break;
    case UpgradeStatus::DownloadFailed:
    case UpgradeStatus::DownloadCancelled: callCompletion(false); break;
    // InstallPrompt means a ready package, whether it was validated after a download or found
    // intact on disk.
    case UpgradeStatus::InstallPrompt: callCompletion(true); break;
    default: break;
    }
}

// ---- install result

void UpgradeManager::deleteOldPackages(const QString& dir)
{
    removeOlderPackages(dir, m_config.productInfo().getProductName());
}

QString UpgradeManager::upgradeStatusFilePath() const
{
    return upgradeStatusFileIn(m_config.updaterPath());
}

void UpgradeManager::saveUpgradeStatus()
{
    UpgradeStatusRecord record;
    record.serverUrl = m_cloudService->serviceBaseUrl();
    record.version = m_remotePackage.version;
    record.filePath = m_packagePath;
    record.uuid = m_remotePackage.uuid;
    const QString path = upgradeStatusFilePath();
    // An empty path, a folder that cannot be prepared or a failed write is only logged; the launch
    // goes ahead.
    if (path.isEmpty() || !ensurePrivateFolder(m_config.updaterPath()) || !writeUpgradeStatusFile(path, record))
        qCWarning(lcPatchAgent) << "cannot write" << path;
}

void UpgradeManager::reportUpgradeStatus()
{
    const QString path = upgradeStatusFilePath();
    const std::optional<UpgradeStatusRecord> record = readUpgradeStatusFile(path);
    // Only a record left in UpdaterStarting is handled. The file is removed first, so each result
    // is reported once.
    if (!record || record->status != UpgradeStatus::UpdaterStarting)
        return;
    QFile::remove(path);
    m_cloudService->stopRequests();
    // The install counts as done when the running version equals the version the record was
    // written for.
    const bool installed = record->version == m_config.productInfo().getVersion();
    // A recorded address is used only if isConfiguredServiceUrl accepts it; otherwise an empty URL
    // is passed instead.
    const QString serverUrl = isConfiguredServiceUrl(record->serverUrl) ? record->serverUrl : QString();
    if (serverUrl.isEmpty() && !record->serverUrl.isEmpty())
        qCWarning(lcPatchAgent) << "install result goes to the configured service, not to the recorded address";
    m_cloudService->sendUpgradeReply(record->uuid,
                                     installed ? UpgradeStatus::InstallCompleted : UpgradeStatus::InstallFailed,
                                     QString(), serverUrl);
}

} // namespace mervik::updater

#include "PatchAgent/moc_UpgradeManager.cpp"

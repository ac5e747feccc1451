/*
 * Carries an offered update through download, a fresh version check and the hand-over to the
 * install, and settles at start the install the previous run left pending. A title-bar click picks
 * download, cancel or install from uiState, and a finished download stores the package path and
 * moves to ReadyToInstall. Before installing, a separate short-lived verificationManager checks
 * again. The same version saves the pending-install record and calls installUpdate, another
 * version replaces the offered package, and a failure returns to ReadyToInstall with an error.
 * restorePendingInstallState later compares that record with the running build's version.
 */
#include "UpdateBuildConfig.h"
#include "UpdateCheckController.h"
#include "UpdateStateStore.h"

#include <DirAtlas.h>
#include <PatchAgent/UpgradeManager.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QFile>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

using mervik::updater::RemotePackageInfo;
using mervik::updater::UpgradeManager;

namespace {

const char* const kInstallVerifyFailedText = QT_TRANSLATE_NOOP(
    "UpdateCheckController", "Version verification failed before installation. Please try again later.");

QString downloadCacheDir()
{
    const QString path = DirAtlas::getUpdateDownloadCacheDirPath();
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

// No is the default button, so the question is confirmed only by choosing Yes.
QMessageBox::StandardButton askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    return UxMessageDialog::showMessageDialog(parent, title, text, QString(), QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No, 2, 1);
}

} // namespace

void UpdateCheckController::onTitleBarButtonClicked()
{
    switch (uiState) {
    case UpdateUiState::UpdateAvailable:
    case UpdateUiState::DownloadFailed:
        requestDownloadUpdate();
        break;
    case UpdateUiState::Downloading:
        // uiState is tested again after the modal dialog returns, since the download may have
        // ended while the question was open.
        if (askYesNo(mainWindow.data(), tr("Cancel update download?"), tr("You can download it again later."))
                == QMessageBox::Yes
            && uiState == UpdateUiState::Downloading && upgradeManager)
            upgradeManager->cancelDownload();
        break;
    case UpdateUiState::ReadyToInstall:
        askToInstall();
        break;
    default:
        break;
    }
}

void UpdateCheckController::requestDownloadUpdate()
{
    // Only an offered or failed download can start one, so clicks while Downloading never start a
    // second download.
    if (uiState != UpdateUiState::UpdateAvailable && uiState != UpdateUiState::DownloadFailed)
        return;
    if (!ensureUpgradeManager(Origin::Manual, false))
        return;
    if (remoteVersionInfo.version.isEmpty()) {
        qWarning().noquote() << "[ReleaseWatch] Cannot download update without remote version info.";
        return;
    }
    // From here on handleUpgradeError shows errors to the user.
    reportToUser = true;
    // The callbacks may run after the controller is destroyed; the QPointer turns them into no-ops
    // then.
    QPointer<UpdateCheckController> self(this);
    upgradeManager->downloadUpdate(
        remotePackageInfo,
        [self](int percent) {
            if (self)
                emit self->downloadProgressChanged(percent);
            return true;
        },
        [self](bool ok, const std::string& path) {
            if (!self)
                return;
            if (ok && !path.empty()) {
                self->downloadedPackagePath = QFile::decodeName(QByteArray::fromStdString(path));
                self->setUiState(UpdateUiState::ReadyToInstall);
            } else {
                self->downloadedPackagePath.clear();
                // A failure or an empty path offers the version again, or goes to Idle when the
                // remote info was cleared meanwhile.
                self->setUiState(self->remoteVersionInfo.version.isEmpty() ? UpdateUiState::Idle
                                                                           : UpdateUiState::UpdateAvailable);
            }
        });
}

void UpdateCheckController::onDownloadedSizeChanged(qint64 bytes)
{
    // Percent of the size the check reported, clamped to 0..100: 52428800 of 104857600 bytes gives
    // 50. An unknown size emits nothing, which also avoids dividing by zero.
    const qint64 size = remoteVersionInfo.fileSize;
    if (size <= 0)
        return;
    const qint64 progress = qBound<qint64>(0, bytes * 100 / size, 100);
    emit downloadProgressChanged(int(progress));
}

void UpdateCheckController::askToInstall()
{
    const QString text = tr("%1 will close during installation and restart automatically afterward.")
                             .arg(DirAtlas::getProductDisplayName());
    if (askYesNo(mainWindow.data(), tr("Install update?"), text) != QMessageBox::Yes)
        return;
    closeUpdateNotifications();
    prepareInstall();
}

void UpdateCheckController::prepareInstall()
{
    if (uiState != UpdateUiState::ReadyToInstall || !upgradeManager)
        return;
    // Without a recorded download path, the cache file named by the check is used.
    QString packagePath = downloadedPackagePath;
    if (packagePath.isEmpty() && !remoteVersionInfo.fileName.isEmpty())
        packagePath = QDir(downloadCacheDir()).absoluteFilePath(remoteVersionInfo.fileName);
    if (packagePath.isEmpty()) {
        qWarning().noquote() << "[ReleaseWatch] Cannot install update without downloaded package path.";
        return;
    }
    reportToUser = true;
    // A call while a verification runs returns here, so at most one verificationManager exists.
    if (!prepareUpgradeRuntimeEnvironment(Origin::Manual) || verificationManager)
        return;
    setUiState(UpdateUiState::Checking);
    // A separate manager does the check, so upgradeManager keeps the download and later performs
    // the install.
    verificationManager = new UpgradeManager(buildUpgradeConfig(), this);
    // A failed request of the check ends in an upgrade error without a callback.
    connect(verificationManager, &UpgradeManager::errorOccurred, this,
            [this]() { failInstallVersionVerification(); });
    // Deferred to the next event-loop turn; packagePath is captured by value.
    QTimer::singleShot(0, this, [this, packagePath]() { requestInstallVersionVerification(packagePath); });
}

void UpdateCheckController::requestInstallVersionVerification(const QString& packagePath)
{
    if (!verificationManager)
        return;
    if (!verificationManager->config().copyUpdater()) {
        failInstallVersionVerification();
        return;
    }
    verificationManager->checkUpdate([this, packagePath](bool available, const RemotePackageInfo& info) {
        onInstallVersionVerified(available, info, packagePath);
    });
}

void UpdateCheckController::onInstallVersionVerified(bool available, const RemotePackageInfo& info,
                                                     const QString& packagePath)
{
    // Deleted later rather than at once, because this runs inside that manager's own callback.
    if (verificationManager) {
        verificationManager->disconnect(this);
        verificationManager->deleteLater();
        verificationManager = nullptr;
    }
    if (!available) {
        failInstallVersionVerification();
        return;
    }
    // Another version than the downloaded one is now published: the stale download is dropped and
    // the new package is offered instead of installed.
    if (info.version != remoteVersionInfo.version) {
        closeDownloadReadyNotification();
        downloadedPackagePath.clear();
        applyRemotePackageInfo(info);
        reportToUser = false;
        errorReported = false;
        return;
    }
    // Written before the hand-over so that the next start can tell from the versions whether the
    // install took effect.
    UpdateStateStore::saveInstallPendingState(remoteVersionInfo.version, packagePath,
                                              QDateTime::currentDateTime());
    setUiState(UpdateUiState::Installing);
    upgradeManager->installUpdate(QFile::encodeName(packagePath).toStdString());
}

void UpdateCheckController::failInstallVersionVerification()
{
    if (verificationManager) {
        verificationManager->disconnect(this);
        verificationManager->deleteLater();
        verificationManager = nullptr;
    }
    const UpdateErrorInfo error{QStringLiteral("InstallVerifyFailed"), tr(kInstallVerifyFailedText),
                                kInstallVerifyFailedText};
    UpdateStateStore::saveLastError(error.code, error.message);
    emit errorOccurred(error);
    // Back to ReadyToInstall, so the user can try the install again from the button.
    setUiState(UpdateUiState::ReadyToInstall);
    showErrorNotification(error);
    reportToUser = false;
    errorReported = false;
}

void UpdateCheckController::restorePendingInstallState()
{
    const UpdateStateStore::InstallPendingState pending = UpdateStateStore::readInstallPendingState();
    if (pending.version.isEmpty())
        return;
    // The running build has the pending version, so the install took effect: the package is
    // removed and both records cleared. Pending 2.4.0 with running 2.4.0 cleans up; with running
    // 2.3.1 it records InstallPendingUnresolved.
    if (pending.version == buildConfig().version) {
        cleanupInstalledPackage(pending.packagePath);
        UpdateStateStore::saveInstallPendingState(QString(), QString(), QDateTime());
        UpdateStateStore::saveLastError(QString(), QString());
        return;
    }
    UpdateStateStore::saveLastError(QStringLiteral("InstallPendingUnresolved"),
                                    QStringLiteral("Last update install did not complete."));
    // Cleared either way, so an unresolved install is recorded only once.
    UpdateStateStore::saveInstallPendingState(QString(), QString(), QDateTime());
    qWarning().noquote() << "[ReleaseWatch] Pending update install unresolved:" << pending.version;
}

void UpdateCheckController::cleanupInstalledPackage(const QString& packagePath) const
{
    if (packagePath.isEmpty())
        return;
    // Both sides are absolute and cleaned so that '..' cannot lead out of the cache before the
    // prefix test. The added '/' keeps a sibling such as cache-old from matching cache.
    const QString target = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    const QString root = QDir::cleanPath(QDir(downloadCacheDir()).absolutePath());
    // Paths compare case-sensitively here.
    if (target != root && !target.startsWith(root + QLatin1Char('/'))) {
        qWarning().noquote() << "[ReleaseWatch] Skip cleanup for package outside update cache:" << target;
        return;
    }
    const QFileInfo info(packagePath);
    if (!info.exists())
        return;
    if (!info.isFile()) {
        qWarning().noquote() << "[ReleaseWatch] Skip cleanup for non-file package path:" << target;
        return;
    }
    if (!QFile::remove(target))
        qWarning().noquote() << "[ReleaseWatch] Failed to clean installed package:" << target;
}

void UpdateCheckController::closeDownloadReadyNotification()
{
    // The button pointer goes first, so retranslation never touches the button of a closed offer.
    installButton.clear();
    if (downloadReadyNotificationId != -1) {
        UxNotificationManager::getInstance()->closeNotification(downloadReadyNotificationId);
        downloadReadyNotificationId = -1;
    }
}

/*
 * Turns update-library errors and statuses into translatable error records, and shows the
 * controller's three notices: the update error, the download-ready offer with its Install button,
 * and the up-to-date answer. Each error keeps its untranslated source text so
 * retranslateNotifications can translate open notices again. The controller keeps one id per
 * notice, -1 when none is open. Showing reuses the open notice when it is in the window the user
 * faces and otherwise replaces it. Failed updates and onNotificationClosed reset the id, so a
 * closed notice is not reused.
 */
#include "UpdateCheckController.h"
#include "UpdateStateStore.h"

#include <DirAtlas.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QApplication>
#include <QDebug>

using mervik::updater::UpgradeError;
using mervik::updater::UpgradeStatus;

namespace {

const char* const kTryLaterText = QT_TRANSLATE_NOOP("UpdateCheckController", "Please try again later.");
const char* const kGenericErrorText =
    QT_TRANSLATE_NOOP("UpdateCheckController", "An error occurred during update. Please try again later.");

// Any code not listed, including unknown values, gets the generic error text.
const char* upgradeErrorSource(int code)
{
    switch (code) {
    case UpgradeError::NetworkError:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Network connection failed. Check your network and try again.");
    case UpgradeError::ParseError:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Failed to parse update information. Please try again later.");
    case UpgradeError::FileOperationError:
        return QT_TRANSLATE_NOOP(
            "UpdateCheckController",
            "Failed to save the update package. Check disk space or permissions, then try again.");
    case UpgradeError::FileSizeError:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "The update package size is incorrect. Please download it again.");
    case UpgradeError::FileValidationError:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Update package verification failed. Please download it again.");
    case UpgradeError::InstallError:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Failed to launch the update installer. Please try again later.");
    default:
        return kGenericErrorText;
    }
}

const char* statusErrorSource(UpgradeStatus::Status status)
{
    switch (status) {
    case UpgradeStatus::CheckFailed:
        return QT_TRANSLATE_NOOP("UpdateCheckController", "Failed to check for updates. Please try again later.");
    case UpgradeStatus::DownloadFailed:
        return QT_TRANSLATE_NOOP(
            "UpdateCheckController",
            "Update download failed. Check your network connection or disk space, then try again.");
    case UpgradeStatus::ValidationFailed:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Update package verification failed. Please download it again.");
    case UpgradeStatus::InstallFailed:
        return QT_TRANSLATE_NOOP("UpdateCheckController",
                                 "Failed to launch the update installer. Please try again later.");
    default:
        return kGenericErrorText;
    }
}

UxNotificationManager* notifications()
{
    return UxNotificationManager::getInstance();
}

// The answer to the user's check shows where the user is looking: in the window the user works in when that
// is another window than the main window's (the settings window, which would hide a notice behind it). Null
// for the default host.
QWidget* userFacingHost()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        window = QApplication::activeWindow();
    // Only a visible top-level window or dialog can host; anything else falls back to the default
    // host.
    if (!window || !window->isVisible() || (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog))
        return nullptr;
    const QWidget* main = UxNotificationManager::getInstance()->getHostWidget(0);
    // While the user is in the main window, null keeps the notice on the default host.
    return main && main->window() == window ? nullptr : window;
}

// Whether notification `id` shows in `host`'s window (the default host's for null).
bool shownIn(int id, const QWidget* host)
{
    const QWidget* bar = notifications()->getNotificationWidget(id);
    if (!host)
        host = notifications()->getHostWidget(0);
    // A notice that no longer exists, or a missing host, counts as not shown, so the caller opens
    // a fresh one.
    return bar && host && bar->window() == host->window();
}

} // namespace

QString UpdateCheckController::upgradeStatusName(UpgradeStatus::Status status)
{
    // Indexed by the status's numeric value, so the order has to follow UpgradeStatus::Status;
    // values outside the table give Unknown.
    static const char* const names[] = {
        "Idle", "Checking", "CheckFailed", "UpdateAvailable", "UpdateNotAvailable", "DownloadPrompt",
        "Downloading", "DownloadCompleted", "DownloadFailed", "DownloadRetrying", "DownloadCancelled",
        "Validating", "ValidationSucceeded", "ValidationFailed", "InstallPrompt", "UpdaterStarting",
        "UpdaterStarted", "InstallCompleted", "InstallFailed", "InstallCancelled"};
    const int value = int(status);
    if (value < 0 || value >= int(sizeof(names) / sizeof(names[0])))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[value]);
}

UpdateErrorInfo UpdateCheckController::makeStatusErrorInfo(UpgradeStatus::Status status)
{
    const char* source = statusErrorSource(status);
    // The code is the status name, such as CheckFailed, and the untranslated source is kept for
    // retranslation.
    return UpdateErrorInfo{upgradeStatusName(status), tr(source), source};
}

UpdateErrorInfo UpdateCheckController::makeUpgradeErrorInfo(UpgradeError::ErrorCode code)
{
    const char* source = upgradeErrorSource(int(code));
    // The code is the numeric error code as text, such as "3" for code 3.
    return UpdateErrorInfo{QString::number(int(code)), tr(source), source};
}

void UpdateCheckController::handleUpgradeError(const UpgradeError& upgradeError)
{
    const UpdateErrorInfo error = makeUpgradeErrorInfo(upgradeError.getErrorCode());
    // The reason a failing check gives (the failure status follows).
    if (checkInFlight && checkRequestError.code.isEmpty())
        checkRequestError = error;
    // The request is over, and the manager is marked to be rebuilt before its next use.
    checkInFlight = false;
    managerNeedsRebuild = true;
    // Every upgrade error is saved to the state file, whether shown or not.
    UpdateStateStore::saveLastError(error.code, error.message);
    qWarning().noquote() << "[ReleaseWatch] Upgrade error occurred:" << error.code << error.message;
    // Shown only while reportToUser is set; errorReported records whether the user has seen this
    // error.
    if (reportToUser) {
        emit errorOccurred(error);
        showErrorNotification(error);
        errorReported = true;
    } else {
        errorReported = false;
    }
    manualCheck = false;
    setUpdateCheckRunning(false);
}

void UpdateCheckController::showErrorNotification(const UpdateErrorInfo& error)
{
    lastError = error;
    // An empty message still shows the generic try-later text.
    const QString text = error.message.isEmpty() ? tr(kTryLaterText) : error.message;
    QWidget* host = userFacingHost();
    if (errorNotificationId != -1 && !shownIn(errorNotificationId, host)) {
        // Open in a window the user has left: the new error shows where the user is now (forgotten first, so
        // that its close report leaves the error just recorded alone).
        const int stale = errorNotificationId;
        errorNotificationId = -1;
        notifications()->closeNotification(stale);
    }
    // An open notice in the right window is updated in place and brought to attention rather than
    // stacking a second one. If the update fails, the id is dropped and a new notice opens.
    if (errorNotificationId != -1) {
        UxNotificationUpdate update;
        update.setTitle(tr("Update Failed")).setText(text).setType(UxNotificationError).setDisplayTime(
            kErrorNotificationMs);
        if (notifications()->updateNotification(errorNotificationId, update)) {
            notifications()->requestNotificationAttention(errorNotificationId);
            return;
        }
        errorNotificationId = -1;
    }
    MessageBarInfo info;
    info.title = tr("Update Failed");
    info.text = text;
    info.type = UxNotificationError;
    info.displayTime = kErrorNotificationMs;
    info.hostWidget = host;
    errorNotificationId = notifications()->notificationInterface(info);
}

void UpdateCheckController::clearErrorNotification()
{
    lastError = UpdateErrorInfo();
    if (errorNotificationId != -1) {
        notifications()->closeNotification(errorNotificationId);
        errorNotificationId = -1;
    }
}

void UpdateCheckController::showDownloadReadyNotification()
{
    // At most one download-ready offer is open at a time.
    if (downloadReadyNotificationId != -1)
        return;
    MessageBarInfo info;
    info.title = tr("Update Downloaded");
    info.text = tr("The new version is ready to install.");
    info.type = 0;
    // Stays until acted on or closed: the install is offered until the user decides.
    info.persistent = true;
    UxPushButton* button = UxNotificationActionHelper::appendButton(info, tr("Install"), 0, true);
    // Held by QPointer, so retranslation can relabel the button and a destroyed button reads as
    // null.
    installButton = button;
    if (button) {
        button->setObjectName(QStringLiteral("UpdateInstallButton"));
        connect(button, &UxPushButton::clicked, this, &UpdateCheckController::askToInstall);
    }
    downloadReadyNotificationId = notifications()->notificationInterface(info);
}

void UpdateCheckController::showUpToDateNotification()
{
    QWidget* host = userFacingHost();
    // Same pattern as the error notice: one left open in another window is forgotten, then closed.
    if (upToDateNotificationId != -1 && !shownIn(upToDateNotificationId, host)) {
        const int stale = upToDateNotificationId;
        upToDateNotificationId = -1;
        notifications()->closeNotification(stale);
    }
    if (upToDateNotificationId != -1) {
        // Asking again while the notice is open restarts its lifetime instead of opening another.
        if (notifications()->refreshNotificationLifetime(upToDateNotificationId, kUpToDateNotificationMs)) {
            notifications()->requestNotificationAttention(upToDateNotificationId);
            return;
        }
        upToDateNotificationId = -1;
    }
    MessageBarInfo info;
    info.title = tr("%1 is up to date").arg(DirAtlas::getProductDisplayName());
    info.type = UxNotificationSuccess;
    info.options.positionPolicy = 0;
    info.displayTime = kUpToDateNotificationMs;
    info.hostWidget = host;
    upToDateNotificationId = notifications()->notificationInterface(info);
}

void UpdateCheckController::closeUpdateNotifications()
{
    closeDownloadReadyNotification();
    clearErrorNotification();
    if (upToDateNotificationId != -1) {
        notifications()->closeNotification(upToDateNotificationId);
        upToDateNotificationId = -1;
    }
}

void UpdateCheckController::retranslateNotifications()
{
    if (downloadReadyNotificationId != -1) {
        UxNotificationUpdate update;
        update.setTitle(tr("Update Downloaded")).setText(tr("The new version is ready to install."));
        if (!notifications()->updateNotification(downloadReadyNotificationId, update))
            downloadReadyNotificationId = -1;
    }
    // The button pointer is kept only while its offer is open.
    if (downloadReadyNotificationId == -1 || !installButton)
        installButton.clear();
    else
        installButton->setText(tr("Install"));

    if (errorNotificationId != -1) {
        // Translated from the stored source, because the shown message is in the old language. An
        // error without source text, such as InstallPendingUnresolved, shows the generic try-later
        // text.
        const QString text = lastError.sourceText.isEmpty() ? tr(kTryLaterText) : tr(lastError.sourceText.constData());
        UxNotificationUpdate update;
        update.setTitle(tr("Update Failed")).setText(text);
        if (!notifications()->updateNotification(errorNotificationId, update))
            errorNotificationId = -1;
        // lastError goes with its notice, so once the notice is gone the record is cleared too, as
        // in onNotificationClosed.
        if (errorNotificationId == -1)
            lastError = UpdateErrorInfo();
    }

    if (upToDateNotificationId != -1) {
        UxNotificationUpdate update;
        // The up-to-date notice has only a title, so its text stays empty.
        update.setTitle(tr("%1 is up to date").arg(DirAtlas::getProductDisplayName())).setText(QString());
        if (!notifications()->updateNotification(upToDateNotificationId, update))
            upToDateNotificationId = -1;
    }
}

void UpdateCheckController::onNotificationClosed(int id)
{
    // -1 marks an empty field, so it must not match a field that holds no notice.
    if (id == -1)
        return;
    // Only the field holding this id is reset. The error notice forgets a stale id before closing
    // it, so that close report leaves the new error alone.
    if (id == downloadReadyNotificationId) {
        downloadReadyNotificationId = -1;
        installButton.clear();
    } else if (id == errorNotificationId) {
        errorNotificationId = -1;
        lastError = UpdateErrorInfo();
    } else if (id == upToDateNotificationId) {
        upToDateNotificationId = -1;
    }
}

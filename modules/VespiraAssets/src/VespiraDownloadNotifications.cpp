/*
 * Turns download progress records into main-window notifications and keeps enough state to update
 * or close them later. handleProgress is the usual entry point. It prunes superseded failures from
 * the outcome tracker, then sends Downloaded records to notifyDownloadCompleted, or only marks
 * them announced when suppressed. Failed records go to the folder notice and, for codes outside
 * DOWNLOAD_FOLDER_*, to notifyDownloadFailed. Completed notifications are indexed twice, by
 * attempt key in m_completed and by manager id in m_keyById, and forgetCompletedNotification
 * clears both together. All grouped failures share one notification, whose id and button are held
 * in m_failureNotificationId and m_failureButton; every optional hook is tested before it is
 * called.
 */
#include "VespiraDownloadNotifications.h"

#include "CloudDownloadPaths.h"
#include "VespiraDownloadFailurePolicy.h"
#include "VespiraDownloadFolderNotification.h"
#include "VespiraOpenableFiles.h"

#include <TarsilonVespiraDownloadFolderHealth.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDir>

using namespace ResourceCenterVespira;

namespace {

// The navigation node activated by "View Downloads", "View in Download Center" and
// viewFailedDownloads when the activateNavigationNode hook is set.
const QByteArray DownloadsNode = QByteArrayLiteral("ResourceCenter.Downloads");

QString nameOf(const QString& displayName)
{
    // A blank or whitespace-only name falls back to the translated generic label, so the strong
    // token is never empty; a non-blank name is returned as given, untrimmed.
    return displayName.trimmed().isEmpty() ? QCoreApplication::translate("ResourceCenterVespiraView", "Vespira result") : displayName;
}

UxNotificationManager* manager()
{
    return UxNotificationManager::getInstance();
}

// "%1: %2" with the name strong and the failure message plain.
UxNotificationInlineText failureText(const CloudDownloadProgress& p)
{
    UxNotificationInlineText inlineText;
    inlineText.appendStrongToken(nameOf(p.displayName));
    inlineText.appendText(QStringLiteral(": ") + failureMessage(p.error));
    return inlineText;
}

QString failureTitleOf(const CloudDownloadProgress& p)
{
    return failureTitle(errorStage(p.error));
}

// Exact, case-sensitive match (handlePresent trims the code first). Any other code gives 0, which
// presentDownloadFolderError treats as "no folder notice".
int folderStatusForCode(const QString& code)
{
    if (code == QLatin1String("DOWNLOAD_FOLDER_EMPTY"))
        return TarsilonVespiraDownloadFolderHealth::EmptyPath;
    if (code == QLatin1String("DOWNLOAD_FOLDER_INSUFFICIENT_SPACE"))
        return TarsilonVespiraDownloadFolderHealth::NotEnoughSpace;
    if (code == QLatin1String("DOWNLOAD_FOLDER_CREATE_FAILED"))
        return TarsilonVespiraDownloadFolderHealth::CreateFolderFailed;
    if (code == QLatin1String("DOWNLOAD_FOLDER_STAGING_CREATE_FAILED"))
        return TarsilonVespiraDownloadFolderHealth::CreateStagingFailed;
    if (code == QLatin1String("DOWNLOAD_FOLDER_LOCKS_CREATE_FAILED"))
        return TarsilonVespiraDownloadFolderHealth::CreateLocksFailed;
    if (code == QLatin1String("DOWNLOAD_FOLDER_NOT_WRITABLE"))
        return TarsilonVespiraDownloadFolderHealth::ProbeWriteFailed;
    return 0;
}

} // namespace

VespiraDownloadNotifications::VespiraDownloadNotifications(QObject* parent)
    : QObject(parent)
{
    // Lets the bookkeeping drop a notification the user or the manager closed, so later updates
    // and closes never target an id that is gone.
    connect(manager(), &UxNotificationManager::notificationClosed, this,
            &VespiraDownloadNotifications::handleNotificationClosed);
}

VespiraDownloadNotifications::~VespiraDownloadNotifications() = default;

VespiraDownloadFeedbackPolicy::TargetState
VespiraDownloadNotifications::feedbackTarget(const CloudDownloadProgress& p) const
{
    // Without the hook a default TargetState is returned; callers read its present and visible
    // flags.
    return m_hooks.feedbackTarget ? m_hooks.feedbackTarget(p) : VespiraDownloadFeedbackPolicy::TargetState();
}

bool VespiraDownloadNotifications::downloadCenterVisible() const
{
    // False when the hook is missing.
    return m_hooks.downloadCenterVisible && m_hooks.downloadCenterVisible();
}

void VespiraDownloadNotifications::handleProgress(const CloudDownloadProgress& progress, bool suppress,
                                                  QObject* folderNoticeReceiver)
{
    // For any non-Failed record, equal attempt times also count as superseded, so a later success
    // or retry of the same attempt clears its failure. A Failed record only drops earlier attempts
    // and leaves its own entry for record(). The refresh does not raise the group notification.
    if (m_failures.removeSuperseded(progress, progress.status != Failed))
        refreshFailedDownloadsNotification(false);
    if (progress.status == Downloaded) {
        if (suppress) {
            // A suppressed completion is still remembered as announced, so a later unsuppressed
            // report of the same attempt shows nothing.
            const QString key = VespiraDownloadOutcomeTracker::attemptKey(progress);
            if (!key.isEmpty())
                m_notifiedKeys.insert(key);
        } else {
            notifyDownloadCompleted(progress);
        }
    } else if (progress.status == Failed && !suppress) {
        // Folder-health codes get only the folder notice and never enter the grouped failure
        // notification.
        presentDownloadFolderError(progress.error.code, folderNoticeReceiver);
        if (!progress.error.code.startsWith(QLatin1String("DOWNLOAD_FOLDER_")))
            notifyDownloadFailed(progress);
    }
}

void VespiraDownloadNotifications::notifyDownloadStarted(const Entry& entry, const QString& taskId)
{
    // No notice while the Download Center is already showing, or when there is no task id.
    if (downloadCenterVisible() || taskId.trimmed().isEmpty())
        return;
    auto* button = new UxPushButton(QCoreApplication::translate("ResourceCenterVespiraView", "View Downloads"));
    button->setButtonStyle(0);
    connect(button, &UxPushButton::clicked, this, [this] {
        emit downloadStartedNotificationViewRequested();
        if (m_hooks.activateNavigationNode)
            m_hooks.activateNavigationNode(DownloadsNode);
    });
    MessageBarInfo info;
    info.title = QCoreApplication::translate("ResourceCenterVespiraView", "Download Started");
    info.inlineTextUsed = true;
    info.inlineText.appendStrongToken(nameOf(entry.name));
    info.text = info.inlineText.getPlainText();
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    info.type = UxNotificationInformation;
    info.displayTime = 5000;
    info.actionButtons << button;
    // A non-positive id means the manager refused the notification; the button is deleted here so
    // it does not leak.
    if (manager()->notificationInterface(info) <= 0)
        delete button;
}

bool VespiraDownloadNotifications::isCompletedResultOpen(const CompletedNotificationRecord& record) const
{
    // A blank path counts as not open, and the viewer is not asked.
    if (record.localPath.trimmed().isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(record.localPath);
    // Prefers the openable file found inside the local copy; when none is found, the cleaned path
    // itself is compared.
    QString openable = VespiraMaterialization::findOpenableSplatFile(cleaned, QString());
    if (openable.isEmpty())
        openable = cleaned;
    if (m_hooks.isPathOpen)
        return m_hooks.isPathOpen(openable);
    // Only a genuine bool true counts as open; an invalid or non-bool answer counts as not open.
    const QVariant answer = ZornaEventManager::sendSyncEvent(ZornaEventType::IsResourcePathOpen, openable);
    return answer.type() == QVariant::Bool && answer.toBool();
}

void VespiraDownloadNotifications::notifyDownloadCompleted(const CloudDownloadProgress& progress)
{
    const QString key = VespiraDownloadOutcomeTracker::attemptKey(progress);
    // Attempts without a key (blank task id or invalid start time) are never announced, and an
    // attempt is announced at most once.
    if (key.isEmpty() || m_notifiedKeys.contains(key))
        return;
    CompletedNotificationRecord record;
    record.serviceRegion = progress.serviceRegion;
    record.displayName = progress.displayName.trimmed();
    // A whitespace-only path is stored as empty, so isCompletedResultOpen returns false for it.
    record.localPath = progress.localPath.trimmed().isEmpty() ? QString() : progress.localPath;
    record.accountScopeId = progress.accountScopeId.trimmed();
    record.cloudResourceId = progress.cloudResourceId.trimmed();
    record.cloudVersion = progress.cloudVersion.trimmed();
    // When the result is already open in the viewer, no notification is shown. The attempt is
    // marked announced and the read-request signal is emitted instead.
    if (isCompletedResultOpen(record)) {
        m_notifiedKeys.insert(key);
        emit downloadCompletedNotificationReadRequested(record.serviceRegion, record.accountScopeId,
                                                        record.cloudResourceId, record.cloudVersion, record.localPath);
        return;
    }
    MessageBarInfo info;
    info.title = QCoreApplication::translate("ResourceCenterVespiraView", "Download Complete");
    info.inlineTextUsed = true;
    info.inlineText.appendStrongToken(nameOf(record.displayName));
    info.text = info.inlineText.getPlainText();
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    info.type = UxNotificationSuccess;
    const VespiraDownloadFeedbackPolicy::TargetState target = feedbackTarget(progress);
    UxPushButton* view = nullptr;
    UxPushButton* open = nullptr;
    // Short notice without buttons when the task is not listed, or when the Download Center is
    // showing with its row visible. Otherwise it gets 5 seconds and two buttons. For example,
    // present=true and visible=false gives the buttons even while the centre is showing.
    if (!target.present || (downloadCenterVisible() && target.visible)) {
        info.displayTime = 3000;
    } else {
        info.displayTime = 5000;
        info.keepOpenOnAction = true; // the buttons close it themselves, after reading the record
        view = new UxPushButton(QCoreApplication::translate("ResourceCenterVespiraView", "View in Download Center"));
        view->setButtonStyle(1);
        view->setSubtle(true);
        open = new UxPushButton(QCoreApplication::translate("ResourceCenterVespiraView", "Open Data"));
        open->setButtonStyle(0);
        connect(view, &UxPushButton::clicked, this, [this, key] { handleCompletedAction(key, false); });
        connect(open, &UxPushButton::clicked, this, [this, key] { handleCompletedAction(key, true); });
        info.actionButtons << view << open;
    }
    const int id = manager()->notificationInterface(info);
    // On refusal the buttons are deleted (nullptr in the short case) and the key is not recorded,
    // so a later report of the attempt may try again.
    if (id <= 0) {
        delete view;
        delete open;
        return;
    }
    record.notificationId = id;
    record.viewButton = view;
    record.openButton = open;
    // Both maps are filled together; forgetCompletedNotification relies on m_keyById to find the
    // m_completed entry.
    m_completed.insert(key, record);
    m_keyById.insert(id, key);
    m_notifiedKeys.insert(key);
}

void VespiraDownloadNotifications::handleCompletedAction(const QString& attemptKey, bool open)
{
    const auto it = m_completed.constFind(attemptKey);
    // Ignores clicks that arrive after the record was forgotten.
    if (it == m_completed.constEnd() || it->notificationId <= 0)
        return;
    // Copied because closeCompletedNotification below erases the hash entry.
    const CompletedNotificationRecord record = *it;
    if (open) {
        emit downloadCompletedNotificationOpenRequested(record.serviceRegion, record.accountScopeId,
                                                        record.cloudResourceId, record.cloudVersion, record.localPath);
    } else {
        emit downloadCompletedNotificationViewRequested(record.serviceRegion, record.accountScopeId,
                                                        record.cloudResourceId, record.cloudVersion, record.localPath);
        if (m_hooks.activateNavigationNode)
            m_hooks.activateNavigationNode(DownloadsNode);
    }
    // keepOpenOnAction kept the notification open, so it is closed here after the signal has used
    // the record.
    closeCompletedNotification(attemptKey);
}

void VespiraDownloadNotifications::closeCompletedNotification(const QString& attemptKey)
{
    // value() yields a default record with id -1 for an unknown key, which returns early.
    const int id = m_completed.value(attemptKey).notificationId;
    if (id <= 0)
        return;
    // Forgotten before closing, so a notificationClosed arriving for this id finds no record left.
    forgetCompletedNotification(id);
    manager()->closeNotification(id);
}

void VespiraDownloadNotifications::forgetCompletedNotification(int notificationId)
{
    const QString key = m_keyById.take(notificationId);
    if (!key.isEmpty())
        m_completed.remove(key);
}

void VespiraDownloadNotifications::closeCompletedNotificationsForCopy(int serviceRegion, const QString& accountScopeId,
                                                                      const QString& cloudResourceId,
                                                                      const QString& cloudVersion)
{
    // Ids are collected first because forgetCompletedNotification removes from m_completed, which
    // the loop iterates.
    QList<int> matching;
    for (const CompletedNotificationRecord& record : qAsConst(m_completed)) {
        if (record.serviceRegion == serviceRegion && record.accountScopeId == accountScopeId
            && record.cloudResourceId == cloudResourceId && record.cloudVersion == cloudVersion)
            matching << record.notificationId;
    }
    for (const int id : matching) {
        forgetCompletedNotification(id);
        if (id > 0)
            manager()->closeNotification(id);
    }
}

void VespiraDownloadNotifications::notifyDownloadFailed(const CloudDownloadProgress& progress)
{
    // An unfilled record gets a standalone error notification that is not tracked. A filled one
    // joins the grouped failure notification through the tracker.
    if (!progress.filled) {
        MessageBarInfo info;
        info.title = failureTitleOf(progress);
        info.inlineTextUsed = true;
        info.inlineText = failureText(progress);
        info.text = info.inlineText.getPlainText();
        info.maxTextLines = 0; // names a file or item: it shows whole, however long
        info.type = UxNotificationError;
        info.options.positionPolicy = 4;
        info.displayTime = 5000;
        manager()->notificationInterface(info);
        return;
    }
    // record() refuses an outcome already announced, or one older than a remembered attempt of the
    // same task. A new entry raises the group.
    if (m_failures.record(progress))
        refreshFailedDownloadsNotification(true);
}

bool VespiraDownloadNotifications::failureActionVisible() const
{
    const bool centreShown = downloadCenterVisible();
    for (const CloudDownloadProgress& p : m_failures.recentOutcomes()) {
        const VespiraDownloadFeedbackPolicy::TargetState target = feedbackTarget(p);
        // The action is shown when at least one recent failure is listed and is not already in
        // view in a showing Download Center.
        if (target.present && !(centreShown && target.visible))
            return true;
    }
    return false;
}

void VespiraDownloadNotifications::forgetFailureNotification(bool clearTracker)
{
    m_failureNotificationId = -1;
    m_failureButton.clear();
    if (clearTracker)
        m_failures.clear();
}

void VespiraDownloadNotifications::refreshFailedDownloadsNotification(bool raise)
{
    const QList<CloudDownloadProgress> failures = m_failures.recentOutcomes();
    // With no failures left, the group notification is closed and its state forgotten; the tracker
    // is already empty.
    if (failures.isEmpty()) {
        const int id = m_failureNotificationId;
        forgetFailureNotification(false);
        if (id > 0)
            manager()->closeNotification(id);
        return;
    }
    const bool single = failures.size() == 1;
    // One failure reuses its own title and "name: message" text. For example, three failures give
    // "Downloads Failed" with the %n text for 3.
    const QString title = single ? failureTitleOf(failures.first()) : QCoreApplication::translate("ResourceCenterVespiraView", "Downloads Failed");
    UxNotificationInlineText body;
    if (single)
        body = failureText(failures.first());
    else
        body.appendText(QCoreApplication::translate("ResourceCenterVespiraView", "%n download task(s) failed. Check the task list for details.", nullptr, failures.size()));
    const bool actionVisible = failureActionVisible();

    // An existing group notification is updated in place and its button text and visibility
    // refreshed.
    if (m_failureNotificationId > 0) {
        UxNotificationUpdate update;
        update.setTitle(title).setInlineText(body).setText(body.getPlainText()).setDisplayTime(5000);
        update.raise = raise;
        if (manager()->updateNotification(m_failureNotificationId, update)) {
            if (m_failureButton) {
                m_failureButton->setText(QCoreApplication::translate("ResourceCenterVespiraView", "View Failed Tasks"));
                manager()->setNotificationActionVisible(m_failureNotificationId, m_failureButton, actionVisible);
            }
            return;
        }
        // The update failed, so the notification is gone. When raising, only the id and button are
        // forgotten, and a new notification is built below from the kept failures. A silent
        // refresh also clears the tracker and shows nothing.
        forgetFailureNotification(!raise);
        if (!raise)
            return;
    }

    MessageBarInfo info;
    info.title = title;
    info.inlineTextUsed = true;
    info.inlineText = body;
    info.text = body.getPlainText();
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    info.type = UxNotificationError;
    info.displayTime = 5000;
    UxPushButton* button = UxNotificationActionHelper::appendButton(info, QCoreApplication::translate("ResourceCenterVespiraView", "View Failed Tasks"), 0, actionVisible);
    connect(button, &UxPushButton::clicked, this, &VespiraDownloadNotifications::viewFailedDownloads);
    info.keepOpenOnAction = true;
    const int id = manager()->notificationInterface(info);
    // On refusal the failures are dropped too, so none are kept without a notification to show
    // them.
    if (id <= 0) {
        delete button;
        m_failures.clear();
        return;
    }
    m_failureNotificationId = id;
    m_failureButton = button;
}

void VespiraDownloadNotifications::viewFailedDownloads()
{
    // Only failures listed in the Download Center are passed on; the group is closed and the
    // tracker cleared either way.
    QList<CloudDownloadProgress> listed;
    for (const CloudDownloadProgress& p : m_failures.recentOutcomes()) {
        if (feedbackTarget(p).present)
            listed << p;
    }
    if (!listed.isEmpty()) {
        emit downloadFailureNotificationViewRequested(listed);
        if (m_hooks.activateNavigationNode)
            m_hooks.activateNavigationNode(DownloadsNode);
    }
    const int id = m_failureNotificationId;
    forgetFailureNotification(true);
    if (id > 0)
        manager()->closeNotification(id);
}

void VespiraDownloadNotifications::presentDownloadFolderError(const QString& errorCode, QObject* receiver)
{
    const int status = folderStatusForCode(errorCode.trimmed());
    if (status == 0)
        return;
    TarsilonVespiraDownloadFolderHealth::Result health;
    health.status = status;
    health.path = resolveDownloadRoot();
    // -1 is set for both byte counts because only the error code is known here, not a measurement.
    health.bytesAvailable = -1;
    health.requiredBytes = -1;
    VespiraDownloadFolderNotification::present(health, receiver, true);
}

void VespiraDownloadNotifications::handleDownloadRootChanged()
{
    // Rechecks the new root; any status but Ok leaves a shown folder notice as it is.
    const auto health = TarsilonVespiraDownloadFolderHealth::checkFolder(resolveDownloadRoot(), -1);
    if (health.status != TarsilonVespiraDownloadFolderHealth::Ok)
        return;
    const int shown = VespiraDownloadFolderNotification::notificationId();
    if (shown > 0)
        manager()->closeNotification(shown);
    // Reset even when no notice was shown.
    VespiraDownloadFolderNotification::resetState();
}

void VespiraDownloadNotifications::announceSignedIn(const SessionSnapshot& snapshot)
{
    // The display name falls back to the account name. Nothing is shown unless signed in with a
    // non-blank name.
    const QString name = snapshot.displayName.trimmed().isEmpty() ? snapshot.accountName : snapshot.displayName;
    if (snapshot.state != SignedIn || name.trimmed().isEmpty())
        return;
    manager()->notification(QCoreApplication::translate("ResourceCenterVespiraView", "Signed in as %1").arg(name), QString(), UxNotificationSuccess, 0, false, 3000);
}

void VespiraDownloadNotifications::retranslate()
{
    // Keys are copied because the loop removes entries from m_completed.
    const QList<QString> keys = m_completed.keys();
    for (const QString& key : keys) {
        CompletedNotificationRecord& record = m_completed[key];
        // A record without a live id is dropped rather than updated.
        if (record.notificationId <= 0) {
            m_completed.remove(key);
            continue;
        }
        if (record.openButton)
            record.openButton->setText(QCoreApplication::translate("ResourceCenterVespiraView", "Open Data"));
        if (record.viewButton)
            record.viewButton->setText(QCoreApplication::translate("ResourceCenterVespiraView", "View in Download Center"));
        UxNotificationInlineText body;
        body.appendStrongToken(nameOf(record.displayName));
        UxNotificationUpdate update;
        update.setTitle(QCoreApplication::translate("ResourceCenterVespiraView", "Download Complete")).setInlineText(body).setText(body.getPlainText());
        // A failed update means the notification is gone, so its record and id mapping are
        // forgotten.
        if (!manager()->updateNotification(record.notificationId, update))
            forgetCompletedNotification(record.notificationId);
    }
}

void VespiraDownloadNotifications::closeAll()
{
    // Ids are copied because forgetCompletedNotification takes entries out of m_keyById.
    const QList<int> ids = m_keyById.keys();
    for (const int id : ids) {
        forgetCompletedNotification(id);
        manager()->closeNotification(id);
    }
    const int failure = m_failureNotificationId;
    forgetFailureNotification(true);
    if (failure > 0)
        manager()->closeNotification(failure);
}

void VespiraDownloadNotifications::handleNotificationClosed(int id)
{
    forgetCompletedNotification(id);
    // The tracker is cleared too, so a failure group the user closed does not reappear on the next
    // refresh.
    if (id == m_failureNotificationId)
        forgetFailureNotification(true);
}

#include "moc_VespiraDownloadNotifications.cpp"

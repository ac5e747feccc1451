#pragma once

#include "AccountSessionPort.h"
#include "CloudDownloadTypes.h"
#include "ResourceCenterDownloadCenterView.h"
#include "VespiraDownloadOutcomeTracker.h"
#include "VespiraRecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class UxPushButton;

// The cloud page's download notifications on the main window (UxNotificationManager): a download started,
// a download completed (with "Open Data" and "View in Download Center"), failures grouped into one
// notification, and the download-folder notice for folder failures. Keeps the bookkeeping that updates or
// closes them later (language change, removed local copy, the user's own close). Held by the page; GUI
// thread only. Buttons of a notification the manager refuses are deleted at once; every kept button is
// guarded and tested before use.
class VespiraDownloadNotifications : public QObject
{
    Q_OBJECT
public:
    // What the page tells the notifications; every hook may be empty.
    struct Hooks
    {
        // Whether the task is listed in the Download Center's current list and its row is visible. Empty:
        // not listed.
        std::function<VespiraDownloadFeedbackPolicy::TargetState(const ResourceCenterVespira::CloudDownloadProgress&)>
            feedbackTarget;
        // True while the application is active and the Download Center is the current page.
        std::function<bool()> downloadCenterVisible;
        // Makes a resource-centre navigation node current ("ResourceCenter.Downloads").
        std::function<void(const QByteArray& stableId)> activateNavigationNode;
        // Whether the openable file of a local copy is the model open in the viewer. Empty: the viewer is
        // asked with IsResourcePathOpen.
        std::function<bool(const QString& localPath)> isPathOpen;
    };

    struct CompletedNotificationRecord
    {
        int notificationId = -1;
        int serviceRegion = 0;
        QString displayName;
        QString localPath;
        QString accountScopeId;
        QString cloudResourceId;
        QString cloudVersion;
        QPointer<UxPushButton> openButton;
        QPointer<UxPushButton> viewButton;
    };

    explicit VespiraDownloadNotifications(QObject* parent = nullptr);
    ~VespiraDownloadNotifications() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // The page's handling of one progress record after the entries were merged: drops superseded failures
    // and passes Downloaded and Failed outcomes on, unless `suppress` (then a completed attempt is only
    // remembered as announced).
    void handleProgress(const ResourceCenterVespira::CloudDownloadProgress& progress, bool suppress,
                        QObject* folderNoticeReceiver);

    void notifyDownloadStarted(const ResourceCenterVespira::Entry& entry, const QString& taskId);
    void notifyDownloadCompleted(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void notifyDownloadFailed(const ResourceCenterVespira::CloudDownloadProgress& progress);
    void refreshFailedDownloadsNotification(bool raise);
    // The folder notice for the DOWNLOAD_FOLDER_* codes that name a folder health status; others do nothing.
    void presentDownloadFolderError(const QString& errorCode, QObject* receiver);
    // After the download root setting changed: a healthy root closes a shown folder notice.
    static void handleDownloadRootChanged();
    void announceSignedIn(const ResourceCenterVespira::SessionSnapshot& snapshot);
    void viewFailedDownloads();

    void retranslate();
    void closeCompletedNotification(const QString& attemptKey);
    void forgetCompletedNotification(int notificationId);
    void closeCompletedNotificationsForCopy(int serviceRegion, const QString& accountScopeId,
                                            const QString& cloudResourceId, const QString& cloudVersion);
    // Closes every notification this object shows and forgets them.
    void closeAll();

    bool isCompletedResultOpen(const CompletedNotificationRecord& record) const;

    // State, for the page and the tests.
    int failureNotificationId() const { return m_failureNotificationId; }
    QList<ResourceCenterVespira::CloudDownloadProgress> failures() const { return m_failures.recentOutcomes(); }
    QList<int> completedNotificationIds() const { return m_keyById.keys(); }
    bool isAnnounced(const QString& attemptKey) const { return m_notifiedKeys.contains(attemptKey); }

signals:
    void downloadStartedNotificationViewRequested();
    void downloadFailureNotificationViewRequested(const QList<ResourceCenterVespira::CloudDownloadProgress>& failures);
    void downloadCompletedNotificationOpenRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);
    void downloadCompletedNotificationViewRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);
    void downloadCompletedNotificationReadRequested(int serviceRegion, const QString& accountScopeId,
                                                    const QString& cloudResourceId, const QString& cloudVersion,
                                                    const QString& localPath);

private:
    void handleNotificationClosed(int id);
    void handleCompletedAction(const QString& attemptKey, bool open);
    VespiraDownloadFeedbackPolicy::TargetState feedbackTarget(const ResourceCenterVespira::CloudDownloadProgress& p) const;
    bool downloadCenterVisible() const;
    bool failureActionVisible() const;
    void forgetFailureNotification(bool clearTracker);

    Hooks m_hooks;
    QHash<QString, CompletedNotificationRecord> m_completed; // by attempt key
    QHash<int, QString> m_keyById;
    QSet<QString> m_notifiedKeys;
    VespiraDownloadOutcomeTracker m_failures;
    int m_failureNotificationId = -1;
    QPointer<UxPushButton> m_failureButton;
};

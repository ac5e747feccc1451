#pragma once

#include <TarsilonOpenRequest.h>
#include <TarsilonResourceOpen.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>

class QWidget;

// Opens a model in a new window: starts another process of this executable, detached, with the
// new-instance options, so that its window appears near this one, on the same screen and shifted by a
// cascade index. Failures become one notification in this window, refreshed rather than stacked.
class NewInstanceLaunchController : public QObject
{
public:
    explicit NewInstanceLaunchController(QObject* parent = nullptr);
    ~NewInstanceLaunchController() override;

    void setHostWidget(QWidget* hostWidget);
    // Where this instance itself was asked to appear, and the cascade index of the next new window.
    void setStartupPlacement(bool hasLaunchPoint, const QPoint& launchPoint, bool hasAvailableGeometry,
                             const QRect& availableGeometry, int nextCascadeIndex);
    int nextCascadeIndex() const { return m_nextCascadeIndex; }

    void onOpenInNewWindow(const TarsilonResourceOpen::OpenTarget& target);
    void onOpenInNewWindowRejected(const TarsilonOpenRequest::ValidationResult& validation);
    void onNotificationClosed(int id);
    void dismissNotification();

    // The program started for a new window; empty means this process's executable.
    void setProgram(const QString& program);

    static QStringList buildLaunchArguments(const QPoint& point, const QString& screenName, int cascadeIndex,
                                            const QString& resourceId, const QString& recentId,
                                            const QStringList& paths);
    static QStringList buildMinimalLaunchArguments(const QString& resourceId, const QString& recentId,
                                                   const QStringList& paths);

private:
    enum NotificationKind { NoNotification = 0, RejectedRequest = 1, FailedStart = 2 };

    void showStartFailure();

    QPointer<QWidget> m_hostWidget;
    int m_notificationId = -1;
    int m_notificationKind = NoNotification;
    bool m_hasLaunchPoint = false;
    QPoint m_launchPoint;
    bool m_hasAvailableGeometry = false;
    QRect m_availableGeometry;
    int m_nextCascadeIndex = 0;
    QString m_program;
};

#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QWidget;

// Opens models in a new window by starting a further host process placed near this window. Holds the
// window and the start-up placement it launches from.
class NewInstanceLaunchController : public QObject
{
public:
    explicit NewInstanceLaunchController(QObject* parent = nullptr);
    ~NewInstanceLaunchController() override;

    void setHostWidget(QWidget* widget);
    QWidget* hostWidget() const { return host.data(); }
    void setStartupPlacement(bool hasLaunchPoint, const QPoint& launchPoint, bool hasAvailableGeometry,
                             const QRect& availableGeometry, int nextCascadeIndex);
    int getNextCascadeIndex() const { return nextCascadeIndex; }
    bool getHasLaunchPoint() const { return hasLaunchPoint; }
    QPoint getLaunchPoint() const { return launchPoint; }
    bool getHasAvailableGeometry() const { return hasAvailableGeometry; }
    QRect getAvailableGeometry() const { return availableGeometry; }

    void onNotificationClosed(int id);
    void dismissNotification();

private:
    QPointer<QWidget> host;
    int notificationId = -1;
    int notificationKind = 0;
    bool hasLaunchPoint = false;
    QPoint launchPoint;
    bool hasAvailableGeometry = false;
    QRect availableGeometry;
    int nextCascadeIndex = 0;
};

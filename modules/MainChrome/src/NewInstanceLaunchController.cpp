#include "NewInstanceLaunchController.h"

#include <UxWidgets/UxNotificationManager.h>

#include <QWidget>

NewInstanceLaunchController::NewInstanceLaunchController(QObject* parent)
    : QObject(parent)
{
}

NewInstanceLaunchController::~NewInstanceLaunchController()
{
    dismissNotification();
}

void NewInstanceLaunchController::setHostWidget(QWidget* widget)
{
    host = widget;
}

void NewInstanceLaunchController::setStartupPlacement(bool hasPoint, const QPoint& point, bool hasGeometry,
                                                      const QRect& geometry, int cascade)
{
    hasLaunchPoint = hasPoint;
    launchPoint = hasPoint ? point : QPoint();
    hasAvailableGeometry = hasGeometry;
    availableGeometry = hasGeometry ? geometry : QRect();
    nextCascadeIndex = qMax(0, cascade);
}

void NewInstanceLaunchController::onNotificationClosed(int id)
{
    if (id == notificationId) {
        notificationId = -1;
        notificationKind = 0;
    }
}

void NewInstanceLaunchController::dismissNotification()
{
    if (notificationId != -1) {
        const int id = notificationId;
        notificationId = -1;
        UxNotificationManager::getInstance()->closeNotification(id);
    }
    notificationKind = 0;
}

#include "WindowDataLoadUiController.h"

#include <QWidget>

WindowDataLoadUiController::WindowDataLoadUiController(QObject* parent)
    : QObject(parent)
{
}

WindowDataLoadUiController::~WindowDataLoadUiController()
{
    shutdown();
}

void WindowDataLoadUiController::setHooks(const WindowDataLoadUiHooks& h)
{
    hooks = h;
}

void WindowDataLoadUiController::setHostWidget(QWidget* widget)
{
    host = widget;
}

void WindowDataLoadUiController::setCurrentPageId(const QString& pageId)
{
    currentPageId = pageId;
}

void WindowDataLoadUiController::retranslate()
{
}

void WindowDataLoadUiController::shutdown()
{
}

void WindowDataLoadUiController::onNotificationClosed(int)
{
}

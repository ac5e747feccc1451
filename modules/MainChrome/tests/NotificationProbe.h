#pragma once

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QList>
#include <QStringList>
#include <QWidget>

// The default notification host for one test, and what is shown on it. Notifications still open when it
// goes are closed with it.
class NotificationHost
{
public:
    NotificationHost()
    {
        widget.resize(1000, 700);
        UxNotificationManager::getInstance()->setHostWidget(&widget, 0);
    }
    ~NotificationHost()
    {
        for (int id : ids())
            UxNotificationManager::getInstance()->closeNotification(id);
        UxNotificationManager::getInstance()->removeHostWidget(0);
    }

    // Ids of the notifications shown on this host, oldest first.
    QList<int> ids() const
    {
        QList<int> shown;
        UxNotificationManager* m = UxNotificationManager::getInstance();
        for (int id : m->getNotificationIds()) {
            if (m->getNotificationWidget(id) && m->getNotificationWidget(id)->parentWidget() == &widget)
                shown << id;
        }
        return shown;
    }
    int type(int id) const { return UxNotificationManager::getInstance()->getNotificationType(id); }
    int displayTime(int id) const { return UxNotificationManager::getInstance()->getNotificationDisplayTime(id); }
    // Texts of the notification's labels: title and body (the body as HTML when it has strong runs).
    QStringList texts(int id) const
    {
        QStringList result;
        if (QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id)) {
            for (UxLabel* label : bar->findChildren<UxLabel*>())
                result << label->text();
        }
        return result;
    }
    bool showsText(int id, const QString& text) const
    {
        for (const QString& t : texts(id)) {
            if (t.contains(text))
                return true;
        }
        return false;
    }
    // Ids of the shown notifications with this title.
    QList<int> withTitle(const QString& title) const
    {
        QList<int> found;
        for (int id : ids()) {
            if (texts(id).contains(title))
                found << id;
        }
        return found;
    }

    QWidget widget;
};

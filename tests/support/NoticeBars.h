#pragma once

#include "WidgetOnScreen.h"

#include <UxWidgets/UxNotificationManager.h>

#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace tarsilon::test {

// The open notification bar one of whose labels shows `title`, or null. Needs the Ux library.
inline QWidget* noticeTitled(const QString& title)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    for (int id : notifications->getNotificationIds())
        if (QWidget* bar = notifications->getNotificationWidget(id))
            for (QLabel* label : bar->findChildren<QLabel*>())
                if (label->text() == title)
                    return bar;
    return nullptr;
}

// The texts of a bar's labels, one a line; rich text in its plain form.
inline QString noticeText(QWidget* bar)
{
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (!Qt::mightBeRichText(label->text())) {
            texts << label->text();
            continue;
        }
        QTextDocument document;
        document.setHtml(label->text());
        texts << document.toPlainText();
    }
    return texts.join(QLatin1Char('\n'));
}

// Keeps the shown notification `bar` until it is closed, whatever its display time: a test that judges it on
// the screen holds it by its own means, not by the machine's speed. False when it is no longer shown.
inline bool holdNotice(QWidget* bar)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    for (int id : notifications->getNotificationIds())
        if (notifications->getNotificationWidget(id) == bar)
            return notifications->refreshNotificationLifetime(id, 0);
    return false;
}

// Why the user does not see the notification `bar` whole on `screen` (grabScreen()); empty when they do: the
// bar is shown inside its window as it draws itself (notSeenWhole) and each of its labels shows its text
// whole (clippedLabel).
inline QString noticeNotSeenWhole(QWidget* bar, const QImage& screen)
{
    if (!bar)
        return QStringLiteral("no notice is shown");
    const QString fault = notSeenWhole(bar->window(), bar, screen);
    if (!fault.isEmpty())
        return QStringLiteral("the notice: ") + fault;
    if (QLabel* label = clippedLabel(bar))
        return QStringLiteral("the notice's label \"%1\" is %2x%3 px; its text needs %4 px high, and %5 px wide for "
                              "its longest unbroken run")
            .arg(label->text())
            .arg(label->width())
            .arg(label->height())
            .arg(label->heightForWidth(label->width()))
            .arg(label->minimumSizeHint().width());
    return {};
}

} // namespace tarsilon::test

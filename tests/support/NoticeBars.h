#pragma once

#include "WidgetOnScreen.h"

#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxWrapLabel.h>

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

// The plain text a label of a notice should show: its text, or where a line limit leaves lines out, the text
// up to there and its mark.
inline QString noticeLabelShows(QLabel* label)
{
    if (auto* wrapping = qobject_cast<UxWrapLabel*>(label))
        return wrapping->shownText();
    if (!Qt::mightBeRichText(label->text()))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Why the user does not see the notification `bar` whole on `screen` (grabScreen()); empty when they do: the
// bar is shown inside its window as it draws itself (notSeenWhole), each of its labels is as high as its text
// needs and no narrower than its longest run (clippedLabel), and the screen shows the ink of every character
// each label should show (noticeLabelShows).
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
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QString shows = noticeLabelShows(label);
        const double ink = inkShownShare(label, screen, shows);
        if (ink < 0.97)
            return QStringLiteral("the notice's label shows %1 % of the ink of \"%2\"").arg(qRound(ink * 100)).arg(shows);
    }
    return {};
}

// Waits up to `timeoutMs` for the user to see the notification `bar` whole; empty when they do, else why not.
// `screen`, when given, receives the last screen judged.
inline QString noticeNotSeenWholeWithin(QWidget* bar, QImage* screen = nullptr, int timeoutMs = 10000)
{
    QString fault;
    waitUntil([&] {
        const QImage shown = grabScreen();
        if (screen)
            *screen = shown;
        fault = noticeNotSeenWhole(bar, shown);
        return fault.isEmpty();
    }, timeoutMs);
    return fault;
}

} // namespace tarsilon::test

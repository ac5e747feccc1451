#pragma once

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

} // namespace tarsilon::test

/*
 * Builds notification records from user messages and hands them to the shared notification
 * manager. inlineText wraps the message text with its arguments, messageRecord fills a
 * MessageBarInfo around it, and showMessage passes that record on and returns the manager's
 * answer.
 */
#include "DataOpenNotifications.h"

#include <TarsilonDataOpenUserMessagePolicy.h>

namespace DataOpenNotifications {

UxNotificationInlineText inlineText(const TarsilonUserMessage& message)
{
    return UxNotificationInlineText(message.text, message.arguments);
}

MessageBarInfo messageRecord(const QString& title, const TarsilonUserMessage& message, int kind,
                             int positionPolicy, int durationMs)
{
    MessageBarInfo info;
    info.title = title;
    info.inlineText = inlineText(message);
    info.inlineTextUsed = true;
    // The plain text is taken from the inline text, so both forms of the record always carry the
    // same words.
    info.text = info.inlineText.getPlainText();
    info.type = kind;
    info.options.positionPolicy = positionPolicy;
    info.options.widthMode = 1;
    info.options.maxWidth = 640;
    info.displayTime = durationMs;
    info.maxTextLines = 0; // the messages name a file or folder: it shows whole, however long
    return info;
}

int showMessage(const QString& title, const TarsilonUserMessage& message, int kind, int positionPolicy,
                int durationMs)
{
    return UxNotificationManager::getInstance()->notificationInterface(
        messageRecord(title, message, kind, positionPolicy, durationMs));
}

} // namespace DataOpenNotifications

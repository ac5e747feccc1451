#pragma once

#include <TarsilonDataLoadRecords.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QString>

// Notifications that show a user message: its text with the tokens in strong type, its plain form for
// everything that cannot show strong runs, fitted to the content up to 640 px wide.
namespace DataOpenNotifications {

UxNotificationInlineText inlineText(const TarsilonUserMessage& message);

// The record for `message`; positionPolicy 0 for loaded-model messages, 4 for failures and offers.
MessageBarInfo messageRecord(const QString& title, const TarsilonUserMessage& message, int kind,
                             int positionPolicy, int durationMs = 5000);

// Shows the record of messageRecord; answers the notification id, -1 when nothing could be shown.
int showMessage(const QString& title, const TarsilonUserMessage& message, int kind, int positionPolicy,
                int durationMs = 5000);

} // namespace DataOpenNotifications

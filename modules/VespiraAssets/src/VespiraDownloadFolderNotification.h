#pragma once

#include <TarsilonVespiraDownloadFolderHealth.h>

#include <QString>

class QObject;

// The one in-window notice "Download Folder Unavailable" of the cloud plug-in, with its "Open Settings"
// button. Process-wide state, GUI thread only: created once, updated in place while shown, forgotten
// when it is closed (by the user, by the button, by code or when the folder is healthy again).
// Translated in the context "VespiraDownloadFolderNotification".
namespace VespiraDownloadFolderNotification {

constexpr const char* NotificationKey = "Vespira.DownloadFolderUnavailable";
constexpr const char* SettingsPageId = "SettingPanel.Vespira.Account";

// The message of a health status; empty for 0 (nothing to show).
QString messageForStatus(const TarsilonVespiraDownloadFolderHealth::Result& health);
// Shows or updates the notice for a non-healthy result and remembers the result.
void present(const TarsilonVespiraDownloadFolderHealth::Result& health, QObject* receiver, bool requestAttention);
// The notice's id, or -1 when nothing could be shown (blank message, no receiver, no host).
int showOrUpdate(const QString& title, const QString& message, const QString& actionText, QObject* receiver,
                 bool requestAttention);
// Checks the configured folder (the default one when blank) through the folder probe; a result for
// another folder than the configured one (`reportedPath`) is ignored.
void refreshForDownloadRoot(const QString& configuredRoot, QObject* receiver, const QString& reportedPath = QString());
void retranslate();
void resetState();
// Closes a shown notice and forgets it (the plug-in's stop).
void close();
// Sends OpenSettingsPage with the page id.
void openSettingsPage(const QString& pageId);

// The remembered state (tests and the plug-in).
int notificationId();
TarsilonVespiraDownloadFolderHealth::Result lastHealth();

} // namespace VespiraDownloadFolderNotification

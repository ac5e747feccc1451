/*
 * Keeps one process-wide folder notice in a static State: its id, its action button, the last
 * health shown and whether close signals are watched. present turns a health result into text for
 * showOrUpdate, which updates the shown notice in place or creates one under NotificationKey.
 * refreshForDownloadRoot uses the probe's stored result to present or close, or requests a probe
 * when there is none. retranslate rebuilds the text from lastHealth. resetState forgets the
 * notice, and close also closes it.
 */
#include "VespiraDownloadFolderNotification.h"

#include <DirAtlas.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <VespiraDownloadFolderProbe.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QPointer>

namespace VespiraDownloadFolderNotification {

using Health = TarsilonVespiraDownloadFolderHealth::Result;

namespace {

struct State
{
    // -1 means no notice is tracked; an id of 1 or more is a shown notice.
    int notificationId = -1;
    // QPointer becomes null when the button is destroyed, so the text updates below skip a deleted
    // button.
    QPointer<UxPushButton> actionButton;
    Health lastHealth;
    bool closeWatched = false;
};

State& state()
{
    // A function-local static, created on first use and shared by every function here.
    static State s;
    return s;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("VespiraDownloadFolderNotification", text);
}

QString title()
{
    return tr("Download Folder Unavailable");
}

QString actionText()
{
    return tr("Open Settings");
}

// Connects only once per process. When the manager reports the tracked id as closed, the state is
// forgotten, so the next showOrUpdate creates a notice instead of updating one that is gone.
void watchCloses()
{
    if (state().closeWatched)
        return;
    state().closeWatched = true;
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    QObject::connect(manager, &UxNotificationManager::notificationClosed, manager, [](int id) {
        if (id > 0 && id == state().notificationId)
            resetState();
    });
}

void onOpenSettingsClicked()
{
    openSettingsPage(QString::fromLatin1(SettingsPageId));
    // The notice is removed after the settings page is requested.
    close();
}

} // namespace

QString messageForStatus(const Health& health)
{
    switch (health.status) {
    case 0: return QString();
    case 1: return tr("Choose a Vespira download folder.");
    case 2: return tr("The download folder is unavailable. Reconnect its storage or choose another folder in Settings.");
    case 3: return tr("Vespira cannot create the download folder. Open Settings and choose a writable folder.");
    // Statuses 4, 5 and 6 share one message, and any status not listed gets the general one.
    case 4:
    case 5:
    case 6:
        return tr("Vespira cannot write to the download folder. Open Settings and choose another folder or check folder "
                  "permissions.");
    case 7: return tr("The download folder does not have enough free space. Open Settings and choose another folder.");
    default: return tr("Vespira cannot use the download folder. Open Settings and choose another folder.");
    }
}

void present(const Health& health, QObject* receiver, bool requestAttention)
{
    const QString message = messageForStatus(health);
    // Status 0 gives an empty message, so nothing is shown or remembered.
    if (message.trimmed().isEmpty())
        return;
    showOrUpdate(title(), message, actionText(), receiver, requestAttention);
    state().lastHealth = health;
}

int showOrUpdate(const QString& titleText, const QString& message, const QString& action, QObject* receiver,
                 bool requestAttention)
{
    if (message.trimmed().isEmpty() || !receiver)
        return -1;
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    watchCloses();
    State& s = state();
    if (s.notificationId >= 1) {
        if (s.actionButton)
            s.actionButton->setText(action);
        // If the update fails because the notice no longer exists, the state is reset and a new
        // notice is created below.
        if (manager->updateNotification(s.notificationId, UxNotificationUpdate().setTitle(titleText).setText(message))) {
            if (requestAttention)
                manager->requestNotificationAttention(s.notificationId);
            return s.notificationId;
        }
        resetState();
    }
    auto* button = new UxPushButton(action);
    // With receiver as the context, the connection ends when receiver is destroyed.
    QObject::connect(button, &UxPushButton::clicked, receiver, [] { onOpenSettingsClicked(); });
    MessageBarInfo info;
    info.title = titleText;
    info.text = message;
    info.type = UxNotificationWarning;
    info.persistent = true;
    info.displayTime = 0;
    info.actionButtons << button;
    const int id = manager->upsertNotification(QString::fromLatin1(NotificationKey), info, UxNotificationManager::UpdateInPlace);
    if (id > 0) {
        s.notificationId = id;
        // The button is tracked only if it now has a parent; a button left without a parent is
        // deleted here.
        if (button->parent())
            s.actionButton = button;
        else
            delete button;
        if (requestAttention)
            manager->requestNotificationAttention(id);
        return id;
    }
    // When no notice could be created, the unused button is deleted and -1 is returned.
    delete button;
    return -1;
}

void refreshForDownloadRoot(const QString& configuredRoot, QObject* receiver, const QString& reportedPath)
{
    const QString root =
        configuredRoot.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath() : configuredRoot;
    const QString normalized = TarsilonVespiraDownloadFolderHealth::normalizePath(root);
    // A result reported for another folder, compared after normalisation, is ignored.
    if (!reportedPath.isEmpty() && TarsilonVespiraDownloadFolderHealth::normalizePath(reportedPath) != normalized)
        return;
    VespiraDownloadFolderProbe* probe = VespiraDownloadFolderProbe::instance();
    Health result;
    // With no stored result, the notice is closed and a probe of the normalised root is requested.
    if (!probe->getResult(normalized, result)) {
        close();
        probe->request(normalized, false);
        return;
    }
    if (result.status != 0)
        present(result, receiver, false);
    else
        close();
}

void retranslate()
{
    State& s = state();
    if (s.notificationId < 1)
        return;
    // If the update fails, the notice is gone, so the state is forgotten.
    const bool ok = UxNotificationManager::getInstance()->updateNotification(
        s.notificationId, UxNotificationUpdate().setTitle(title()).setText(messageForStatus(s.lastHealth)));
    if (!ok) {
        resetState();
        return;
    }
    if (s.actionButton)
        s.actionButton->setText(actionText());
}

void resetState()
{
    State& s = state();
    s.notificationId = -1;
    s.actionButton.clear();
    s.lastHealth = Health();
}

void close()
{
    const int id = state().notificationId;
    // The state is reset before closing, so the notificationClosed handler finds -1 and does
    // nothing more.
    resetState();
    if (id >= 1)
        UxNotificationManager::getInstance()->closeNotification(id);
}

void openSettingsPage(const QString& pageId)
{
    ZornaEventManager::sendEvent(ZornaEventType::OpenSettingsPage, pageId);
}

int notificationId()
{
    return state().notificationId;
}

Health lastHealth()
{
    return state().lastHealth;
}

} // namespace VespiraDownloadFolderNotification

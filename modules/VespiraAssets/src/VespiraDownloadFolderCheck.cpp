/*
 * Turns a file size into a free-space demand and provides the default folder check, which calls
 * TarsilonVespiraDownloadFolderHealth::checkFolder. ensureDownloadFolderUsable checks the resolved
 * download root and keeps the folder notice in step: a failure presents it when asked to notify,
 * and success closes any notice still shown.
 */
#include "VespiraDownloadFolderCheck.h"

#include "CloudDownloadPaths.h"
#include "VespiraDownloadFolderNotification.h"

#include <UxWidgets/UxNotificationManager.h>

#include <limits>

namespace ResourceCenterVespira {

qint64 requiredDownloadBytes(qint64 fileSize)
{
    if (fileSize <= 0)
        return -1;
    // Saturates instead of overflowing. For example, 1 GiB asks for 1.5 GiB, while a size within
    // 512 MiB of the qint64 maximum asks for the maximum.
    if (fileSize > std::numeric_limits<qint64>::max() - DownloadHeadroomBytes)
        return std::numeric_limits<qint64>::max();
    return fileSize + DownloadHeadroomBytes;
}

DownloadFolderCheck defaultDownloadFolderCheck()
{
    return [](const QString& folder, qint64 requiredBytes) {
        return TarsilonVespiraDownloadFolderHealth::checkFolder(folder, requiredBytes);
    };
}

bool ensureDownloadFolderUsable(qint64 fileSize, bool notify, QObject* receiver, const DownloadFolderCheck& check)
{
    // An empty injected check falls back to the default one.
    const DownloadFolderCheck run = check ? check : defaultDownloadFolderCheck();
    const TarsilonVespiraDownloadFolderHealth::Result health = run(resolveDownloadRoot(), requiredDownloadBytes(fileSize));
    if (health.status != TarsilonVespiraDownloadFolderHealth::Ok) {
        if (notify)
            VespiraDownloadFolderNotification::present(health, receiver, true);
        return false;
    }
    const int shown = VespiraDownloadFolderNotification::notificationId();
    // The id is -1 when no notice is shown; the state is reset here as well, so a later present
    // creates a new notice.
    if (shown > 0) {
        UxNotificationManager::getInstance()->closeNotification(shown);
        VespiraDownloadFolderNotification::resetState();
    }
    return true;
}

} // namespace ResourceCenterVespira

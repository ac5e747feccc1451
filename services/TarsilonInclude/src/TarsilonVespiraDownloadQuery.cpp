/*
 * Asks the event bus synchronously about cloud downloads. The active count falls back to zero on a
 * missing or non-integer reply, with a warning in the second case. Finalizing downloads are
 * reported through a bool, and answered tells whether a real bool came back.
 */
#include "TarsilonVespiraDownloadQuery.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>

int TarsilonVespiraDownloadQuery::getActiveDownloadCount()
{
    const QVariant reply = ZornaEventManager::sendSyncEvent(ZornaEventType::GetActiveCloudDownloadCount);
    if (!reply.isValid())
        return 0;
    bool ok = false;
    const int count = reply.toInt(&ok);
    if (!ok) {
        qWarning().noquote() << "[VespiraDownloadQuery] Active download count response is invalid; using zero. type:"
                             << QString::fromLatin1(reply.typeName());
        return 0;
    }
    return count;
}

bool TarsilonVespiraDownloadQuery::hasFinalizingDownloads(bool* answered)
{
    const QVariant reply = ZornaEventManager::sendSyncEvent(ZornaEventType::HasFinalizingCloudDownloads);
    // Only a reply whose type is bool counts as an answer; an int or string that would convert is
    // treated as no answer and gives false.
    const bool isBool = reply.userType() == QMetaType::Bool;
    if (answered)
        *answered = isBool;
    return isBool && reply.toBool();
}

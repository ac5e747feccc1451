#include "ResourceCenterVespiraController.h"

#include "CloudDownloadManager.h"

ResourceCenterVespiraController::ResourceCenterVespiraController(QObject* parent) : QObject(parent) {}
ResourceCenterVespiraController::~ResourceCenterVespiraController() = default;
void ResourceCenterVespiraController::setServices(AccountSessionPort*, VespiraGateway*) {}
void ResourceCenterVespiraController::setDownloadManager(CloudDownloadManager* manager) { m_downloadManager = manager; }
CloudDownloadManager* ResourceCenterVespiraController::downloadManager() const { return m_downloadManager; }
QString ResourceCenterVespiraController::requestPasswordLogin(const QString&, const QString&) { return {}; }
void ResourceCenterVespiraController::refreshOrganizations() {}
void ResourceCenterVespiraController::selectOrganization(const QString&) {}
void ResourceCenterVespiraController::enterFolder(const QString&) {}
void ResourceCenterVespiraController::navigateToParentEntryStack(const QStringList&) {}
void ResourceCenterVespiraController::loadEntries(bool) {}
void ResourceCenterVespiraController::refreshEntryDownloadStates() {}
void ResourceCenterVespiraController::handleLocalCopyRemoved(int, const QString&, const QString&, const QString&) {}
void ResourceCenterVespiraController::resolveRecentDownload(const RecentDownloadRequest&) {}
bool ResourceCenterVespiraController::removeActiveDownload(const QString&, QString*) { return false; }
void ResourceCenterVespiraController::retryFailedDownload(const QString&) {}
ResourceCenterVespiraController::Entry ResourceCenterVespiraController::knownEntry(const QString& id) const
{
    return m_knownEntries.value(id.trimmed());
}
QString ResourceCenterVespiraController::nextOperationId() { return QString::number(++m_operationCounter); }
void ResourceCenterVespiraController::setClock(const Clock& clock) { m_clock = clock; }
QString ResourceCenterVespiraController::entriesCacheKey(const ResourceCenterVespira::EntryQuery&) { return {}; }
void ResourceCenterVespiraController::setSessionSnapshot(const ResourceCenterVespira::SessionSnapshot&) {}

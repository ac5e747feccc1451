#include "ResourceCenterVespiraDownloadActionController.h"

#include "CloudDownloadManager.h"
#include "ResourceCenterVespiraSessionAdapter.h"

ResourceCenterVespiraDownloadActionController::ResourceCenterVespiraDownloadActionController(
    ResourceCenterVespiraController* browsingController, ResourceCenterVespiraSessionAdapter* sessionAdapter,
    CloudDownloadManager* downloadManager, Callbacks callbacks, QObject* parent)
    : QObject(parent), m_browsingController(browsingController), m_sessionAdapter(sessionAdapter),
      m_downloadManager(downloadManager), m_callbacks(std::move(callbacks))
{
}
ResourceCenterVespiraDownloadActionController::~ResourceCenterVespiraDownloadActionController() { *m_alive = false; }
void ResourceCenterVespiraDownloadActionController::handleAction(const QString&, const QString&) {}
bool ResourceCenterVespiraDownloadActionController::hasPendingRequest() const { return false; }
bool ResourceCenterVespiraDownloadActionController::pauseDownload(const QString&) { return false; }
void ResourceCenterVespiraDownloadActionController::resumeDownload(const QString&) {}
void ResourceCenterVespiraDownloadActionController::resumeDownloads(const QStringList&) {}
void ResourceCenterVespiraDownloadActionController::stopDownload(const QString&, ResourceCenterVespira::CloudDownloadStatus) {}
void ResourceCenterVespiraDownloadActionController::requestConfirmedActiveDownloadsDelete(const QStringList&) {}
void ResourceCenterVespiraDownloadActionController::retryDownload(const QString&) {}
void ResourceCenterVespiraDownloadActionController::requestRecentDownload(const RecentDownloadRequest&) {}
void ResourceCenterVespiraDownloadActionController::resumePendingAfterSignIn() {}
void ResourceCenterVespiraDownloadActionController::clearPendingRequests() {}

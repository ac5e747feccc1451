#include <PatchAgent/UpgradeManager.h>

#include "CloudService.h"
#include "PatchAgentLog.h"
#include "UpgradeRules.h"

#include <QFile>
#include <QLocale>

namespace mervik::updater {

namespace {

CloudServiceConfig cloudConfigOf(const UpgradeConfig& config)
{
    const QString language = QLocale(config.language()).name().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString markName =
        config.testMarkName().isEmpty() ? config.productInfo().getMarkName() : config.testMarkName();
    return CloudServiceConfig(language, config.deviceSn(), config.productInfo().getVersion(), markName,
                              config.appKey(), config.appSecret(), config.timeOut(), config.isTestEnvironment());
}

} // namespace

UpgradeManager::UpgradeManager(const UpgradeConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_cloudService(new CloudService(cloudConfigOf(config), this))
{
}

UpgradeManager::~UpgradeManager() = default;

int UpgradeManager::compareVersions(const QString& left, const QString& right)
{
    return compareDottedVersions(left, right);
}

QString UpgradeManager::extractReleaseNotes(const QString& notes, const QString& fromVersion,
                                            const QString& toVersion) const
{
    return releaseNotesBetween(notes, fromVersion, toVersion, m_config.productInfo().getProductName());
}

void UpgradeManager::deleteOldPackages(const QString& dir)
{
    removeOlderPackages(dir, m_config.productInfo().getProductName());
}

void UpgradeManager::saveUpgradeStatus()
{
    UpgradeStatusRecord record;
    record.serverUrl = m_cloudService->serviceBaseUrl();
    record.version = m_remotePackage.version;
    record.filePath = m_packagePath;
    record.uuid = m_remotePackage.uuid;
    if (!writeUpgradeStatusFile(upgradeStatusFilePath(), record))
        qCWarning(lcPatchAgent) << "cannot write" << upgradeStatusFilePath();
}

void UpgradeManager::reportUpgradeStatus()
{
    const QString path = upgradeStatusFilePath();
    const std::optional<UpgradeStatusRecord> record = readUpgradeStatusFile(path);
    if (!record || record->status != UpgradeStatus::UpdaterStarting)
        return;
    QFile::remove(path);
    m_cloudService->stopRequests();
    const bool installed = record->version == m_config.productInfo().getVersion();
    const QString serverUrl = isConfiguredServiceUrl(record->serverUrl) ? record->serverUrl : QString();
    if (serverUrl.isEmpty() && !record->serverUrl.isEmpty())
        qCWarning(lcPatchAgent) << "install result goes to the configured service, not to the recorded address";
    m_cloudService->sendUpgradeReply(record->uuid,
                                     installed ? UpgradeStatus::InstallCompleted : UpgradeStatus::InstallFailed,
                                     QString(), serverUrl);
}

void UpgradeManager::stopCloudServiceRequest()
{
    m_cloudService->stopRequests();
}

} // namespace mervik::updater

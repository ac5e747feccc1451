/*
 * Implements the value types of the update flow and a few helpers around them. UpgradeConfig holds
 * the settings and copies the updater program and its libraries from the application folder into
 * the updater folder. UpgradeStatus and UpgradeError map their codes to translated text, and
 * RemotePackageInfo compares field by field. registerUpgradeMetaTypes makes the three types usable
 * in queued connections, and the file also defines the logging category used for warnings.
 */
#include <PatchAgent/UpgradeRecords.h>

#include "UpgradeMetaTypes.h"

#include "PatchAgentLog.h"
#include "PrivateFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mervik::updater {

// Defines the category that the qCWarning calls log under.
Q_LOGGING_CATEGORY(lcPatchAgent, "tarsilon.patchagent")

UpgradeConfig::UpgradeConfig(const ProductInfo& productInfo, const QString& /*updateRootPath*/, const QString& appKey,
                             const QString& appSecret, const QString& downloadPath, const QString& updaterPath,
                             const QString& language, const QString& ignoredVersion, const QString& deviceSn,
                             const QString& testMarkName, int timeOut, bool autoCheckUpdate, bool isTestEnvironment)
    : m_productInfo(productInfo)
    , m_language(language)
    , m_downloadPath(downloadPath)
    , m_updaterPath(updaterPath)
    , m_autoCheckUpdate(autoCheckUpdate)
    , m_ignoredVersion(ignoredVersion)
    , m_deviceSn(deviceSn)
    , m_testMarkName(testMarkName)
    , m_appKey(appKey)
    , m_appSecret(appSecret)
    , m_timeOut(timeOut)
    , m_isTestEnvironment(isTestEnvironment)
{
}

// Each of these setters assigns only when the value differs; no signal or other effect follows.
void UpgradeConfig::autoCheckUpdate(bool value)
{
    if (m_autoCheckUpdate != value)
        m_autoCheckUpdate = value;
}

void UpgradeConfig::ignoredVersion(const QString& value)
{
    if (m_ignoredVersion != value)
        m_ignoredVersion = value;
}

void UpgradeConfig::deviceSn(const QString& value)
{
    if (m_deviceSn != value)
        m_deviceSn = value;
}

void UpgradeConfig::testMarkName(const QString& value)
{
    if (m_testMarkName != value)
        m_testMarkName = value;
}

bool UpgradeConfig::copyUpdater() const
{
    // The running application's own folder is the source of the copy.
    return copyUpdater(QCoreApplication::applicationDirPath());
}

bool UpgradeConfig::copyUpdater(const QString& applicationDir) const
{
    // A failure to prepare the download folder makes the result false, but copying goes on. A
    // failure to prepare the updater folder stops everything.
    const bool downloadReady = ensurePrivateFolder(m_downloadPath);
    if (!ensurePrivateFolder(m_updaterPath))
        return false;
    const QDir source(applicationDir);
    const QDir target(m_updaterPath);
    // The updater with the project libraries it loads from its own folder.
    const QStringList patterns{QStringLiteral("Updater*"), QStringLiteral("libQt5Core.so*"),
                               QStringLiteral("libTarsilonOs.so*"), QStringLiteral("libSoloLink.so*")};
    // Only regular files match; symbolic links such as versioned library links are skipped.
    const QStringList names = source.entryList(patterns, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    bool ok = downloadReady;
    for (const QString& name : names) {
        const QString from = source.filePath(name);
        const QString to = target.filePath(name);
        const QFileInfo fromInfo(from);
        const QFileInfo toInfo(to);
        // A target with the same modification time as its source counts as current; sizes are not
        // compared.
        if (toInfo.exists() && toInfo.lastModified() == fromInfo.lastModified())
            continue;
        // The old target, or a dangling symlink that exists() misses, is removed first because
        // QFile::copy does not overwrite.
        if ((toInfo.exists() || toInfo.isSymLink()) && !QFile::remove(to)) {
            qCWarning(lcPatchAgent) << "cannot replace" << to;
            ok = false;
            continue;
        }
        QFile copy(from);
        if (!copy.copy(to)) {
            qCWarning(lcPatchAgent) << "cannot copy" << from << "to" << to << copy.errorString();
            ok = false;
            continue;
        }
        QFile copied(to);
        // Giving the copy its source's modification time lets the equality check skip it next
        // time.
        if (!copied.open(QIODevice::ReadWrite)
            || !copied.setFileTime(fromInfo.lastModified(), QFileDevice::FileModificationTime)) {
            qCWarning(lcPatchAgent) << "cannot stamp" << to;
            ok = false;
        }
    }
    // False if any file failed; the remaining files are still attempted.
    return ok;
}

QString UpgradeStatus::statusDescription(Status status)
{
    // Statuses without text here, e.g. UpdateAvailable, return an empty string.
    switch (status) {
    case Checking: return tr("Checking for updates...");
    case CheckFailed: return tr("Check for updates failed");
    case UpdateNotAvailable: return tr("You are using the latest version");
    case Downloading: return tr("Downloading...");
    case DownloadFailed: return tr("Download failed");
    case Validating: return tr("Validating...");
    case ValidationFailed: return tr("Validation failed");
    default: return QString();
    }
}

QString UpgradeError::errorCodeDescription(ErrorCode code)
{
    // Any code not listed maps to "Unknown error".
    switch (code) {
    case NetworkError: return tr("Network error");
    case ParseError: return tr("Update information parse error");
    case FileOperationError: return tr("File operation error");
    case FileSizeError: return tr("File size error");
    case FileValidationError: return tr("File validation failed");
    case InstallError: return tr("Install error");
    default: return tr("Unknown error");
    }
}

bool RemotePackageInfo::operator==(const RemotePackageInfo& o) const
{
    // Equal only when all eleven listed fields match.
    return uuid == o.uuid && softMark == o.softMark && version == o.version && fid == o.fid && fileUrl == o.fileUrl
           && fileSize == o.fileSize && fileName == o.fileName && fileMd5 == o.fileMd5 && versionCode == o.versionCode
           && remark == o.remark && allRemark == o.allRemark;
}

} // namespace mervik::updater

namespace mervik::updater {

void registerUpgradeMetaTypes()
{
    // The function-local static runs its initialiser once, and C++ makes that initialisation
    // thread-safe; later calls do nothing.
    static const int registered = [] {
        // Each type is registered under both spellings, so signals declared with either name
        // resolve across queued connections.
        qRegisterMetaType<UpgradeStatus>("UpgradeStatus");
        qRegisterMetaType<UpgradeStatus>("mervik::updater::UpgradeStatus");
        qRegisterMetaType<UpgradeError>("UpgradeError");
        qRegisterMetaType<UpgradeError>("mervik::updater::UpgradeError");
        qRegisterMetaType<RemotePackageInfo>("RemotePackageInfo");
        qRegisterMetaType<RemotePackageInfo>("mervik::updater::RemotePackageInfo");
        return 0;
    }();
    Q_UNUSED(registered)
}

} // namespace mervik::updater

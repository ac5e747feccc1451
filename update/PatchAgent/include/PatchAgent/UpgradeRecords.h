#pragma once

#include <PatchAgent/ProductInfo.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QString>

namespace mervik::updater {

// Configuration of one upgrade manager. A plain value; copyUpdater is its one operation on disk.
class UpgradeConfig
{
public:
    UpgradeConfig() = default;
    // updateRootPath is not stored.
    UpgradeConfig(const ProductInfo& productInfo, const QString& updateRootPath, const QString& appKey,
                  const QString& appSecret, const QString& downloadPath, const QString& updaterPath,
                  const QString& language, const QString& ignoredVersion, const QString& deviceSn,
                  const QString& testMarkName, int timeOut, bool autoCheckUpdate, bool isTestEnvironment);

    const ProductInfo& productInfo() const { return m_productInfo; }
    QString language() const { return m_language; }
    QString downloadPath() const { return m_downloadPath; }
    QString updaterPath() const { return m_updaterPath; }
    bool autoCheckUpdate() const { return m_autoCheckUpdate; }
    QString ignoredVersion() const { return m_ignoredVersion; }
    QString deviceSn() const { return m_deviceSn; }
    QString testMarkName() const { return m_testMarkName; }
    QString appKey() const { return m_appKey; }
    QString appSecret() const { return m_appSecret; }
    int timeOut() const { return m_timeOut; }
    bool isTestEnvironment() const { return m_isTestEnvironment; }

    void language(const QString& value) { m_language = value; }
    void timeOut(int value) { m_timeOut = value; }
    void autoCheckUpdate(bool value);
    void ignoredVersion(const QString& value);
    void deviceSn(const QString& value);
    void testMarkName(const QString& value);

    // Creates the download and updater folders (mode 0700, owned by this user, not links) and copies
    // the files "Updater*" and "libQt5Core.so*" of the application folder into the updater folder,
    // keeping their permission bits and modification times. A target with the source's modification
    // time is left alone. False when a folder is unusable or a needed copy failed; the other files are
    // still handled.
    bool copyUpdater() const;
    // The same from another application folder (tests).
    bool copyUpdater(const QString& applicationDir) const;

private:
    ProductInfo m_productInfo;
    QString m_language;
    QString m_downloadPath;
    QString m_updaterPath;
    bool m_autoCheckUpdate = false;
    QString m_ignoredVersion;
    QString m_deviceSn;
    QString m_testMarkName;
    QString m_appKey;
    QString m_appSecret; // never logged
    int m_timeOut = 0;
    bool m_isTestEnvironment = false;
};

class UpgradeStatus
{
    Q_DECLARE_TR_FUNCTIONS(mervik::updater::UpgradeStatus)
public:
    enum Status : int {
        Idle = 0,
        Checking,
        CheckFailed,
        UpdateAvailable,
        UpdateNotAvailable,
        DownloadPrompt,
        Downloading,
        DownloadCompleted,
        DownloadFailed,
        DownloadRetrying,
        DownloadCancelled,
        Validating,
        ValidationSucceeded,
        ValidationFailed,
        InstallPrompt,
        UpdaterStarting,
        UpdaterStarted,
        InstallCompleted,
        InstallFailed,
        InstallCancelled,
    };

    UpgradeStatus() = default;
    UpgradeStatus(Status status) : m_status(status) {}
    Status status() const { return m_status; }
    // The user-facing text of a status in the current language; empty for statuses without one and
    // for values outside the enumeration.
    static QString statusDescription(Status status);

private:
    Status m_status = Idle;
};

class UpgradeError
{
    Q_DECLARE_TR_FUNCTIONS(mervik::updater::UpgradeError)
public:
    enum ErrorCode : int {
        NoError = 0,
        NetworkError = 1,
        ParseError = 1001,
        FileOperationError = 2001,
        FileSizeError = 2002,
        FileValidationError = 2003,
        InstallError = 3001,
    };

    UpgradeError() = default;
    UpgradeError(ErrorCode code) : code(code) {}
    ErrorCode getErrorCode() const { return code; }
    // The user-facing text of a code in the current language; "Unknown error" for NoError and for any
    // value outside the enumeration.
    static QString errorCodeDescription(ErrorCode code);

    ErrorCode code = NoError;
    QString message;
};

// A package offered by the update service.
struct RemotePackageInfo
{
    QString uuid;
    QString softMark;
    QString version;
    QString fid;
    QString fileUrl;
    qint64 fileSize = 0;
    QString fileName;
    QString fileMd5;
    int versionCode = 0;
    QString remark;
    QString allRemark;

    bool operator==(const RemotePackageInfo& other) const;
    bool operator!=(const RemotePackageInfo& other) const { return !(*this == other); }
};

} // namespace mervik::updater

Q_DECLARE_METATYPE(mervik::updater::UpgradeStatus)
Q_DECLARE_METATYPE(mervik::updater::UpgradeError)
Q_DECLARE_METATYPE(mervik::updater::RemotePackageInfo)

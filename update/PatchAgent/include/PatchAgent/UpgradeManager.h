#pragma once

#include <PatchAgent/UpgradeRecords.h>

#include <QObject>

namespace mervik::updater {

class CloudService;

// One update cycle against the update service. Lives on the thread that created it (the GUI thread);
// its update-service client reports back there.
//
// This form carries the construction of the client and the version, release-note and install-result
// rules; the state machine of a whole cycle builds on it.
class UpgradeManager : public QObject
{
    Q_OBJECT
public:
    explicit UpgradeManager(const UpgradeConfig& config, QObject* parent = nullptr);
    ~UpgradeManager() override;

    UpgradeConfig config() const { return m_config; }
    const RemotePackageInfo& getRemotePackageInfo() const { return m_remotePackage; }

    // Dotted versions compared part by part as numbers: 1, 0 or -1 (1.02 equals 1.2, 3b counts as 0).
    static int compareVersions(const QString& left, const QString& right);
    // The release-note blocks of versions after fromVersion up to toVersion as HTML, or `notes`
    // unchanged when none qualifies or an argument is empty.
    QString extractReleaseNotes(const QString& notes, const QString& fromVersion, const QString& toVersion) const;
    // Reports the result of the installation recorded in UpgradeStatus.json by an earlier run (status
    // 15): deletes the file and sends "installed" when the running version is the recorded one, else
    // "install failed". The reply goes to the recorded service URL only when that is a configured
    // service host. Other files are left alone; nothing is reported on failure.
    void reportUpgradeStatus();
    // Stops the client's requests (bounded wait).
    void stopCloudServiceRequest();

protected:
    // Keeps only the newest "<product>*.run" package of `dir`.
    void deleteOldPackages(const QString& dir);
    // Records the package handed to the updater in UpgradeStatus.json (status 15).
    void saveUpgradeStatus();

    UpgradeConfig m_config;
    CloudService* m_cloudService = nullptr; // child
    RemotePackageInfo m_remotePackage;
    QString m_packagePath;
};

} // namespace mervik::updater

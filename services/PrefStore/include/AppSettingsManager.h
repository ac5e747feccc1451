#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QSettings;
class QTextStream;
namespace prefstore { class IniBlockWriter; }

// Application-level preferences: sections [Application], [ResourceCenter], [Vespira] and [Update],
// plus the version of an available update and why the last update check failed, which are not persisted.
class AppSettingsManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DefaultLanguage = "en_US";
    static constexpr bool DefaultAutoUpdateCheckEnabled = true;
    static constexpr bool DefaultResourceCenterHomeDropAreaExpanded = true;
    static constexpr bool DefaultVespiraDownloadConfirmationEnabled = true;
    static constexpr const char* DefaultVespiraServiceRegion = "auto";

    explicit AppSettingsManager(std::function<void()> saveRequester, QObject* parent = nullptr);
    static AppSettingsManager* instance();
    // "zh_CN" when the user's first preferred interface language is Chinese, else "en_US".
    static QString getDefaultLanguage();

    void loadFromSettings(QSettings& settings);
    void appendToStream(QTextStream& stream) const;

    QString getLanguage() const;
    QString getLastOpenFileDialogDirectory() const { return m_lastOpenFileDialogDirectory; }
    QString getLastOpenFolderDialogDirectory() const { return m_lastOpenFolderDialogDirectory; }
    bool getResourceCenterHomeDropAreaExpanded() const { return m_homeDropAreaExpanded; }
    QString getVespiraDownloadRootDirectory() const { return m_downloadRoot; }
    bool getVespiraDownloadConfirmationEnabled() const { return m_downloadConfirmationEnabled; }
    QString getVespiraServiceRegion() const { return m_serviceRegion; }
    QString getVespiraLastDetectedRegion() const { return m_lastDetectedRegion; }
    bool getAutoUpdateCheckEnabled() const { return m_autoUpdateCheckEnabled; }
    QString getIgnoredVersion() const { return m_ignoredVersion; }
    QString getAvailableUpdateVersion() const { return m_availableUpdateVersion; }
    // The untranslated source text of the reason the last update check failed (translation context
    // "UpdateCheckController"); empty when the last check succeeded or none failed.
    QString getLastUpdateCheckError() const { return m_lastUpdateCheckError; }

    // Update-service address and keys, [Update] ServiceUrl, TestServiceUrl, AppKey and AppSecret: the
    // file's value when the key is present, else the build default. They have no setters; a value
    // present in the file is kept in it as read, and a default is never written. The secret is never
    // logged.
    QString getUpdateServiceUrl() const;
    // [Vespira] ChinaApiBaseUrl, EuropeApiBaseUrl, JapanApiBaseUrl, NorthAmericaApiBaseUrl: the file's
    // value as read (trimmed) when the key is present, else empty. No setter; kept in the file as read.
    QString getVespiraApiBaseUrl(const QString& key) const;
    QString getUpdateTestServiceUrl() const;
    QString getUpdateAppKey() const;
    QString getUpdateAppSecret() const;

    // Texts holding control characters are refused where a name or a path is expected, and a
    // version must match ^[0-9A-Za-z.+-]{1,64}$ (or be empty); a refused text changes nothing.
    void setLanguage(const QString& localeName);
    void setLastOpenFileDialogDirectory(const QString& directoryPath);
    void setLastOpenFolderDialogDirectory(const QString& directoryPath);
    void setResourceCenterHomeDropAreaExpanded(bool expanded);
    void setVespiraDownloadRootDirectory(const QString& directoryPath);
    void setVespiraDownloadConfirmationEnabled(bool value);
    void setVespiraServiceRegion(const QString& regionId);
    void setVespiraLastDetectedRegion(const QString& regionId);
    void setAutoUpdateCheckEnabled(bool value);
    void setIgnoredVersion(const QString& version);
    void setAvailableUpdateVersion(const QString& version);
    void setLastUpdateCheckError(const QString& sourceText);
    void clearLastOpenFileDialogDirectory();
    void clearLastOpenFolderDialogDirectory();
    void clearVespiraDownloadRootDirectory();

signals:
    void autoUpdateCheckEnabledChanged(bool value);
    void languageChanged(const QString& localeName);
    void lastOpenFileDialogDirectoryChanged(const QString& directoryPath);
    void lastOpenFolderDialogDirectoryChanged(const QString& directoryPath);
    void resourceCenterHomeDropAreaExpandedChanged(bool expanded);
    void vespiraDownloadRootDirectoryChanged(const QString& directoryPath);
    void vespiraDownloadConfirmationEnabledChanged(bool value);
    void vespiraServiceRegionChanged(const QString& regionId);
    void vespiraLastDetectedRegionChanged(const QString& regionId);
    void ignoredVersionChanged(const QString& version);
    void availableUpdateVersionChanged(const QString& version);
    void lastUpdateCheckErrorChanged(const QString& sourceText);

private:
    friend class SettingsStore;

    void requestSave();
    // Stores a normalised value; when it changed, saves (if `persisted`) and signals.
    template <typename T, typename Signal>
    void setValue(T& member, const T& value, Signal signal, bool persisted = true);
    void writeBlock(prefstore::IniBlockWriter& writer) const;
    void assignFrom(const AppSettingsManager& other);

    std::function<void()> m_saveRequester;
    bool m_applying = false;
    bool m_autoUpdateCheckEnabled = DefaultAutoUpdateCheckEnabled;
    QString m_language;
    QString m_lastOpenFileDialogDirectory;
    QString m_lastOpenFolderDialogDirectory;
    bool m_homeDropAreaExpanded = DefaultResourceCenterHomeDropAreaExpanded;
    QString m_downloadRoot;
    bool m_downloadConfirmationEnabled = DefaultVespiraDownloadConfirmationEnabled;
    QString m_serviceRegion;
    QString m_lastDetectedRegion;
    QString m_ignoredVersion;
    QString m_availableUpdateVersion;
    QString m_lastUpdateCheckError;
    // [Update] service keys present in the file, by key name, as read.
    QMap<QString, QString> m_updateServiceKeys;
    // [Vespira] regional API base URLs present in the file, by key name, as read.
    QMap<QString, QString> m_vespiraApiBaseUrls;
};

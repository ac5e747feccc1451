/*
 * Keeps the application-wide preferences: interface language, last dialog folders, the
 * resource-center drop area, the download folder and its confirmation, service regions, update
 * checks, and optional service endpoints. loadFromSettings reads each key from a QSettings reader
 * and passes text through prefstore form checks, falling back to a default or an empty value when
 * a check refuses. writeBlock writes the values back section by section, with an explanatory
 * comment line before most keys. Setters run the same checks, warn and return on refusal, and go
 * through setValue, which asks for a file save only for persisted values. assignFrom takes over a
 * freshly read copy without requesting saves, while the two update-status values stay in memory
 * and never reach the file.
 */
#include "AppSettingsManager.h"

#include "IniBlockWriter.h"
#include "SettingChange.h"
#include "SettingsForms.h"
#include "SettingsStore.h"
#include "os/UiLanguages.h"

#include <QSettings>
#include <QTextStream>

using prefstore::iniText;


namespace {

// Pairs a key of the [Update] section with the compiled-in value returned when the file gives no
// value or an empty one.
struct UpdateServiceKey
{
    const char* name;
    const char* fallback;
};
// Order matters: the getters below pick entries by index 0 to 3, so ServiceUrl must stay first and
// AppSecret last.
const UpdateServiceKey kUpdateServiceKeys[] = {
    {"ServiceUrl", TARSILON_UPDATE_SERVICE_URL},
    {"TestServiceUrl", TARSILON_UPDATE_TEST_SERVICE_URL},
    {"AppKey", TARSILON_UPDATE_APP_KEY},
    {"AppSecret", TARSILON_UPDATE_APP_SECRET},
};

// [Vespira] regional API base URLs: read and written back only when present in the file; the cloud
// plug-in holds the built-in defaults and checks the values.
const char* const kVespiraApiBaseUrlKeys[] = {"ChinaApiBaseUrl", "EuropeApiBaseUrl", "JapanApiBaseUrl",
                                              "NorthAmericaApiBaseUrl"};

} // namespace

// The language and the service region hold their defaults before any file is read.
AppSettingsManager::AppSettingsManager(std::function<void()> saveRequester, QObject* parent)
    : QObject(parent)
    , m_saveRequester(std::move(saveRequester))
    , m_language(getDefaultLanguage())
    , m_serviceRegion(QString::fromLatin1(DefaultVespiraServiceRegion))
{
}

// Creates the manager once, with a callback that writes the whole settings file and ignores save's
// result. While the store is initializing, ensureInitialized is skipped, so a lookup made during
// loading does not re-enter initialization.
AppSettingsManager* AppSettingsManager::instance()
{
    static AppSettingsManager* manager = new AppSettingsManager([] { SettingsStore::save(); });
    if (!SettingsStore::isInitializing())
        SettingsStore::ensureInitialized();
    return manager;
}

// Computed afresh on each call from the user's preferred UI languages and whether the user default
// is Chinese.
QString AppSettingsManager::getDefaultLanguage()
{
    return prefstore::chooseDefaultLanguage(tarsilon::os::UiLanguages::preferred(),
                                            tarsilon::os::UiLanguages::userDefaultIsChinese());
}

// Every key is replaced from the reader; a refused value becomes empty, or the default for
// language, rather than keeping what was held before.
void AppSettingsManager::loadFromSettings(QSettings& settings)
{
    const QString defaultLanguage = getDefaultLanguage();
    // Turns any stored value into text through iniText. The fallback applies only when the key is
    // missing, not when it is present but empty.
    auto text = [&](const char* key, const QString& fallback = QString()) {
        return iniText(settings.value(QLatin1String(key), fallback));
    };

    // Example: a Language entry that languageForm refuses gives an empty optional, value_or yields
    // an empty string, and the next line stores the default language. A missing key is first
    // replaced by the default and then checked.
    const QString language = prefstore::languageForm(text("Application/Language", defaultLanguage)).value_or(QString());
    m_language = language.isEmpty() ? defaultLanguage : language;
    m_lastOpenFileDialogDirectory = prefstore::folderForm(text("Application/LastOpenFileDialogDirectory")).value_or(QString());
    m_lastOpenFolderDialogDirectory = prefstore::folderForm(text("Application/LastOpenFolderDialogDirectory")).value_or(QString());
    m_homeDropAreaExpanded = settings.value(QStringLiteral("ResourceCenter/HomeDropAreaExpanded"),
                                            DefaultResourceCenterHomeDropAreaExpanded).toBool();
    m_downloadRoot = prefstore::downloadRootForm(text("Vespira/DownloadRootDirectory")).value_or(QString());
    m_downloadConfirmationEnabled = settings.value(QStringLiteral("Vespira/DownloadConfirmationEnabled"),
                                                   DefaultVespiraDownloadConfirmationEnabled).toBool();
    // regionForm returns text directly, with no refusal. The flags used here are the same as in
    // the matching setters, so a value loads exactly as it would be set.
    m_serviceRegion = prefstore::regionForm(text("Vespira/ServiceRegion", QString::fromLatin1(DefaultVespiraServiceRegion)), true);
    m_lastDetectedRegion = prefstore::regionForm(text("Vespira/LastDetectedRegion"), false);
    // Cleared first, so a key deleted from the file by another process disappears here too. A key
    // is inserted only when present; it is trimmed and may end up empty.
    m_vespiraApiBaseUrls.clear();
    for (const char* key : kVespiraApiBaseUrlKeys) {
        const QString name = QStringLiteral("Vespira/") + QLatin1String(key);
        if (settings.contains(name))
            m_vespiraApiBaseUrls.insert(QLatin1String(key), iniText(settings.value(name)).trimmed());
    }
    m_autoUpdateCheckEnabled = settings.value(QStringLiteral("Update/AutoUpdateCheckEnabled"),
                                              DefaultAutoUpdateCheckEnabled).toBool();
    m_ignoredVersion = prefstore::versionForm(text("Update/IgnoredVersion")).value_or(QString());
    // Cleared and refilled like the endpoint map, so only keys present in the file are held.
    m_updateServiceKeys.clear();
    for (const UpdateServiceKey& key : kUpdateServiceKeys) {
        const QString name = QStringLiteral("Update/") + QLatin1String(key.name);
        if (settings.contains(name))
            m_updateServiceKeys.insert(QLatin1String(key.name), iniText(settings.value(name)).trimmed());
    }
}

void AppSettingsManager::appendToStream(QTextStream& stream) const
{
    prefstore::IniBlockWriter writer(&stream);
    writeBlock(writer);
}

// Writes four sections in a fixed order. Language goes through getLanguage, so an empty m_language
// is written as the current default.
void AppSettingsManager::writeBlock(prefstore::IniBlockWriter& w) const
{
    w.section(QStringLiteral("Application"));
    w.comment(QStringLiteral("; 应用界面语言，例如 en_US / zh_CN"));
    w.text(QStringLiteral("Language"), getLanguage());
    w.comment(QStringLiteral("; 最近一次打开文件时使用的目录，留空表示首次使用桌面"));
    w.text(QStringLiteral("LastOpenFileDialogDirectory"), m_lastOpenFileDialogDirectory);
    w.comment(QStringLiteral("; 最近一次打开文件夹时使用的目录，留空表示首次使用桌面"));
    w.text(QStringLiteral("LastOpenFolderDialogDirectory"), m_lastOpenFolderDialogDirectory);
    w.emptyLine();
    w.section(QStringLiteral("ResourceCenter"));
    w.comment(QStringLiteral("; 资源中心首页文件拖放区域是否展开：true / false；收起后仍支持整页拖放"));
    w.boolean(QStringLiteral("HomeDropAreaExpanded"), m_homeDropAreaExpanded);
    w.emptyLine();
    w.section(QStringLiteral("Vespira"));
    w.comment(QStringLiteral("; Vespira 下载根目录，留空表示使用系统下载目录下的 TarsilonDownload；不会自动扫描或迁移旧下载"));
    w.text(QStringLiteral("DownloadRootDirectory"), m_downloadRoot);
    w.comment(QStringLiteral("; 开始 Vespira 下载前是否显示确认弹窗：true / false"));
    w.boolean(QStringLiteral("DownloadConfirmationEnabled"), m_downloadConfirmationEnabled);
    w.comment(QStringLiteral("; Vespira 服务区域：auto / china / europe / japan / north-america"));
    w.text(QStringLiteral("ServiceRegion"), m_serviceRegion);
    w.comment(QStringLiteral("; Auto 最近一次成功检测区域；用于检测失败时回退，空表示尚无记录"));
    w.text(QStringLiteral("LastDetectedRegion"), m_lastDetectedRegion);
    // Only endpoints read from the file are written back; absent keys stay absent rather than
    // appearing as empty entries.
    for (const char* key : kVespiraApiBaseUrlKeys) {
        const auto it = m_vespiraApiBaseUrls.constFind(QLatin1String(key));
        if (it != m_vespiraApiBaseUrls.cend())
            w.text(QLatin1String(key), it.value());
    }
    w.emptyLine();
    w.section(QStringLiteral("Update"));
    w.comment(QStringLiteral("; 是否允许更新模块自动检查更新：true / false"));
    w.boolean(QStringLiteral("AutoUpdateCheckEnabled"), m_autoUpdateCheckEnabled);
    w.comment(QStringLiteral("; 已忽略的更新版本号，留空表示未忽略"));
    w.text(QStringLiteral("IgnoredVersion"), m_ignoredVersion);
    // An entry read as empty is written back empty, and its getter still returns the compiled
    // value.
    for (const UpdateServiceKey& key : kUpdateServiceKeys) {
        const auto it = m_updateServiceKeys.constFind(QLatin1String(key.name));
        if (it != m_updateServiceKeys.cend())
            w.text(QLatin1String(key.name), it.value());
    }
}

// Example: ServiceUrl stored as three spaces is trimmed to empty at load, so index 0 returns the
// compiled fallback. Any non-empty text wins over the fallback.
static QString updateServiceValue(const QMap<QString, QString>& present, int index)
{
    const UpdateServiceKey& key = kUpdateServiceKeys[index];
    const QString value = present.value(QLatin1String(key.name));
    return value.isEmpty() ? QString::fromLatin1(key.fallback) : value;
}

// Each getter passes the fixed index of its row in kUpdateServiceKeys.
QString AppSettingsManager::getUpdateServiceUrl() const { return updateServiceValue(m_updateServiceKeys, 0); }
QString AppSettingsManager::getUpdateTestServiceUrl() const { return updateServiceValue(m_updateServiceKeys, 1); }
QString AppSettingsManager::getUpdateAppKey() const { return updateServiceValue(m_updateServiceKeys, 2); }
QString AppSettingsManager::getUpdateAppSecret() const { return updateServiceValue(m_updateServiceKeys, 3); }

// Returns an empty string for a key not present in the file, leaving any default to the caller.
QString AppSettingsManager::getVespiraApiBaseUrl(const QString& key) const
{
    return m_vespiraApiBaseUrls.value(key);
}

// An empty m_language is resolved to the current default at each call rather than stored.
QString AppSettingsManager::getLanguage() const
{
    return m_language.isEmpty() ? getDefaultLanguage() : m_language;
}

// Requests no save while assignFrom applies values taken from disk, and none when no requester was
// given.
void AppSettingsManager::requestSave()
{
    if (m_saveRequester && !m_applying)
        m_saveRequester();
}

// The callback handed to changeSetting requests a save only when persisted is true, so
// non-persisted values live in memory alone.
template <typename T, typename Signal>
void AppSettingsManager::setValue(T& member, const T& value, Signal signal, bool persisted)
{
    prefstore::changeSetting(*this, member, value, signal, [this, persisted] {
        if (persisted)
            requestSave();
    });
}

// A refused locale is logged and ignored. An accepted empty form stores the current default
// language instead of an empty string.
void AppSettingsManager::setLanguage(const QString& localeName)
{
    const std::optional<QString> language = prefstore::languageForm(localeName);
    if (!language)
        return prefstore::warnRefused("AppSettingsManager::setLanguage()", localeName);
    setValue(m_language, language->isEmpty() ? getDefaultLanguage() : *language, &AppSettingsManager::languageChanged);
}

// A refused path is logged and leaves the held folder unchanged.
void AppSettingsManager::setLastOpenFileDialogDirectory(const QString& directoryPath)
{
    const std::optional<QString> folder = prefstore::folderForm(directoryPath);
    if (!folder)
        return prefstore::warnRefused("AppSettingsManager::setLastOpenFileDialogDirectory()", directoryPath);
    setValue(m_lastOpenFileDialogDirectory, *folder, &AppSettingsManager::lastOpenFileDialogDirectoryChanged);
}

void AppSettingsManager::setLastOpenFolderDialogDirectory(const QString& directoryPath)
{
    const std::optional<QString> folder = prefstore::folderForm(directoryPath);
    if (!folder)
        return prefstore::warnRefused("AppSettingsManager::setLastOpenFolderDialogDirectory()", directoryPath);
    setValue(m_lastOpenFolderDialogDirectory, *folder, &AppSettingsManager::lastOpenFolderDialogDirectoryChanged);
}

void AppSettingsManager::setResourceCenterHomeDropAreaExpanded(bool expanded)
{
    setValue(m_homeDropAreaExpanded, expanded, &AppSettingsManager::resourceCenterHomeDropAreaExpandedChanged);
}

void AppSettingsManager::setVespiraDownloadRootDirectory(const QString& directoryPath)
{
    const std::optional<QString> root = prefstore::downloadRootForm(directoryPath);
    if (!root)
        return prefstore::warnRefused("AppSettingsManager::setVespiraDownloadRootDirectory()", directoryPath);
    setValue(m_downloadRoot, *root, &AppSettingsManager::vespiraDownloadRootDirectoryChanged);
}

void AppSettingsManager::setVespiraDownloadConfirmationEnabled(bool value)
{
    setValue(m_downloadConfirmationEnabled, value, &AppSettingsManager::vespiraDownloadConfirmationEnabledChanged);
}

// regionForm yields a value for any input, so this setter has no refusal branch; the flag matches
// the one used when loading.
void AppSettingsManager::setVespiraServiceRegion(const QString& regionId)
{
    setValue(m_serviceRegion, prefstore::regionForm(regionId, true), &AppSettingsManager::vespiraServiceRegionChanged);
}

void AppSettingsManager::setVespiraLastDetectedRegion(const QString& regionId)
{
    setValue(m_lastDetectedRegion, prefstore::regionForm(regionId, false), &AppSettingsManager::vespiraLastDetectedRegionChanged);
}

void AppSettingsManager::setAutoUpdateCheckEnabled(bool value)
{
    setValue(m_autoUpdateCheckEnabled, value, &AppSettingsManager::autoUpdateCheckEnabledChanged);
}

void AppSettingsManager::setIgnoredVersion(const QString& version)
{
    const std::optional<QString> v = prefstore::versionForm(version);
    if (!v)
        return prefstore::warnRefused("AppSettingsManager::setIgnoredVersion()", version);
    setValue(m_ignoredVersion, *v, &AppSettingsManager::ignoredVersionChanged);
}

// Passes persisted as false: the version is held in memory only, writeBlock never writes it, and
// it is lost on restart.
void AppSettingsManager::setAvailableUpdateVersion(const QString& version)
{
    const std::optional<QString> v = prefstore::versionForm(version);
    if (!v)
        return prefstore::warnRefused("AppSettingsManager::setAvailableUpdateVersion()", version);
    setValue(m_availableUpdateVersion, *v, &AppSettingsManager::availableUpdateVersionChanged, false);
}

// The error text is stored unchecked and, like the available version, is never saved.
void AppSettingsManager::setLastUpdateCheckError(const QString& sourceText)
{
    setValue(m_lastUpdateCheckError, sourceText, &AppSettingsManager::lastUpdateCheckErrorChanged, false);
}

// Clearing goes through the full setter, so the empty path meets the same form check and change
// signal as any other value.
void AppSettingsManager::clearLastOpenFileDialogDirectory() { setLastOpenFileDialogDirectory(QString()); }
void AppSettingsManager::clearLastOpenFolderDialogDirectory() { setLastOpenFolderDialogDirectory(QString()); }
void AppSettingsManager::clearVespiraDownloadRootDirectory() { setVespiraDownloadRootDirectory(QString()); }

// m_applying suppresses the save each setValue would otherwise request, while values taken from
// disk still reach listeners as ordinary change signals. The in-memory update status values are
// not part of the file and are left as they are.
void AppSettingsManager::assignFrom(const AppSettingsManager& o)
{
    m_applying = true;
    setValue(m_autoUpdateCheckEnabled, o.m_autoUpdateCheckEnabled, &AppSettingsManager::autoUpdateCheckEnabledChanged);
    setValue(m_language, o.m_language, &AppSettingsManager::languageChanged);
    setValue(m_lastOpenFileDialogDirectory, o.m_lastOpenFileDialogDirectory, &AppSettingsManager::lastOpenFileDialogDirectoryChanged);
    setValue(m_lastOpenFolderDialogDirectory, o.m_lastOpenFolderDialogDirectory, &AppSettingsManager::lastOpenFolderDialogDirectoryChanged);
    setValue(m_homeDropAreaExpanded, o.m_homeDropAreaExpanded, &AppSettingsManager::resourceCenterHomeDropAreaExpandedChanged);
    setValue(m_downloadRoot, o.m_downloadRoot, &AppSettingsManager::vespiraDownloadRootDirectoryChanged);
    setValue(m_downloadConfirmationEnabled, o.m_downloadConfirmationEnabled, &AppSettingsManager::vespiraDownloadConfirmationEnabledChanged);
    setValue(m_serviceRegion, o.m_serviceRegion, &AppSettingsManager::vespiraServiceRegionChanged);
    setValue(m_lastDetectedRegion, o.m_lastDetectedRegion, &AppSettingsManager::vespiraLastDetectedRegionChanged);
    setValue(m_ignoredVersion, o.m_ignoredVersion, &AppSettingsManager::ignoredVersionChanged);
    // Plain assignment, because the service keys have no change signal.
    m_updateServiceKeys = o.m_updateServiceKeys;
    m_applying = false;
}

#include "moc_AppSettingsManager.cpp"

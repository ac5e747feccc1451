/*
 * Holds the appearance preferences in memory: canvas background, resource-center background mode,
 * navigation-guide size, last panorama import folder, colour-dialog custom colours and the user
 * skybox list. It reads them from a QSettings INI and writes them back as INI text through an
 * IniBlockWriter. Every value is normalised on the way in, whether it comes from the file, from a
 * setter or from another manager. Setters route through setValue, which hands requestSave to
 * prefstore::changeSetting together with the change signal. Loading must run readValues, then the
 * skybox reconcile, then normalise the background again. assignFrom copies another manager's
 * values with saving suppressed.
 */
#include "AppearanceSettingsManager.h"

#include "IniBlockWriter.h"
#include "SettingChange.h"
#include "SettingsForms.h"
#include "SettingsStore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <algorithm>

using prefstore::enumFromText;
using prefstore::enumText;
using prefstore::iniText;

namespace {

// Caps the colour-dialog palette both when reading the file and when normalising a list; slots
// from index 64 on are dropped.
constexpr int kMaxCustomColors = 64;

// Spellings in the settings file; the older names of the built-in sky still read.
const prefstore::EnumText<CanvasBackgroundMode> kCanvasBackgroundModes[] = {
    {DefaultSkyBox, "DefaultSkyBox"}, {SolidColor, "SolidColor"}, {CustomPanorama, "CustomPanorama"},
    {DefaultSkyBox, "BuiltInSkybox"}, {DefaultSkyBox, "Default"}};
// Unknown or missing text for the resource-center mode falls back to Mica, both here and in the
// setter.
const prefstore::EnumText<ResourceCenterBackgroundMode> kResourceCenterBackgroundModes[] = {{Mica, "Mica"}, {Solid, "Solid"}};
const prefstore::EnumText<NavigationGuideSizePreset> kNavigationGuideSizes[] = {{Small, "Small"}, {Medium, "Medium"}, {Large, "Large"}};

} // namespace

// Compares the resolved image path as well as the selection. Two settings that name the same
// skybox but resolved to different paths therefore count as different.
bool operator==(const CanvasBackgroundSettings& a, const CanvasBackgroundSettings& b)
{
    return a.mode == b.mode && a.solidColorName == b.solidColorName
        && a.selectedUserSkyboxFileName == b.selectedUserSkyboxFileName
        && a.selectedUserSkyboxImagePath == b.selectedUserSkyboxImagePath;
}

bool operator!=(const CanvasBackgroundSettings& a, const CanvasBackgroundSettings& b)
{
    return !(a == b);
}

// All four fields take part. commitStagedUserSkyboxChanges relies on this through list comparison
// to decide whether the items changed.
bool operator==(const CanvasBackgroundUserSkyboxItem& a, const CanvasBackgroundUserSkyboxItem& b)
{
    return a.fileName == b.fileName && a.displayName == b.displayName && a.imagePath == b.imagePath
        && a.previewPath == b.previewPath;
}

bool operator!=(const CanvasBackgroundUserSkyboxItem& a, const CanvasBackgroundUserSkyboxItem& b)
{
    return !(a == b);
}

// Registering these types lets them travel in QVariant and in queued signal connections.
AppearanceSettingsManager::AppearanceSettingsManager(std::function<bool()> saveRequester, QObject* parent)
    : QObject(parent), m_saveRequester(std::move(saveRequester))
{
    qRegisterMetaType<ResourceCenterBackgroundMode>("ResourceCenterBackgroundMode");
    qRegisterMetaType<NavigationGuideSizePreset>("NavigationGuideSizePreset");
    qRegisterMetaType<CanvasBackgroundSettings>("CanvasBackgroundSettings");
    qRegisterMetaType<CanvasBackgroundUserSkyboxItem>("CanvasBackgroundUserSkyboxItem");
    qRegisterMetaType<QList<CanvasBackgroundUserSkyboxItem>>("QList<CanvasBackgroundUserSkyboxItem>");
}

// The manager is created once, on first call, and is never deleted; its save requester forwards to
// SettingsStore::save. While the store itself is initializing, ensureInitialized is not called, so
// a call made during that initialization does not request it again.
AppearanceSettingsManager* AppearanceSettingsManager::instance()
{
    static AppearanceSettingsManager* manager = new AppearanceSettingsManager([] { return SettingsStore::save(); });
    if (!SettingsStore::isInitializing())
        SettingsStore::ensureInitialized();
    return manager;
}

CanvasBackgroundSettings AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings()
{
    return CanvasBackgroundSettings();
}

ResourceCenterBackgroundMode AppearanceSettingsManager::makeDefaultResourceCenterBackgroundMode()
{
    return Mica;
}

NavigationGuideSizePreset AppearanceSettingsManager::makeDefaultNavigationGuideSizePreset()
{
    return Medium;
}

QString AppearanceSettingsManager::canvasBackgroundModeToString(CanvasBackgroundMode mode)
{
    return enumText(mode, kCanvasBackgroundModes, DefaultSkyBox);
}

CanvasBackgroundMode AppearanceSettingsManager::canvasBackgroundModeFromString(const QString& text,
                                                                              CanvasBackgroundMode fallback)
{
    // The text is trimmed first, so " SolidColor " parses. The older spellings in the table map to
    // DefaultSkyBox; any other text yields the fallback.
    return enumFromText(text.trimmed(), kCanvasBackgroundModes, fallback);
}

QString AppearanceSettingsManager::navigationGuideSizePresetToString(NavigationGuideSizePreset preset)
{
    return enumText(preset, kNavigationGuideSizes, Medium);
}

NavigationGuideSizePreset AppearanceSettingsManager::navigationGuideSizePresetFromString(const QString& text,
                                                                                        NavigationGuideSizePreset fallback)
{
    return enumFromText(text.trimmed(), kNavigationGuideSizes, fallback);
}

// Accepts only '#' followed by six hex digits, after trimming and upper-casing. For example, "
// #ff8800 " becomes "#FF8800", while "#F80" and "FF8800" give an empty string.
QString AppearanceSettingsManager::canonicalColorName(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-F]{6}$"));
    const QString upper = text.trimmed().toUpper();
    return pattern.match(upper).hasMatch() ? upper : QString();
}

QString AppearanceSettingsManager::normalizeColorName(const QString& text)
{
    const QString canonical = canonicalColorName(text);
    // Anything canonicalColorName rejects, including an empty string, becomes
    // DefaultSolidColorName.
    return canonical.isEmpty() ? QString::fromLatin1(DefaultSolidColorName) : canonical;
}

std::optional<QString> AppearanceSettingsManager::normalizeStoredPath(const QString& text)
{
    // An empty optional means folderForm refused the path. The setter then keeps the old value,
    // and readValues stores an empty string.
    return prefstore::folderForm(text);
}

// Keeps positions stable: invalid colours stay as empty slots instead of being removed, and alpha
// is forced to 255. For example, 70 colours with the third invalid give 64 entries whose third is
// an invalid QColor.
QList<QColor> AppearanceSettingsManager::normalizeColorDialogCustomColors(const QList<QColor>& colors)
{
    QList<QColor> result;
    for (const QColor& color : colors.mid(0, kMaxCustomColors)) {
        if (color.isValid()) {
            QColor opaque = color;
            opaque.setAlpha(255);
            result << opaque;
        } else {
            result << QColor();
        }
    }
    return result;
}

// Runs of CR, LF and tab become one space, and simplified() collapses the remaining whitespace, so
// "  My\tSky\n " becomes "My Sky". An empty result falls back to the cleaned fallback, then to
// "Panorama".
QString AppearanceSettingsManager::normalizeDisplayName(const QString& name, const QString& fallback)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QString result = name.trimmed();
    result.replace(breaks, QStringLiteral(" "));
    result = result.simplified();
    if (!result.isEmpty())
        return result;
    result = fallback.trimmed().simplified();
    return result.isEmpty() ? QStringLiteral("Panorama") : result;
}

// Only canonical non-negative decimals pass, because the key must equal its own round-trip through
// QString::number. "3" gives 3; "03", "+3" and "-1" are rejected.
bool AppearanceSettingsManager::parseListIndex(const QString& key, int* index)
{
    bool ok = false;
    const int n = key.toInt(&ok, 10);
    if (!ok || n < 0 || QString::number(n) != key)
        return false;
    *index = n;
    return true;
}

// Names that fail the validity check return -1 without searching. The comparison ignores case, so
// "Sky.JPG" finds an item stored as "sky.jpg".
int AppearanceSettingsManager::findUserSkyboxItemIndexByFileName(const QString& fileName) const
{
    const QString name = fileName.trimmed();
    if (!isUserSkyboxFileNameValid(name))
        return -1;
    for (int i = 0; i < m_userSkyboxItems.size(); ++i) {
        if (m_userSkyboxItems[i].fileName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Only CustomPanorama is checked; other modes keep whatever selection fields they carry. A
// selection is resolved to its item's image path only if that file still exists; otherwise the
// settings are reset to the defaults.
void AppearanceSettingsManager::normalizeCanvasBackgroundSettings(CanvasBackgroundSettings& settings) const
{
    if (settings.mode != CustomPanorama)
        return;
    if (!settings.selectedUserSkyboxFileName.isEmpty()) {
        const int index = findUserSkyboxItemIndexByFileName(settings.selectedUserSkyboxFileName);
        if (index >= 0) {
            const QString imagePath = m_userSkyboxItems[index].imagePath;
            if (!imagePath.isEmpty() && QFileInfo(imagePath).isFile()) {
                settings.selectedUserSkyboxImagePath = imagePath;
                return;
            }
        }
    }
    // The selected image is gone: back to the built-in sky, keeping the user's solid colour.
    const QString solidColorName = settings.solidColorName;
    settings = makeDefaultCanvasBackgroundSettings();
    settings.solidColorName = solidColorName;
}

// Indices are sorted and gaps are filled with empty slots, so position equals index: keys 0 and 2
// give [c0, empty, c2]. Values that are not #RRGGBB also become empty slots. The group path is
// absolute, so this must run with no group open.
QList<QColor> AppearanceSettingsManager::readColorDialogCustomColors(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Appearance/ColorDialogCustomColors"));
    QList<int> indices;
    for (const QString& key : settings.childKeys()) {
        int index = 0;
        if (parseListIndex(key, &index))
            indices << index;
        else
            qWarning() << QStringLiteral("AppearanceSettingsManager::loadFromSettings() - 忽略无效的自定义颜色配置键:")
                       << key << settings.fileName();
    }
    std::sort(indices.begin(), indices.end());
    QList<QColor> slotList;
    for (int index : indices) {
        if (slotList.size() >= kMaxCustomColors)
            break;
        while (slotList.size() < index && slotList.size() < kMaxCustomColors)
            slotList << QColor();
        // Filling a large gap can reach the cap, so this is checked again before appending.
        if (slotList.size() >= kMaxCustomColors)
            break;
        const QString canonical = canonicalColorName(iniText(settings.value(QString::number(index))));
        slotList << (canonical.isEmpty() ? QColor() : QColor(canonical));
    }
    settings.endGroup();
    return normalizeColorDialogCustomColors(slotList);
}

// Everything is built in locals first and assigned at the end. A selection containing control
// characters is dropped instead of kept.
void AppearanceSettingsManager::readValues(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Appearance"));
    CanvasBackgroundSettings background;
    background.mode = canvasBackgroundModeFromString(
        iniText(settings.value(QStringLiteral("CanvasBackgroundMode"), QStringLiteral("DefaultSkyBox"))), DefaultSkyBox);
    background.solidColorName = normalizeColorName(
        iniText(settings.value(QStringLiteral("CanvasBackgroundColor"), QString::fromLatin1(DefaultSolidColorName))));
    const QString selected = iniText(settings.value(QStringLiteral("SelectedUserSkybox"))).trimmed();
    background.selectedUserSkyboxFileName = prefstore::hasControlCharacters(selected) ? QString() : selected;
    m_resourceCenterBackgroundMode = enumFromText(
        iniText(settings.value(QStringLiteral("ResourceCenterBackgroundMode"), QStringLiteral("Mica"))).trimmed(),
        kResourceCenterBackgroundModes, Mica);
    m_navigationGuideSize = navigationGuideSizePresetFromString(
        iniText(settings.value(QStringLiteral("NavigationGuideSize"), QStringLiteral("Medium"))), Medium);
    m_lastPanoramaImportDirectory =
        normalizeStoredPath(iniText(settings.value(QStringLiteral("LastPanoramaImportDirectory")))).value_or(QString());
    settings.endGroup();

    // Both readers open absolute group paths, so they run only after the Appearance group is
    // closed.
    const QList<CanvasBackgroundUserSkyboxItem> items = readUserSkyboxItems(settings);
    m_colorDialogCustomColors = readColorDialogCustomColors(settings);

    // The items must be in place before normalising, because normalizeCanvasBackgroundSettings
    // looks the selection up in m_userSkyboxItems.
    m_userSkyboxItems = items;
    m_canvasBackground = background;
    normalizeCanvasBackgroundSettings(m_canvasBackground);
}

// The reconcile can drop items whose image is missing, that are duplicates or that exceed the
// limit. The second normalisation stops the selection from pointing at a dropped item.
void AppearanceSettingsManager::loadFromSettings(QSettings& settings)
{
    readValues(settings);
    reconcileUserSkyboxAssets();
    // A selected skybox counts only when it survived the reconcile.
    normalizeCanvasBackgroundSettings(m_canvasBackground);
}

void AppearanceSettingsManager::appendToStream(QTextStream& stream) const
{
    prefstore::IniBlockWriter writer(&stream);
    writeBlock(writer);
}

// Key names mirror readValues. Each skybox is written as "<i>" and "<i>.DisplayName", and the
// reader ignores the DisplayName keys when collecting indices. Every colour slot is written, empty
// slots with an empty value, so a read restores the same positions.
void AppearanceSettingsManager::writeBlock(prefstore::IniBlockWriter& w) const
{
    w.section(QStringLiteral("Appearance"));
    w.comment(QStringLiteral("; 画布背景模式：DefaultSkyBox / SolidColor / CustomPanorama"));
    w.text(QStringLiteral("CanvasBackgroundMode"), canvasBackgroundModeToString(m_canvasBackground.mode));
    w.comment(QStringLiteral("; 纯色背景颜色，格式为 #RRGGBB"));
    w.text(QStringLiteral("CanvasBackgroundColor"), m_canvasBackground.solidColorName);
    w.comment(QStringLiteral("; 当前选中的用户天空盒文件名，留空表示未选择"));
    w.text(QStringLiteral("SelectedUserSkybox"), m_canvasBackground.selectedUserSkyboxFileName);
    w.comment(QStringLiteral("; 资源中心背景模式：Mica / Solid"));
    w.text(QStringLiteral("ResourceCenterBackgroundMode"),
           enumText(m_resourceCenterBackgroundMode, kResourceCenterBackgroundModes, Mica));
    w.comment(QStringLiteral("; 导航指南面板尺寸：Small / Medium / Large"));
    w.text(QStringLiteral("NavigationGuideSize"), navigationGuideSizePresetToString(m_navigationGuideSize));
    w.comment(QStringLiteral("; 最近一次导入全景图时使用的目录，留空表示首次使用默认位置"));
    w.text(QStringLiteral("LastPanoramaImportDirectory"), m_lastPanoramaImportDirectory);
    w.emptyLine();

    w.section(QStringLiteral("Appearance/UserSkyboxes"));
    w.comment(QStringLiteral("; 每个条目保存受管原图文件名；DisplayName 为用户可编辑显示名"));
    for (int i = 0; i < m_userSkyboxItems.size(); ++i) {
        const CanvasBackgroundUserSkyboxItem& item = m_userSkyboxItems[i];
        w.text(QString::number(i), item.fileName);
        w.text(QString::number(i) + QStringLiteral(".DisplayName"),
               normalizeDisplayName(item.displayName, QFileInfo(item.fileName).completeBaseName()));
    }
    w.emptyLine();

    w.section(QStringLiteral("Appearance/ColorDialogCustomColors"));
    w.comment(QStringLiteral("; 颜色对话框自定义色板，空值表示保留空槽位"));
    const QList<QColor> colors = normalizeColorDialogCustomColors(m_colorDialogCustomColors);
    for (int i = 0; i < colors.size(); ++i)
        w.text(QString::number(i), colors[i].isValid() ? colors[i].name().toUpper() : QString());
}

// Reports success without saving while assignFrom runs or when no requester was given. Callers
// such as removeUserSkyboxItem treat false as a failed save and roll back.
bool AppearanceSettingsManager::requestSave()
{
    if (!m_saveRequester || m_applying)
        return true;
    return m_saveRequester();
}

template <typename T, typename Signal>
void AppearanceSettingsManager::setValue(T& member, const T& value, Signal signal)
{
    prefstore::changeSetting(*this, member, value, signal, [this] { requestSave(); });
}

// A selection with control characters refuses the whole change. Otherwise the colour is normalised
// and the image path is cleared so it is re-resolved from the library. A CustomPanorama selection
// that is not in the library, or whose image is missing, becomes the built-in sky.
void AppearanceSettingsManager::setCanvasBackgroundSettings(const CanvasBackgroundSettings& settings)
{
    const QString selected = settings.selectedUserSkyboxFileName.trimmed();
    if (prefstore::hasControlCharacters(selected))
        return prefstore::warnRefused("AppearanceSettingsManager::setCanvasBackgroundSettings()", selected);
    CanvasBackgroundSettings normalized = settings;
    normalized.solidColorName = normalizeColorName(settings.solidColorName);
    normalized.selectedUserSkyboxFileName = selected;
    normalized.selectedUserSkyboxImagePath.clear();
    normalizeCanvasBackgroundSettings(normalized);
    setValue(m_canvasBackground, normalized, &AppearanceSettingsManager::canvasBackgroundSettingsChanged);
}

void AppearanceSettingsManager::setResourceCenterBackgroundMode(ResourceCenterBackgroundMode mode)
{
    // An out-of-range value, such as an integer cast to the enum, becomes Mica.
    const ResourceCenterBackgroundMode normalized = (mode == Mica || mode == Solid) ? mode : Mica;
    setValue(m_resourceCenterBackgroundMode, normalized, &AppearanceSettingsManager::resourceCenterBackgroundModeChanged);
}

void AppearanceSettingsManager::setNavigationGuideSizePreset(NavigationGuideSizePreset preset)
{
    // Relies on Small through Large being one contiguous range; any value outside it becomes
    // Medium.
    const NavigationGuideSizePreset normalized = (preset >= Small && preset <= Large) ? preset : Medium;
    setValue(m_navigationGuideSize, normalized, &AppearanceSettingsManager::navigationGuideSizePresetChanged);
}

void AppearanceSettingsManager::setLastPanoramaImportDirectory(const QString& directoryPath)
{
    // A refused path leaves the stored directory unchanged and only logs a warning.
    const std::optional<QString> path = normalizeStoredPath(directoryPath);
    if (!path)
        return prefstore::warnRefused("AppearanceSettingsManager::setLastPanoramaImportDirectory()", directoryPath);
    setValue(m_lastPanoramaImportDirectory, *path, &AppearanceSettingsManager::lastPanoramaImportDirectoryChanged);
}

void AppearanceSettingsManager::setColorDialogCustomColors(const QList<QColor>& colors)
{
    setValue(m_colorDialogCustomColors, normalizeColorDialogCustomColors(colors),
             &AppearanceSettingsManager::colorDialogCustomColorsChanged);
}

// While m_applying is set, requestSave returns true without saving, so none of the six assignments
// triggers a save. The four scalar values pass through their setters and are normalised again.
void AppearanceSettingsManager::assignFrom(const AppearanceSettingsManager& o)
{
    m_applying = true;
    // Taken as they stand: the other manager's items and selection are already normalised.
    setValue(m_userSkyboxItems, o.m_userSkyboxItems, &AppearanceSettingsManager::userSkyboxItemsChanged);
    setValue(m_canvasBackground, o.m_canvasBackground, &AppearanceSettingsManager::canvasBackgroundSettingsChanged);
    setResourceCenterBackgroundMode(o.m_resourceCenterBackgroundMode);
    setNavigationGuideSizePreset(o.m_navigationGuideSize);
    setLastPanoramaImportDirectory(o.m_lastPanoramaImportDirectory);
    setColorDialogCustomColors(o.m_colorDialogCustomColors);
    m_applying = false;
}

#include "moc_AppearanceSettingsManager.cpp"

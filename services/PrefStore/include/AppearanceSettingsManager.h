#pragma once

#include "CanvasBackgroundSettings.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;
class QTextStream;
namespace prefstore { class IniBlockWriter; }

Q_DECLARE_METATYPE(QList<CanvasBackgroundUserSkyboxItem>)

// Appearance preferences: sections [Appearance], [Appearance/UserSkyboxes] and
// [Appearance/ColorDialogCustomColors]. The user skybox library (its folders, import, removal and
// reconcile) is not managed yet: the held list stays empty and is written empty, so a selected
// custom panorama falls back to the default background.
class AppearanceSettingsManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DefaultSolidColorName = "#050505";
    static constexpr int MaxUserSkyboxItemCount = 10;

    explicit AppearanceSettingsManager(std::function<bool()> saveRequester, QObject* parent = nullptr);
    static AppearanceSettingsManager* instance();

    static CanvasBackgroundSettings makeDefaultCanvasBackgroundSettings();
    static ResourceCenterBackgroundMode makeDefaultResourceCenterBackgroundMode();
    static NavigationGuideSizePreset makeDefaultNavigationGuideSizePreset();
    static QString canvasBackgroundModeToString(CanvasBackgroundMode mode);
    static CanvasBackgroundMode canvasBackgroundModeFromString(const QString& text, CanvasBackgroundMode fallback);
    static QString navigationGuideSizePresetToString(NavigationGuideSizePreset preset);
    static NavigationGuideSizePreset navigationGuideSizePresetFromString(const QString& text,
                                                                         NavigationGuideSizePreset fallback);

    void loadFromSettings(QSettings& settings);
    void appendToStream(QTextStream& stream) const;

    CanvasBackgroundSettings getCanvasBackgroundSettings() const { return m_canvasBackground; }
    ResourceCenterBackgroundMode getResourceCenterBackgroundMode() const { return m_resourceCenterBackgroundMode; }
    NavigationGuideSizePreset getNavigationGuideSizePreset() const { return m_navigationGuideSize; }
    QString getLastPanoramaImportDirectory() const { return m_lastPanoramaImportDirectory; }
    QList<QColor> getColorDialogCustomColors() const { return m_colorDialogCustomColors; }
    QList<CanvasBackgroundUserSkyboxItem> getUserSkyboxItems() const { return m_userSkyboxItems; }

    void setCanvasBackgroundSettings(const CanvasBackgroundSettings& settings);
    void setResourceCenterBackgroundMode(ResourceCenterBackgroundMode mode);
    void setNavigationGuideSizePreset(NavigationGuideSizePreset preset);
    // Paths and names holding control characters are refused (nothing changes).
    void setLastPanoramaImportDirectory(const QString& directoryPath);
    void setColorDialogCustomColors(const QList<QColor>& colors);

signals:
    void canvasBackgroundSettingsChanged(const CanvasBackgroundSettings& settings);
    void resourceCenterBackgroundModeChanged(ResourceCenterBackgroundMode mode);
    void navigationGuideSizePresetChanged(NavigationGuideSizePreset preset);
    void lastPanoramaImportDirectoryChanged(const QString& directoryPath);
    void colorDialogCustomColorsChanged(const QList<QColor>& colors);
    void userSkyboxItemsChanged(const QList<CanvasBackgroundUserSkyboxItem>& items);

private:
    friend class SettingsStore;

    static QString normalizeColorName(const QString& text);
    static QString canonicalColorName(const QString& text);
    static std::optional<QString> normalizeStoredPath(const QString& text);
    static QList<QColor> normalizeColorDialogCustomColors(const QList<QColor>& colors);
    static QString normalizeDisplayName(const QString& name, const QString& fallback);
    static bool parseListIndex(const QString& key, int* index);

    // The parse of the three sections into the held values, without touching any file.
    void readValues(QSettings& settings);
    QList<QColor> readColorDialogCustomColors(QSettings& settings) const;
    int findUserSkyboxItemIndexByFileName(const QString& fileName) const;
    void normalizeCanvasBackgroundSettings(CanvasBackgroundSettings& settings) const;
    bool requestSave();
    void writeBlock(prefstore::IniBlockWriter& writer) const;
    void assignFrom(const AppearanceSettingsManager& other);

    std::function<bool()> m_saveRequester;
    bool m_applying = false;
    CanvasBackgroundSettings m_canvasBackground;
    ResourceCenterBackgroundMode m_resourceCenterBackgroundMode = Mica;
    NavigationGuideSizePreset m_navigationGuideSize = Medium;
    QList<CanvasBackgroundUserSkyboxItem> m_userSkyboxItems;
    QString m_lastPanoramaImportDirectory;
    QList<QColor> m_colorDialogCustomColors;
};

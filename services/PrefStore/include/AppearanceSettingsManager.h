/*
 * Keeps the appearance preferences in memory together with a library of user skybox images on
 * disk. loadFromSettings fills the fields from a QSettings, appendToStream writes them out, and
 * writeBlock does the same through an IniBlockWriter. Each setter goes through setValue, which
 * normalises, stores, saves and signals when the value changed. Adding skyboxes runs
 * createPendingUserSkyboxItem, then stageUserSkyboxItems, then commitStagedUserSkyboxChanges, with
 * discard methods to drop pending or staged files.
 */
#pragma once

#include "CanvasBackgroundSettings.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QSettings;
class QTextStream;
namespace prefstore { class IniBlockWriter; }

// Lets the item list travel inside a QVariant, as the userSkyboxItemsChanged argument type.
Q_DECLARE_METATYPE(QList<CanvasBackgroundUserSkyboxItem>)

// Appearance preferences: sections [Appearance], [Appearance/UserSkyboxes] and
// [Appearance/ColorDialogCustomColors], and the library of user skybox images under the user data
// root (Assets/Skybox/User, Preview and Pending).
class AppearanceSettingsManager : public QObject
{
    Q_OBJECT
public:
    // The same colour as CanvasBackgroundSettings' default solidColorName.
    static constexpr const char* DefaultSolidColorName = "#050505";
    static constexpr int MaxUserSkyboxItemCount = 10;

    // Unlike AppSettingsManager's, this requester returns a bool, matching the bool that
    // requestSave returns.
    explicit AppearanceSettingsManager(std::function<bool()> saveRequester, QObject* parent = nullptr);
    static AppearanceSettingsManager* instance();

    static CanvasBackgroundSettings makeDefaultCanvasBackgroundSettings();
    static ResourceCenterBackgroundMode makeDefaultResourceCenterBackgroundMode();
    static NavigationGuideSizePreset makeDefaultNavigationGuideSizePreset();
    static QString canvasBackgroundModeToString(CanvasBackgroundMode mode);
    // The caller supplies the fallback, the mode returned when the text names no mode.
    static CanvasBackgroundMode canvasBackgroundModeFromString(const QString& text, CanvasBackgroundMode fallback);
    static QString navigationGuideSizePresetToString(NavigationGuideSizePreset preset);
    static NavigationGuideSizePreset navigationGuideSizePresetFromString(const QString& text,
                                                                         NavigationGuideSizePreset fallback);

    void loadFromSettings(QSettings& settings);
    void appendToStream(QTextStream& stream) const;

    // Each getter returns its held value by value.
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

    // The user skybox library. Images are added in three steps: a pending copy per chosen file,
    // staged managed files on apply, then one commit that installs and saves the new list together
    // with the other appearance choices.
    bool getUserSkyboxItem(const QString& fileName, CanvasBackgroundUserSkyboxItem* item) const;
    CanvasBackgroundUserSkyboxRemovalResult removeUserSkyboxItem(const QString& fileName);
    // Const, so it leaves the held list untouched; the caller passes its working list in
    // currentItems and gets the new item and any error text back through the pointers.
    bool createPendingUserSkyboxItem(const QString& sourcePath, const QString& wantedDisplayName,
                                     const QString& pendingKey, const QList<CanvasBackgroundUserSkyboxItem>& currentItems,
                                     CanvasBackgroundUserSkyboxItem* item, QString* errorText) const;
    bool discardPendingUserSkyboxFile(const QString& path) const;
    int clearPendingUserSkyboxFiles(QStringList* remainingFiles) const;
    // At the end of the process: removes this process's pending folder with its files and owner
    // lock, and drops the lock. Files that cannot be removed keep the folder (a warning is logged).
    static void releaseOwnPendingFolder();
    // Not const, unlike the pending steps; the staged items come back to the caller, who hands
    // them to commitStagedUserSkyboxChanges or discardStagedUserSkyboxItems.
    bool stageUserSkyboxItems(const QList<CanvasBackgroundUserSkyboxImportRequest>& requests,
                              const QStringList& removedFileNames, QList<CanvasBackgroundUserSkyboxItem>* stagedItems,
                              QString* errorText);
    void discardStagedUserSkyboxItems(const QList<CanvasBackgroundUserSkyboxItem>& items) const;
    // The other appearance values arrive together with the new item order, so the library change
    // and those choices reach one save; files of removed items that could not be deleted come back
    // in result.
    bool commitStagedUserSkyboxChanges(const QStringList& removedFileNames,
                                       const QList<CanvasBackgroundUserSkyboxItem>& stagedItems,
                                       const QList<CanvasBackgroundUserSkyboxItem>& orderedItems,
                                       const CanvasBackgroundSettings& canvasBackground,
                                       const QString& lastPanoramaImportDirectory, const QList<QColor>& customColors,
                                       CanvasBackgroundUserSkyboxCommitResult* result, QString* errorText);

signals:
    void canvasBackgroundSettingsChanged(const CanvasBackgroundSettings& settings);
    void resourceCenterBackgroundModeChanged(ResourceCenterBackgroundMode mode);
    void navigationGuideSizePresetChanged(NavigationGuideSizePreset preset);
    void lastPanoramaImportDirectoryChanged(const QString& directoryPath);
    void colorDialogCustomColorsChanged(const QList<QColor>& colors);
    void userSkyboxItemsChanged(const QList<CanvasBackgroundUserSkyboxItem>& items);

private:
    // The friend may use the private members, among them writeBlock, assignFrom and m_applying.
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

    // User skybox library (AppearanceUserSkyboxes.cpp).
    QList<CanvasBackgroundUserSkyboxItem> readUserSkyboxItems(QSettings& settings) const;
    bool isUserSkyboxFileNameValid(const QString& name) const;
    QString normalizeUserSkyboxFileBaseName(const QString& name, const QString& fallback) const;
    QString makeUniqueUserSkyboxDisplayName(const QString& name, const QString& fallback,
                                            const QSet<QString>& usedDisplayNames) const;
    QString makeUniqueUserSkyboxFileName(const QString& displayName, const QString& suffix,
                                         const QSet<QString>& usedFileNames, const QSet<QString>& usedDisplayNames) const;
    QString makePendingUserSkyboxFileName(const QString& displayName, const QString& suffix,
                                          const QString& pendingKey) const;
    QString makeUserSkyboxImagePath(const QString& fileName) const;
    QString makeUserSkyboxPreviewPath(const QString& fileName) const;
    QString makePendingUserSkyboxImagePath(const QString& fileName) const;
    CanvasBackgroundUserSkyboxItem makeUserSkyboxItem(const QString& fileName) const;
    bool ensureUserSkyboxDirectories(QString* errorText) const;
    bool ensureUserSkyboxPreview(const CanvasBackgroundUserSkyboxItem& item) const;
    bool removeUserSkyboxImageFile(const CanvasBackgroundUserSkyboxItem& item, bool* remains) const;
    bool removeUserSkyboxPreviewFile(const CanvasBackgroundUserSkyboxItem& item, bool* remains) const;
    void removeUserSkyboxAssetFiles(const CanvasBackgroundUserSkyboxItem& item, QStringList* leftoverFiles) const;
    void reconcileUserSkyboxAssets();
    bool requestSave();
    // Stores a normalised value; when it changed, saves and signals.
    template <typename T, typename Signal>
    void setValue(T& member, const T& value, Signal signal);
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

#pragma once

#include <CanvasBackgroundSettings.h>

#include <QColor>
#include <QList>
#include <QString>

// An imported panorama that is not applied yet: its pending copy in the skybox library's pending folder.
struct PendingUserSkyboxImport
{
    QString pendingId;  // "pending:" + UUID; the fileName its item carries in the draft's skybox list
    QString pendingImagePath;
    QString displayName;
};

bool operator==(const PendingUserSkyboxImport& a, const PendingUserSkyboxImport& b);
bool operator!=(const PendingUserSkyboxImport& a, const PendingUserSkyboxImport& b);

// The appearance settings as the Personalization page edits them (the draft) or as last read from the
// stores (the committed copy). A plain value, copied freely.
struct SettingPersonalizationState
{
    QColor themeColor;
    CanvasBackgroundSettings canvasBackground;
    ResourceCenterBackgroundMode resourceCenterBackgroundMode = Mica;
    // Display order; pending imports included, pending removals excluded.
    QList<CanvasBackgroundUserSkyboxItem> userSkyboxItems;
    QString lastPanoramaImportDirectory;
    QList<QColor> colorDialogCustomColors;
    QList<PendingUserSkyboxImport> pendingImports;
    QList<CanvasBackgroundUserSkyboxItem> pendingRemovals;

    static bool isPendingFileName(const QString& fileName);
    // Mica where the system draws it, else Solid.
    static ResourceCenterBackgroundMode effectiveMode(ResourceCenterBackgroundMode mode);
    // Theme colours compare by name, and only valid ones can be equal.
    static bool sameThemeColor(const QColor& a, const QColor& b);
    int indexOfSkybox(const QString& fileName) const;
};

bool operator==(const SettingPersonalizationState& a, const SettingPersonalizationState& b);
bool operator!=(const SettingPersonalizationState& a, const SettingPersonalizationState& b);

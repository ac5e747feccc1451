/*
 * Implements the comparisons and lookups of the Personalization state: member-wise equality for
 * pending imports and whole states, the "pending:" prefix test, the Mica-to-Solid fallback and a
 * linear search of the skybox list.
 */
#include "SettingPersonalizationState.h"

#include <UxWidgets/UxFluentDraw.h>

bool operator==(const PendingUserSkyboxImport& a, const PendingUserSkyboxImport& b)
{
    return a.pendingId == b.pendingId && a.pendingImagePath == b.pendingImagePath && a.displayName == b.displayName;
}

bool operator!=(const PendingUserSkyboxImport& a, const PendingUserSkyboxImport& b)
{
    return !(a == b);
}

bool SettingPersonalizationState::isPendingFileName(const QString& fileName)
{
    return fileName.startsWith(QLatin1String("pending:"));
}

ResourceCenterBackgroundMode SettingPersonalizationState::effectiveMode(ResourceCenterBackgroundMode mode)
{
    // Mica becomes Solid only where UxFluentDraw does not report Windows 11; every other mode
    // passes through unchanged.
    return mode == Mica && !UxFluentDraw::isWin11() ? Solid : mode;
}

bool SettingPersonalizationState::sameThemeColor(const QColor& a, const QColor& b)
{
    // name() gives "#rrggbb", so alpha is ignored. Because two invalid colours are unequal, two
    // states whose theme colours are both invalid never compare equal.
    return a.isValid() && b.isValid() && a.name() == b.name();
}

int SettingPersonalizationState::indexOfSkybox(const QString& fileName) const
{
    // Linear scan returning the first match, so with duplicate file names the earliest index wins;
    // -1 when absent.
    for (int i = 0; i < userSkyboxItems.size(); ++i)
        if (userSkyboxItems.at(i).fileName == fileName)
            return i;
    return -1;
}

bool operator==(const SettingPersonalizationState& a, const SettingPersonalizationState& b)
{
    // The theme colour goes through sameThemeColor rather than QColor's operator==; every other
    // field is compared with its own ==.
    return SettingPersonalizationState::sameThemeColor(a.themeColor, b.themeColor)
           && a.canvasBackground == b.canvasBackground
           && a.resourceCenterBackgroundMode == b.resourceCenterBackgroundMode
           && a.userSkyboxItems == b.userSkyboxItems && a.lastPanoramaImportDirectory == b.lastPanoramaImportDirectory
           && a.colorDialogCustomColors == b.colorDialogCustomColors && a.pendingImports == b.pendingImports
           && a.pendingRemovals == b.pendingRemovals;
}

bool operator!=(const SettingPersonalizationState& a, const SettingPersonalizationState& b)
{
    return !(a == b);
}

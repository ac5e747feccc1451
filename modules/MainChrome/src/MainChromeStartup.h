#pragma once

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

class QScreen;

// What the host tells the window frame about how this process was started, and where the main window
// goes from there.
namespace MainChromeStartup {

inline const QString UseNormalWindowKey = QStringLiteral("Tarsilon.StartupUseNormalWindow");
inline const QString LaunchPointKey = QStringLiteral("Tarsilon.StartupLaunchPoint");
inline const QString AvailableGeometryKey = QStringLiteral("Tarsilon.StartupAvailableGeometry");
inline const QString CascadeIndexKey = QStringLiteral("Tarsilon.StartupCascadeIndex");

constexpr int DefaultWidth = 1440;
constexpr int DefaultHeight = 900;
constexpr int MinimumWidth = 960;
constexpr int MinimumHeight = 720;
constexpr int CascadeStep = 32;

struct Context {
    bool useNormalWindow = false;
    bool launchPointValid = false;
    QPoint launchPoint;
    bool availableGeometryValid = false;
    QRect availableGeometry;
    int cascadeIndex = 0; // never negative

    // Reads the start-up context map; missing or unusable values fall back to the defaults above.
    static Context fromMap(const QMap<QString, QVariant>& map);
    // The cascade index the next window started from this one receives.
    int nextCascadeIndex() const { return useNormalWindow ? cascadeIndex + 1 : cascadeIndex; }
};

// The area to place the main window on: the valid start-up geometry, else the primary screen's available
// geometry, else (0, 0, 1440, 900).
QRect placementArea(const Context& context);

// 9/10 of the area, clamped to 960..1440 by 720..900, centred; in an area smaller than that, at its top-left
// corner (overhanging to the right and the bottom only, so the title bar stays inside).
QRect defaultGeometry(const QRect& area);

// The default geometry, shifted by 32 px per cascade index for a window started normal, but kept inside the
// area as far as its size allows.
QRect startupGeometry(const QRect& area, bool useNormalWindow, int cascadeIndex);

// The screen containing the area's centre, else the primary screen (null without screens).
QScreen* targetScreen(const QRect& area);

// The orchestrator's index of a screen: 0 the primary screen, n the n-th other screen in the application's
// screen list, -1 without screens or for a screen outside the list.
int orchestratorScreenIndex(QScreen* screen);

} // namespace MainChromeStartup

/*
 * Turns the host's start-up map into a Context and works out where the main window goes. The area
 * comes from the start-up geometry or the primary screen, a size and centred position are derived
 * from that area, and a cascade shift is added for windows started normal. A separate path maps an
 * area to a screen and that screen to the orchestrator's index. Nothing here keeps state: beyond
 * the arguments, the only inputs are the application's screen list and primary screen.
 */
#include "MainChromeStartup.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace MainChromeStartup {

Context Context::fromMap(const QMap<QString, QVariant>& map)
{
    Context c;
    // A missing key yields an invalid QVariant, whose toBool() is false, so an absent flag means
    // the default.
    c.useNormalWindow = map.value(UseNormalWindowKey).toBool();
    const QVariant point = map.value(LaunchPointKey);
    if (point.canConvert<QPoint>()) {
        c.launchPointValid = true;
        c.launchPoint = point.toPoint();
    }
    const QVariant geometry = map.value(AvailableGeometryKey);
    if (geometry.canConvert<QRect>()) {
        const QRect rect = geometry.toRect();
        // QRect::right() is left + width - 1, so this accepts only rects at least one pixel wide
        // and high: QRect(0, 0, 0, 10) has right -1 and is refused.
        if (rect.right() >= rect.left() && rect.bottom() >= rect.top()) {
            c.availableGeometryValid = true;
            c.availableGeometry = rect;
        }
    }
    // A missing key reads as 0 and a negative value is raised to 0, which keeps the field's
    // never-negative rule.
    c.cascadeIndex = std::max(0, map.value(CascadeIndexKey).toInt());
    return c;
}

QRect placementArea(const Context& context)
{
    if (context.availableGeometryValid)
        return context.availableGeometry;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return QRect(0, 0, DefaultWidth, DefaultHeight);
}

QRect defaultGeometry(const QRect& area)
{
    // Example: an area of 1920x1080 gives 1728 clamped to 1440 and 972 clamped to 900, placed at
    // (240, 90). An area of 800x600 gives 960x720, and the negative offsets become 0.
    const int width = std::clamp(area.width() * 9 / 10, MinimumWidth, DefaultWidth);
    const int height = std::clamp(area.height() * 9 / 10, MinimumHeight, DefaultHeight);
    // A window larger than the area (a small or high-scale screen) overhangs only to the right and the
    // bottom: its title bar stays inside the area, where it can be moved and maximised.
    return QRect(area.left() + std::max(0, (area.width() - width) / 2), area.top() + std::max(0, (area.height() - height) / 2),
                 width, height);
}

QRect startupGeometry(const QRect& area, bool useNormalWindow, int cascadeIndex)
{
    QRect r = defaultGeometry(area);
    if (!useNormalWindow || cascadeIndex <= 0)
        return r;
    auto shifted = [&](int start, int areaStart, int areaSize, int size) {
        // The sum is formed in long long so that a large cascade index cannot overflow int.
        // Example: area (0, 0, 1920, 1080), window at (240, 90) sized 1440x900, index 3: left
        // 240+96=336 stays under the highest 480, while top 90+96=186 is cut to the highest 180.
        const long long wanted = static_cast<long long>(start) + static_cast<long long>(CascadeStep) * cascadeIndex;
        const long long highest = static_cast<long long>(areaStart) + std::max(0, areaSize - size);
        return static_cast<int>(std::max<long long>(areaStart, std::min(wanted, highest)));
    };
    r.moveTo(shifted(r.left(), area.left(), area.width(), r.width()),
             shifted(r.top(), area.top(), area.height(), r.height()));
    return r;
}

QScreen* targetScreen(const QRect& area)
{
    const QPoint centre = area.center();
    // Tests full screen geometry, not available geometry, so a centre lying on a taskbar still
    // matches its screen.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(centre))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

int orchestratorScreenIndex(QScreen* screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || !screen)
        return -1;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (screen == primary)
        return 0;
    // Counts the non-primary screens that come before the target in list order. Example: with the
    // list [A, primary, B], screen B gets 1 + 1 = 2.
    int others = 0;
    for (QScreen* s : screens) {
        if (s == primary)
            continue;
        if (s == screen)
            return 1 + others;
        ++others;
    }
    return -1;
}

} // namespace MainChromeStartup

/*
 * Turns the host's command line into launch options and derives where the first window goes and
 * what the command line asks to open. parseLaunchOptions() fills the options.
 * computeLaunchPlacement() picks the launch point and the screen, using findScreenByName() to
 * match names, and centredPosition() places a window in the chosen area. commandLineOpenTarget()
 * hands the paths and the accepted replaced-entry ids to the open pipeline.
 */
#include "TarsilonLaunchOptions.h"

#include "TarsilonResourceOpen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace {

const QString kOpenModeNewInstance = QStringLiteral("--tarsilon-open-mode=new-instance");
const QString kOpenMode = QStringLiteral("--tarsilon-open-mode=");
const QString kLaunchPoint = QStringLiteral("--tarsilon-launch-point=");
const QString kLaunchScreen = QStringLiteral("--tarsilon-launch-screen=");
const QString kCascadeIndex = QStringLiteral("--tarsilon-cascade-index=");
const QString kReplacedResourceId = QStringLiteral("--tarsilon-replaced-recent-resource-id=");
const QString kReplacedRecentId = QStringLiteral("--tarsilon-replaced-recent-id=");
// Prefix stripped from both the wanted name and each screen's name before they are compared.
const QString kDevicePrefix = QStringLiteral("\\\\.\\");

QString withoutDevicePrefix(const QString& name)
{
    return name.startsWith(kDevicePrefix) ? name.mid(kDevicePrefix.size()) : name;
}

} // namespace

bool isValidLaunchId(const QString& id)
{
    // Compiled once, on first use. Example: "abc:1" matches; an empty id, one with a space or one
    // of 129 characters does not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._:-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

TarsilonLaunchOptions parseLaunchOptions(const QStringList& arguments)
{
    TarsilonLaunchOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // Tested before the open-mode prefix, which this argument also starts with.
        if (arg == kOpenModeNewInstance) {
            o.newInstance = true;
        } else if (arg.startsWith(kOpenMode)) {
            // Any other open mode leaves an earlier new-instance in place.
        } else if (arg.startsWith(kLaunchPoint)) {
            // Example: "100,-20" sets (100, -20); "100" or "a,b" is ignored and keeps any earlier
            // point. A later valid point replaces an earlier one.
            const QStringList parts = arg.mid(kLaunchPoint.size()).split(QLatin1Char(','));
            if (parts.size() == 2) {
                bool okX = false;
                bool okY = false;
                const int x = parts.at(0).toInt(&okX, 10);
                const int y = parts.at(1).toInt(&okY, 10);
                if (okX && okY) {
                    o.launchPoint = QPoint(x, y);
                    o.launchPointValid = true;
                }
            }
        } else if (arg.startsWith(kLaunchScreen)) {
            const QString name = arg.mid(kLaunchScreen.size()).trimmed();
            if (!name.isEmpty())
                o.launchScreen = name;
        } else if (arg.startsWith(kCascadeIndex)) {
            bool ok = false;
            const int n = arg.mid(kCascadeIndex.size()).toInt(&ok, 10);
            // A bad or negative value resets the index to 0, also over an earlier good one.
            o.cascadeIndex = (ok && n >= 0) ? n : 0;
        } else if (arg.startsWith(kReplacedResourceId)) {
            o.replacedRecentResourceId = arg.mid(kReplacedResourceId.size());
        } else if (arg.startsWith(kReplacedRecentId)) {
            o.replacedRecentId = arg.mid(kReplacedRecentId.size());
        } else {
            // Every argument that matches none of the prefixes, unknown options included, counts
            // as a path.
            o.paths.append(arg);
        }
    }
    // The replaced-entry ids only travel as a valid pair in a new-instance start.
    const bool pair = !o.replacedRecentResourceId.trimmed().isEmpty() && !o.replacedRecentId.trimmed().isEmpty();
    const bool valid = isValidLaunchId(o.replacedRecentResourceId) && isValidLaunchId(o.replacedRecentId);
    // Example: two valid ids without the new-instance argument, or only one id given, clears both.
    if (!o.newInstance || !pair || !valid) {
        o.replacedRecentResourceId.clear();
        o.replacedRecentId.clear();
    }
    return o;
}

QScreen* findScreenByName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QString wanted = withoutDevicePrefix(name);
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        // Example: a wanted DISPLAY1 matches a screen named display1, with or without the prefix
        // on either side.
        if (withoutDevicePrefix(screen->name()).compare(wanted, Qt::CaseInsensitive) == 0)
            return screen;
    }
    return nullptr;
}

TarsilonLaunchPlacement computeLaunchPlacement(const TarsilonLaunchOptions& options)
{
    TarsilonLaunchPlacement p;
    p.launchPoint = options.launchPointValid ? options.launchPoint : QCursor::pos();
    p.screen = findScreenByName(options.launchScreen);
    // Fallback order: the named screen, the screen under the launch point, the primary screen.
    // With no screen at all the geometry stays a null QRect.
    if (!p.screen)
        p.screen = QGuiApplication::screenAt(p.launchPoint);
    if (!p.screen)
        p.screen = QGuiApplication::primaryScreen();
    p.availableGeometry = p.screen ? p.screen->availableGeometry() : QRect();
    p.cascadeIndex = options.cascadeIndex < 0 ? 0 : options.cascadeIndex;
    return p;
}

bool centredPosition(const QRect& available, const QSize& size, QPoint* topLeft)
{
    // A null QRect has its right edge left of its left edge, so no screen gives false.
    if (available.left() > available.right() || available.top() > available.bottom())
        return false;
    // Example: area at (0,0) of 1920×1040 and size 800×600 give (560, 220); a wider or taller
    // window gets a negative offset from the area's edge. A null topLeft only checks the area.
    if (topLeft) {
        *topLeft = QPoint(available.left() + (available.width() - size.width()) / 2,
                          available.top() + (available.height() - size.height()) / 2);
    }
    return true;
}

TarsilonResourceOpen::OpenTarget commandLineOpenTarget(const TarsilonLaunchOptions& options)
{
    TarsilonResourceOpen::OpenTarget t;
    t.kind = 0;
    t.origin = 0;
    t.openMode = 0;
    t.source = 5;
    // The replaced ids are empty unless parseLaunchOptions accepted them as a pair.
    t.paths = options.paths;
    t.replacedRecentResourceId = options.replacedRecentResourceId;
    t.replacedRecentId = options.replacedRecentId;
    return t;
}

/*
 * Places top-level widgets at global logical rectangles. The four public setters turn their
 * argument into a target rectangle and hand it to place, which picks a target screen and tries
 * native placement when a visible window crosses to another screen. It refuses to move a visible
 * window whose rectangle centre lies on no screen and moves a hidden native window to the target
 * screen first. It then writes only the property that differs. Native placement maps the rectangle
 * to physical pixels through a monitor list from a replaceable provider;
 * applyNativeTopLevelGeometry only logs that mapping and reports NotApplied or ScreenMismatch, so
 * the Qt calls do the placing.
 */
#include "ZornaWindowGeometryUtils.h"

#include "ZornaGeometryNative.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

// Defaults to warnings, so the qCDebug placement trace appears only when debug output is enabled
// for this category.
Q_LOGGING_CATEGORY(lcZornaGeometry, "zorna.geometry", QtWarningMsg)

namespace ZornaWindowGeometryUtils {

namespace {

MonitorProvider& monitorProvider()
{
    // One provider per process, empty until setMonitorProvider installs one.
    static MonitorProvider provider;
    return provider;
}

bool isValidRect(const QRect& rect)
{
    // A zero-width rectangle has right equal to left minus one and fails; a 1x1 rectangle passes.
    return rect.right() >= rect.left() && rect.bottom() >= rect.top();
}

QScreen* widgetScreen(QWidget* widget)
{
    if (QWindow* handle = widget->windowHandle())
        return handle->screen();
    return widget->screen();
}

enum class Placement { Geometry, Move, Resize, FixedSize };

void applyFixedSizeLimits(QWidget* window, const QSize& size)
{
    if (window->minimumSize() != size)
        window->setMinimumSize(size);
    if (window->maximumSize() != size)
        window->setMaximumSize(size);
}

// The steps shared by the four placing functions; rect is the target rectangle in global logical
// coordinates.
void place(QWidget* window, const QRect& rect, Placement placement, const char* sourceTag, QWidget* reference)
{
    QScreen* current = widgetScreen(window);
    QScreen* centre = QGuiApplication::screenAt(rect.center());
    // target equals centre whenever the centre lies on a screen; otherwise it falls back to the
    // reference's or the window's own screen.
    QScreen* target = resolveTargetScreen(window, rect, reference);
    const bool visible = window->isVisible();

    if (visible && current && target && current != target) {
        const NativeGeometryResult result = applyNativeTopLevelGeometry(window, rect, target, sourceTag);
        // For a fixed size, an Applied result still needs the size limits set; for other
        // placements, anything but NotApplied ends the call. NotApplied falls through to the Qt
        // path in both branches.
        if (placement == Placement::FixedSize) {
            if (result == NativeGeometryResult::ScreenMismatch)
                return;
            if (result == NativeGeometryResult::Applied) {
                applyFixedSizeLimits(window, rect.size());
                return;
            }
        } else if (result != NativeGeometryResult::NotApplied) {
            return;
        }
    }

    // A visible window is never sent to a place between or beyond the screens.
    if (visible && target && target != centre)
        return;

    // A hidden top-level with a native window is moved to the target screen before its geometry is
    // set, so the new rectangle is applied on that screen.
    if (!visible && window->isWindow()) {
        if (QWindow* handle = window->windowHandle()) {
            if (isValidRect(rect)) {
                QScreen* screen = resolveTargetScreen(window, rect, reference);
                if (screen && screen != handle->screen())
                    handle->setScreen(screen);
            }
        }
    }

    switch (placement) {
    case Placement::Geometry:
        if (window->geometry() != rect)
            window->setGeometry(rect);
        break;
    case Placement::Move:
        if (window->pos() != rect.topLeft())
            window->move(rect.topLeft());
        break;
    case Placement::Resize:
        if (window->size() != rect.size())
            window->resize(rect.size());
        break;
    case Placement::FixedSize: {
        const QSize size = rect.size();
        applyFixedSizeLimits(window, size);
        if (window->size() != size || window->minimumSize() != size || window->maximumSize() != size)
            window->resize(size);
        break;
    }
    }
}

} // namespace

void setMonitorProvider(MonitorProvider provider)
{
    monitorProvider() = std::move(provider);
}

QList<MonitorInfo> monitors()
{
    const MonitorProvider& provider = monitorProvider();
    // With no provider installed the list is empty, which makes computeNativeRect return a null
    // rectangle.
    return provider ? provider() : QList<MonitorInfo>();
}

QString formatRect(const QRect& rect)
{
    // E.g. a rectangle at 10,20 sized 300x200 prints 10,20 300x200.
    return QStringLiteral("%1,%2 %3x%4").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height());
}

QScreen* resolveTargetScreen(QWidget* window, const QRect& globalRect, QWidget* reference)
{
    // Order: the screen under the rectangle's centre, then under the reference's centre, the
    // reference's screen, the window's native screen, its widget screen, and last the primary
    // screen.
    if (QScreen* screen = QGuiApplication::screenAt(globalRect.center()))
        return screen;
    if (reference) {
        if (QScreen* screen = QGuiApplication::screenAt(reference->mapToGlobal(reference->rect().center())))
            return screen;
        if (QScreen* screen = reference->screen())
            return screen;
    }
    if (window) {
        if (QWindow* handle = window->windowHandle()) {
            if (QScreen* screen = handle->screen())
                return screen;
        }
        if (QScreen* screen = window->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QRect computeNativeRect(const QString& screenName, const QRect& screenGeometry, double screenScale,
                        const QRect& globalRect, double sizeRatio, const QList<MonitorInfo>& monitorList)
{
    if (!isValidRect(globalRect))
        return QRect();
    const MonitorInfo* monitor = nullptr;
    for (const MonitorInfo& candidate : monitorList) {
        if (candidate.deviceName == screenName) {
            monitor = &candidate;
            break;
        }
    }
    if (!monitor)
        return QRect();
    // A scale or ratio within 1e-12 of zero yields a null rectangle.
    if (std::abs(screenScale) <= 1e-12 || std::abs(sizeRatio) <= 1e-12)
        return QRect();
    // E.g. a screen at x 1920 with scale 2 on a monitor whose left edge is 3840: a rectangle at x
    // 2020 maps to 3840 + 200 = 4040, and width 300 with sizeRatio 1.5 becomes 450.
    const int x = monitor->rect.left() + qRound((globalRect.x() - screenGeometry.x()) * screenScale);
    const int y = monitor->rect.top() + qRound((globalRect.y() - screenGeometry.y()) * screenScale);
    const int width = qMax(qRound(globalRect.width() * sizeRatio), 1);
    const int height = qMax(qRound(globalRect.height() * sizeRatio), 1);
    return QRect(x, y, width, height);
}

QRect computeNativeRect(QScreen* screen, const QRect& globalRect, double sizeRatio)
{
    if (!screen)
        return QRect();
    return computeNativeRect(screen->name(), screen->geometry(), screen->devicePixelRatio(), globalRect, sizeRatio,
                             monitors());
}

NativeGeometryResult applyNativeTopLevelGeometry(QWidget* window, const QRect& globalRect, QScreen* target,
                                                 const char* sourceTag)
{
    if (!window || !target || !isValidRect(globalRect))
        return NativeGeometryResult::NotApplied;
    QWindow* handle = window->windowHandle();
    // A zero winId means no native window exists yet.
    if (!handle || handle->winId() == 0)
        return NativeGeometryResult::NotApplied;
    // A target other than the screen under the centre, including the fallback screen for an
    // off-screen centre, is reported as a mismatch.
    if (target != QGuiApplication::screenAt(globalRect.center()))
        return NativeGeometryResult::ScreenMismatch;

    // Size scales by the window's ratio but never below 1.
    const double sizeRatio = qMax(handle->devicePixelRatio(), 1.0);
    const QRect native = computeNativeRect(target, globalRect, sizeRatio);
    if (!isValidRect(native))
        return NativeGeometryResult::NotApplied;

    // This platform offers no placement in physical monitor pixels: the window server positions
    // top-level windows in logical coordinates, so the Qt path places the window.
    qCDebug(lcZornaGeometry).noquote() << "[ZornaGeometry] source=" << (sourceTag ? sourceTag : "<unknown>")
                                       << "request=" << formatRect(globalRect) << "native=" << formatRect(native)
                                       << "screenTarget=" << target->name() << "nativePlacement=unavailable";
    return NativeGeometryResult::NotApplied;
}

QRect globalGeometry(QWidget* widget)
{
    if (!widget)
        return QRect();
    QWidget* parent = widget->parentWidget();
    // Top-level or parentless widgets already have global geometry; a child's position is mapped
    // through its parent.
    if (widget->isWindow() || !parent)
        return widget->geometry();
    return QRect(parent->mapToGlobal(widget->pos()), widget->size());
}

bool syncTopLevelScreenForGeometry(QWidget* window, const QRect& globalRect, const char* sourceTag, QWidget* reference)
{
    Q_UNUSED(sourceTag);
    if (!window || !window->isWindow() || !isValidRect(globalRect))
        return false;
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    QScreen* target = resolveTargetScreen(window, globalRect, reference);
    // Only hidden windows are moved between screens here; a visible one returns false.
    if (!target || target == handle->screen() || window->isVisible())
        return false;
    handle->setScreen(target);
    return true;
}

void applyTopLevelGeometry(QWidget* window, const QRect& globalRect, const char* sourceTag, QWidget* reference)
{
    if (!window || !isValidRect(globalRect))
        return;
    place(window, globalRect, Placement::Geometry, sourceTag, reference);
}

void moveTopLevelWindow(QWidget* window, const QPoint& globalPos, const char* sourceTag, QWidget* reference)
{
    if (!window)
        return;
    place(window, QRect(globalPos, window->size()), Placement::Move, sourceTag, reference);
}

void resizeTopLevelWindow(QWidget* window, const QSize& size, const char* sourceTag, QWidget* reference)
{
    if (!window || size.width() <= 0 || size.height() <= 0)
        return;
    // Resizing keeps the current global top-left corner.
    place(window, QRect(globalGeometry(window).topLeft(), size), Placement::Resize, sourceTag, reference);
}

void setTopLevelFixedSize(QWidget* window, const QSize& size, const char* sourceTag, QWidget* reference)
{
    if (!window || size.width() <= 0 || size.height() <= 0)
        return;
    place(window, QRect(globalGeometry(window).topLeft(), size), Placement::FixedSize, sourceTag, reference);
}

} // namespace ZornaWindowGeometryUtils

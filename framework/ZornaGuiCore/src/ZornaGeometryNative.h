#pragma once

// Internal to ZornaGuiCore: the monitor-accurate placement pieces behind ZornaWindowGeometryUtils.

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QScreen;
class QWidget;

namespace ZornaWindowGeometryUtils {

enum class NativeGeometryResult { NotApplied = 0, Applied = 1, ScreenMismatch = 2 };

// One physical monitor as the platform reports it: its device name (matched against QScreen::name)
// and its rectangle in physical pixels.
struct MonitorInfo
{
    QString deviceName;
    QRect rect;
};

// The monitor list used by computeNativeRect. This platform has no native monitor enumeration, so
// the default list is empty; tests install their own.
using MonitorProvider = std::function<QList<MonitorInfo>()>;
void setMonitorProvider(MonitorProvider provider);
QList<MonitorInfo> monitors();

QScreen* resolveTargetScreen(QWidget* window, const QRect& globalRect, QWidget* reference);

// The physical-pixel rectangle of a logical rectangle on a screen whose monitor and scale are given:
// the position uses the screen's scale, the size sizeRatio. Null when no monitor matches the name,
// a scale is zero or the rectangle is invalid.
QRect computeNativeRect(const QString& screenName, const QRect& screenGeometry, double screenScale,
                        const QRect& globalRect, double sizeRatio, const QList<MonitorInfo>& monitorList);
QRect computeNativeRect(QScreen* screen, const QRect& globalRect, double sizeRatio);

NativeGeometryResult applyNativeTopLevelGeometry(QWidget* window, const QRect& globalRect, QScreen* target,
                                                 const char* sourceTag);

QString formatRect(const QRect& rect);

} // namespace ZornaWindowGeometryUtils

/*
 * Turns raw metric numbers into the strings and levels the monitor shows. Every unknown or
 * out-of-range input becomes the shared not-available text. For percentages, -1 or lower marks an
 * unknown value, while small negatives are clamped to zero.
 */
#include "SystemMonitorTexts.h"

#include <QCoreApplication>

#include <cmath>

namespace perfwatch {
namespace {
const QString kNotAvailable = QStringLiteral("N/A");

// A percent that is NaN, infinite or at most -1 counts as unknown; -0.5 is not unknown and later
// shows as 0%.
bool unknownPercent(double p)
{
    return !std::isfinite(p) || p <= -1.0;
}
} // namespace

QString notAvailableText()
{
    return kNotAvailable;
}

int frameRateLevel(double fps)
{
    // Any negative rate is the unknown case and gets the middle level: -1 gives 1, 60 gives 0, 40
    // gives 1, 29.9 gives 2.
    if (fps < 0)
        return 1;
    if (fps >= 50.0)
        return 0;
    return fps >= 30.0 ? 1 : 2;
}

QString frameRateText(double fps)
{
    return fps < 0 ? kNotAvailable : QStringLiteral("%1 FPS").arg(fps, 0, 'f', 0);
}

QString percentText(double percent)
{
    if (unknownPercent(percent))
        return kNotAvailable;
    // Clamped before formatting without decimals: 123.4 gives "100%", -0.5 gives "0%", 42.6 gives
    // "43%".
    return QStringLiteral("%1%").arg(std::min(100.0, std::max(0.0, percent)), 0, 'f', 0);
}

QString gigahertzText(double ghz)
{
    if (!std::isfinite(ghz) || ghz <= 0)
        return kNotAvailable;
    return QStringLiteral("%1 GHz").arg(ghz, 0, 'f', 2);
}

QString memoryText(const MetricValue& value)
{
    if (unknownPercent(value.percent)) {
        // With an unknown use but a positive total, the total still shows, e.g. total 15.94 gives
        // "N/A / 15.9 GB".
        if (std::isfinite(value.total) && value.total > 0)
            return QStringLiteral("N/A / %1 GB").arg(value.total, 0, 'f', 1);
        return kNotAvailable;
    }
    return QStringLiteral("%1 / %2 GB (%3)")
        .arg(value.value, 0, 'f', 1)
        .arg(value.total, 0, 'f', 1)
        .arg(percentText(value.percent));
}

QString coresText(int cores, int logical)
{
    if (cores < 1 || logical < 1)
        return kNotAvailable;
    return QCoreApplication::translate("SystemMonitorController", "%1 / %2").arg(cores).arg(logical);
}

} // namespace perfwatch

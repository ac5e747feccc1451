#include "ResourceCenterDisplayFormatter.h"

#include <QLocale>

#include <algorithm>

namespace ResourceCenterDisplayFormatter {

QString formatByteSize(qint64 bytes, int decimals)
{
    if (bytes < 0)
        return QString();
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double x = double(bytes);
    int unit = 0;
    while (x >= 1024.0 && unit < 4) {
        x /= 1024.0;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 %2").arg(QLocale().toString(x, 'f', std::clamp(decimals, 0, 4)),
                                       QLatin1String(units[unit]));
}

} // namespace ResourceCenterDisplayFormatter

#include <TarsilonSetup/SetupPathSafety.h>

#include <QDir>
#include <QStringList>

#include <algorithm>

bool isSafeRelativePath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !QDir::isRelativePath(trimmed) || trimmed.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part == QLatin1String(".") || part == QLatin1String("..");
    });
}

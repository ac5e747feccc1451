/*
 * Checks and tidies folder paths taken from setup input. isSafeRelativePath accepts a relative
 * path with no colon and no "." or ".." parts. cleanFolderPath resolves a relative path against
 * the current folder before cleaning it. nearestExistingFolder climbs from a path to its closest
 * existing folder, falling back to the home folder.
 */
#include <TarsilonSetup/SetupPathSafety.h>

#include <os/SystemPath.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

bool isSafeRelativePath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !QDir::isRelativePath(trimmed) || trimmed.contains(QLatin1Char(':')))
        return false;
    // Empty parts are skipped, so "a//b" passes while "a/../b" fails.
    const QStringList parts = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part == QLatin1String(".") || part == QLatin1String("..");
    });
}

QString cleanFolderPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return tarsilon::os::SystemPath::cleanToMake(QDir::isAbsolutePath(path) ? path
                                                                           : QDir::currentPath() + QLatin1Char('/') + path);
}

QString nearestExistingFolder(const QString& path)
{
    const QString given = QDir::fromNativeSeparators(givenPath(path));
    if (given.isEmpty() || !QDir::isAbsolutePath(given))
        return QDir::homePath();
    QString current = cleanFolderPath(given);
    // Climbs one level at a time: from "/home/u/new/sub" with only "/home/u" present, it returns
    // "/home/u"; a root whose parent is itself ends in the home folder.
    while (!QFileInfo(current).isDir()) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return QDir::homePath();
        current = parent;
    }
    return current;
}

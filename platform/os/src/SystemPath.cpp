/*
 * Normalizes paths without trusting the text alone for "..": in an absolute path a ".." is folded
 * only when the prefix before it names a real folder, and a link prefix is first replaced by the
 * folder it resolves to. clean() stops at the first prefix that is missing or not a folder and
 * returns the rest unfolded, while cleanToMake() takes a missing prefix as a folder to be made and
 * folds past it. absolute() anchors a relative path at the current folder before cleaning.
 */
#include "os/SystemPath.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace tarsilon::os {

namespace {

const QString kParent = QStringLiteral("..");
const QString kHere = QStringLiteral(".");

bool hasParentStep(const QString& path)
{
    // Whole names only: "a..b" holds no parent step.
    const QVector<QStringRef> names = path.splitRef(QLatin1Char('/'));
    return std::any_of(names.cbegin(), names.cend(), [](const QStringRef& name) { return name == kParent; });
}

bool isFolder(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder `path` leads to, links resolved; empty when it leads to no folder.
QString realFolder(const QString& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(QFile::encodeName(path).constData(), nullptr),
                                                           &std::free);
    if (!real || !isFolder(real.get()))
        return QString();
    return QFile::decodeName(real.get());
}

QString joined(const QStringList& names) { return QLatin1Char('/') + names.join(QLatin1Char('/')); }

QString folded(const QString& path, bool makeMissing)
{
    // Without a ".." the text is all there is to fold.
    if (path.isEmpty() || !hasParentStep(path))
        return QDir::cleanPath(path);
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name == kHere)
            continue;
        // A relative path has no folder to check, so its ".." stays.
        if (name != kParent || !absolute) {
            kept.append(name);
            continue;
        }
        if (kept.isEmpty())
            continue; // "/.." is "/"
        const QString before = joined(kept);
        // The path from here on, left unfolded: for "/a/f/../b" with /a/f a file, the result is
        // "/a/f/../b".
        const auto rest = [&] { return before + QLatin1Char('/') + names.mid(i).join(QLatin1Char('/')); };
        struct stat st;
        if (::lstat(QFile::encodeName(before).constData(), &st) != 0) {
            // A missing name of a folder to be made is made a folder there.
            if (errno != ENOENT || !makeMissing)
                return rest();
        } else if (S_ISLNK(st.st_mode)) {
            const QString target = realFolder(before);
            if (target.isEmpty())
                return rest();
            // The ".." then climbs from where the link leads: with /x/l linking to /y/z, "/x/l/.."
            // gives "/y".
            kept = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        } else if (!S_ISDIR(st.st_mode)) {
            return rest();
        }
        if (!kept.isEmpty())
            kept.removeLast();
    }
    if (absolute)
        return joined(kept);
    // A relative path that folds to nothing is ".".
    return kept.isEmpty() ? kHere : kept.join(QLatin1Char('/'));
}

} // namespace

QString SystemPath::clean(const QString& path)
{
    return folded(path, false);
}

QString SystemPath::cleanToMake(const QString& path)
{
    return folded(path, true);
}

QString SystemPath::absolute(const QString& path)
{
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return clean(path);
    return clean(QDir::currentPath() + QLatin1Char('/') + path);
}

} // namespace tarsilon::os

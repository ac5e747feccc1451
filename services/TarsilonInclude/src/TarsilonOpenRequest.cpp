#include "TarsilonOpenRequest.h"

#include "AppSettingsManager.h"
#include "TarsilonFilePolicy.h"

#include <os/FileNames.h>
#include <os/SystemPath.h>

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace TarsilonOpenRequest {

namespace {

ValidationResult refused(int status, const QString& subject = QString())
{
    ValidationResult r;
    r.accepted = false;
    r.status = status;
    r.subject = subject;
    return r;
}

ValidationResult acceptedWith(const QString& path)
{
    ValidationResult r;
    r.accepted = true;
    r.paths = QStringList{path};
    r.status = Accepted;
    return r;
}

// Separators, clean, long names, clean again. Backslashes are file-name characters here and stay. A ".."
// is taken as the system takes it: after a symbolic link it is the parent of the link's target.
QString canonicalForm(const QString& absolute)
{
    using tarsilon::os::SystemPath;
    const QString cleaned = SystemPath::clean(QDir::fromNativeSeparators(absolute));
    return SystemPath::clean(QDir::fromNativeSeparators(longPathName(cleaned)));
}

bool isPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// errno of a failed stat of `path` (a folder on the way that may not be entered gives EACCES), 0 on success.
int statError(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
}

// errno of a failed access check of `path` for `mode` (R_OK, X_OK), 0 when allowed.
int accessError(const QString& path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0 ? 0 : errno;
}

ValidationResult unreadable(const QString& path, int error)
{
    qWarning().noquote() << "[TarsilonOpenRequest] the requested path cannot be read:" << path
                         << QStringLiteral("errno=%1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    return refused(Unreadable, path);
}

} // namespace

int maximumPathBytes()
{
    return PATH_MAX - 1;
}

bool isPathTooLong(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path)).size() > maximumPathBytes();
}

ValidationResult validatePaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return refused(NoPath);
    if (paths.size() > 1)
        return refused(SeveralPaths);
    // White space only decides whether the path is blank: a name may begin or end with it.
    const QString& given = paths.constFirst();
    if (given.trimmed().isEmpty())
        return refused(BlankPath);
    const QString path = normalizePath(given);
    if (isPathTooLong(path))
        return refused(PathTooLong, path);
    const QFileInfo info(path);
    if (!info.exists()) {
        // A path behind a folder that may not be entered cannot even be looked at: say so, not "missing".
        const int error = statError(path);
        if (isPermissionError(error))
            return unreadable(path, error);
        if (tarsilon::os::FileNames::lostAsText(path))
            return refused(NameNotText, given);
        return refused(Missing, given);
    }
    if (info.isDir())
        return resolveFolder(info);
    if (isSupportedDataFile(info)) {
        if (const int error = accessError(path, R_OK); isPermissionError(error))
            return unreadable(path, error);
        return acceptedWith(path);
    }
    return refused(UnsupportedFile, info.fileName());
}

ValidationResult resolveFolder(const QFileInfo& folder)
{
    const QString folderPath = canonicalPath(folder);
    if (isPathTooLong(folderPath))
        return refused(PathTooLong, folderPath);
    if (const int error = accessError(folderPath, R_OK | X_OK); isPermissionError(error))
        return unreadable(folderPath, error);
    const QFileInfoList entries =
        QDir(folderPath).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QStringList found;
    for (const QFileInfo& entry : entries) {
        if (!isSupportedDataFile(entry))
            continue;
        const QString path = canonicalPath(entry);
        if (isPathTooLong(path))
            return refused(PathTooLong, path);
        found.append(path);
    }
    if (found.isEmpty())
        return refused(FolderWithoutDataFile, folderPath);
    if (found.size() > 1)
        return refused(FolderWithSeveralDataFiles, folderPath);
    return acceptedWith(found.constFirst());
}

bool isSupportedDataFile(const QFileInfo& file)
{
    if (!file.isFile())
        return false;
    const QString suffix = file.suffix();
    if (suffix.isEmpty())
        return false;
    return TarsilonFilePolicy::supportedSuffixes().contains(suffix, Qt::CaseInsensitive);
}

QString normalizePath(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QString();
    // Not QFileInfo::absoluteFilePath, which folds ".." as text.
    return canonicalForm(tarsilon::os::SystemPath::absolute(text));
}

QString canonicalPath(const QFileInfo& info)
{
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = tarsilon::os::SystemPath::absolute(info.filePath());
    return canonicalForm(path);
}

QString longPathName(const QString& text)
{
    return text;
}

QString stripLongPathPrefix(const QString& text)
{
    static const QString uncPrefix = QStringLiteral("\\\\?\\UNC\\");
    static const QString prefix = QStringLiteral("\\\\?\\");
    if (text.startsWith(uncPrefix))
        return QStringLiteral("\\\\") + text.mid(uncPrefix.size());
    if (text.startsWith(prefix))
        return text.mid(prefix.size());
    return text;
}

QString displayNameForPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString fileName = QFileInfo(path).fileName();
    if (!fileName.isEmpty())
        return fileName;
    const QString dirName = QDir(path).dirName();
    if (!dirName.isEmpty())
        return dirName;
    return path;
}

void rememberDialogDirectory(const QString& path, int kind)
{
    // A relative path (from the command line) is stored as the absolute folder it names here.
    const QString absolute = normalizePath(path);
    if (absolute.isEmpty())
        return;
    AppSettingsManager* settings = AppSettingsManager::instance();
    if (kind == 1)
        settings->setLastOpenFolderDialogDirectory(absolute);
    else
        settings->setLastOpenFileDialogDirectory(QFileInfo(absolute).absolutePath());
}

void registerMetaType()
{
    qRegisterMetaType<ValidationResult>("TarsilonOpenRequest::ValidationResult");
}

} // namespace TarsilonOpenRequest

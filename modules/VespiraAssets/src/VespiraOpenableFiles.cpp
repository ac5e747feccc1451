/*
 * Finds the file a viewer can open in a downloaded result folder, and checks that every path a
 * download manifest names stays inside that folder. findOpenableSplatFile scans the folder on
 * disk; verifyMaterializedFiles and findReadyOpenableFile check a manifest's file list, state and
 * openable path; readDownloadedManifest and resolveDownloadedDataFile read the history record and
 * find its data file. Relative paths from a manifest pass through resolveContainedPath, which
 * joins the syntax rules of isSafeRelativePath to the prefix test of isInsideDirectory. Failures
 * fill the optional Error.
 */
#include "VespiraOpenableFiles.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "VespiraIdentity.h"

#include <os/FileIdentity.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>

#include <climits>

using ResourceCenterVespira::Error;

namespace VespiraMaterialization {

namespace {

bool expectsContainer(const QString& dataFileType)
{
    // A container is expected only when the type maps to the KSX format.
    return ResourceCenterVespira::dataFormatNameForFileType(dataFileType) == QLatin1String("KSX");
}

bool isKsx(const QString& fileName)
{
    // section(-1) returns the whole name when it has no dot, so the dot test stops a file named
    // just "ksx" from counting.
    return fileName.section(QLatin1Char('.'), -1).compare(QLatin1String("ksx"), Qt::CaseInsensitive) == 0
           && fileName.contains(QLatin1Char('.'));
}

} // namespace

bool isOpenableSplatFile(const QFileInfo& file)
{
    const QString name = file.fileName();
    // A name without a dot is never openable; the suffix is lowered, so "scene.PLY" passes.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    return suffix == QLatin1String("ply") || suffix == QLatin1String("splat") || suffix == QLatin1String("ksplat")
           || suffix == QLatin1String("spz") || suffix == QLatin1String("ksx");
}

QString findOpenableSplatFile(const QString& root, const QString& dataFileType)
{
    // In container mode only a .ksx file can be returned; otherwise the largest non-KSX openable
    // file is returned.
    const bool container = expectsContainer(dataFileType);
    const QDir base(root);
    QString single;
    qint64 singleSize = -1;
    QString ksx;
    QString ksxRelative;
    int ksxDepth = INT_MAX;
    QDirIterator it(root, QDir::Files | QDir::Readable | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile() || !isOpenableSplatFile(info))
            continue;
        if (!isKsx(info.fileName())) {
            // Only a strictly larger file replaces the current pick, so ties keep the first one
            // the iterator met.
            if (single.isEmpty() || info.size() > singleSize) {
                single = info.absoluteFilePath();
                singleSize = info.size();
            }
            continue;
        }
        if (!container)
            continue;
        const QString relative = base.relativeFilePath(path);
        // Depth counts separators in the relative path ("a.ksx" is 0, "sub/a.ksx" is 1); the
        // shallowest wins, and ties go to the lexically smaller path, so the pick does not depend
        // on iteration order.
        const int depth = relative.count(QLatin1Char('/'));
        if (ksx.isEmpty() || depth < ksxDepth || (depth == ksxDepth && relative < ksxRelative)) {
            ksx = info.absoluteFilePath();
            ksxRelative = relative;
            ksxDepth = depth;
        }
    }
    // When a container is expected there is no fallback to a single file; the result is empty if
    // no .ksx was found.
    return container ? ksx : single;
}

bool verifyMaterializedFiles(const QString& resultFolder, const QJsonObject& manifest)
{
    // A missing or non-array "files" value gives an empty array, which passes.
    for (const QJsonValue& value : manifest.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QLatin1String("path")).toString();
        // Absolute paths, paths holding ':' and any ".." segment are rejected before the path is
        // joined to the folder.
        if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(QLatin1Char(':'))
            || path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return false;
        const QFileInfo info(QDir(resultFolder).filePath(path));
        if (info.isSymLink() || !info.isFile())
            return false;
        // "size" is optional; when present it goes through double before the comparison with the
        // file on disk.
        if (file.contains(QLatin1String("size")) && qint64(file.value(QLatin1String("size")).toDouble()) != info.size())
            return false;
    }
    return true;
}

bool findReadyOpenableFile(const QString& resultFolder, const QJsonObject& manifest, QString* openablePath)
{
    // Every listed file must pass before the state is checked, and the state must be exactly
    // "Ready" after trimming.
    if (!verifyMaterializedFiles(resultFolder, manifest)
        || manifest.value(QLatin1String("materializationState")).toString().trimmed() != QLatin1String("Ready"))
        return false;
    QFileInfo file;
    if (!resolveContainedPath(resultFolder, manifest.value(QLatin1String("relativeOpenablePath")).toString(), &file)
        || !file.isFile())
        return false;
    // The openable file's kind must match the manifest type: a .ksx exactly when the type maps to
    // KSX.
    if (expectsContainer(manifest.value(QLatin1String("dataFileType")).toString()) != isKsx(file.fileName()))
        return false;
    if (openablePath)
        *openablePath = file.absoluteFilePath();
    return true;
}

bool readDownloadedManifest(const QString& resultFolder, QJsonObject* manifest, Error* error)
{
    const QJsonObject record = CloudDownloadHistoryStore::readRecord(resultFolder);
    // Any other state, an absent one included, fails, and `manifest` is left unchanged.
    if (record.value(QLatin1String("state")).toString() != QLatin1String("Downloaded")) {
        setError(error, QStringLiteral("DOWNLOAD_MANIFEST_INVALID"), QStringLiteral("Downloaded manifest is not complete."));
        return false;
    }
    if (manifest)
        *manifest = record;
    return true;
}

QString resolveDownloadedDataFile(const QString& resultFolder, const QJsonObject& manifest, Error* error)
{
    QFileInfo data;
    if (!resolveContainedPath(resultFolder, manifest.value(QLatin1String("relativeDataPath")).toString(), &data)) {
        setError(error, QStringLiteral("DOWNLOAD_MANIFEST_INVALID"),
                 QStringLiteral("Downloaded manifest contains an invalid data path."));
        return QString();
    }
    const QJsonValue sizeValue = manifest.value(QLatin1String("sizeBytes"));
    qint64 expected = -1;
    // sizeBytes may be a JSON number or a decimal string; text that does not parse counts as -1.
    if (sizeValue.isDouble()) {
        expected = qint64(sizeValue.toDouble());
    } else {
        bool ok = false;
        const qint64 parsed = sizeValue.toString().trimmed().toLongLong(&ok, 10);
        expected = ok ? parsed : -1;
    }
    // An expected size of 0 or less skips the size check, leaving only the existence test.
    if (data.exists() && data.isFile() && (expected <= 0 || expected == data.size()))
        return data.absoluteFilePath();
    setError(error, QStringLiteral("DOWNLOADED_FILE_MISSING"),
             QStringLiteral("Downloaded Vespira data file is missing or incomplete."));
    return QString();
}

bool isSafeRelativePath(const QString& text, QStringList* parts)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false; // control characters (a line feed, a NUL, …) make no file name
    }
    // White space at a name's ends belongs to it (" a.ply" and "a.ply" are two files); it only makes a
    // blank path.
    const QString normal = QString(text).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normal.trimmed().isEmpty() || normal.startsWith(QLatin1Char('/')) || normal.contains(QLatin1Char(':')))
        return false;
    // SkipEmptyParts turns "a//b/" into ["a","b"], so doubled or trailing separators pass.
    const QStringList split = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (split.isEmpty() || split.contains(QStringLiteral(".")) || split.contains(QStringLiteral("..")))
        return false;
    if (parts)
        *parts = split;
    return true;
}

bool isInsideDirectory(const QString& root, const QString& candidate, QFileInfo* candidateInfo)
{
    if (root.isEmpty() || candidate.isEmpty())
        return false;
    const QString base = ResourceCenterVespira::resolvedCleanPath(root);
    const QString target = ResourceCenterVespira::resolvedCleanPath(candidate);
    // The trailing slash keeps "/data/ab" from counting as inside "/data/a"; the root itself
    // counts as inside.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (target != base && !target.startsWith(prefix))
        return false;
    if (candidateInfo)
        *candidateInfo = QFileInfo(target);
    return true;
}

bool resolveContainedPath(const QString& root, const QString& relative, QFileInfo* resolved)
{
    QStringList parts;
    if (!isSafeRelativePath(relative, &parts))
        return false;
    // Joining the checked parts with '/' drops backslashes and empty segments before the
    // containment test.
    return isInsideDirectory(root, QDir(root).filePath(parts.join(QLatin1Char('/'))), resolved);
}

bool isReservedResultEntryName(const QString& name, const QString& dataFileName)
{
    for (const QString& reserved : {QStringLiteral("download-manifest.json"), QStringLiteral(".extracting"),
                                    QStringLiteral(".staging"), QStringLiteral(".locks"), dataFileName}) {
        // Names are compared without regard to case; an empty dataFileName is skipped.
        if (!reserved.isEmpty() && name.compare(reserved, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool checkLocalPathLength(const QString& path, Error* error)
{
    const QByteArray native = QFile::encodeName(path);
    // PATH_MAX includes the terminating NUL, hence the strict comparison; every component of the
    // encoded path must also fit in NAME_MAX bytes.
    bool ok = native.size() < PATH_MAX;
    for (const QByteArray& component : native.split('/'))
        ok = ok && component.size() <= NAME_MAX;
    if (!ok)
        setError(error, QStringLiteral("VESPIRA_OPEN_PATH_TOO_LONG"), QStringLiteral("Vespira local file path is too long: %1").arg(path));
    return ok;
}

QString toExtendedLengthPath(const QString& path)
{
    // An empty path stays empty; any other path is made absolute.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

QString publicationEntryIdentity(const QString& path, Error* error)
{
    const tarsilon::os::FileIdentity id = tarsilon::os::readFileIdentity(toExtendedLengthPath(path));
    // An invalid identity gives an empty result, and the error records errno and whether a reparse
    // point was met.
    if (id.isValid())
        return id.text;
    setError(error, QStringLiteral("VESPIRA_PUBLICATION_IDENTITY_FAILED"),
             QStringLiteral("Cannot identify publication entry path=%1 %2")
                 .arg(path, QStringLiteral("errno=%1 reparsePoint=%2").arg(id.errorNumber).arg(id.reparsePoint ? 1 : 0)));
    return QString();
}

} // namespace VespiraMaterialization

/*
 * Maps a thumbnail identity to a fixed-form file name, and writes or deletes that file while
 * keeping every touched path under the managed cache root. Keys come from a SHA-256 of a
 * length-prefixed field list, and isValidThumbnailKey accepts exactly that shape, so a key can
 * never carry a separator or "..". Store and remove follow one path. First they check that the
 * nearest existing ancestor of the thumbnails folder resolves inside the root. Then they resolve
 * both folders through links, check again, and join the key under the resolved thumbnails folder.
 * Lexical checks use split and isWithin; link-resolved ones go through canonicalFolder.
 */
#include "PreviewCache.h"

#include "DirAtlas.h"
#include "ErrorOut.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVector>

namespace {

// Returns an empty string for blank or relative text, which callers treat as "not configured";
// otherwise a lexically cleaned absolute path, e.g. "/a/b/../c/" becomes "/a/c". Links are not
// resolved here.
QString cleanAbsolute(const QString& text)
{
    if (text.trimmed().isEmpty() || QDir::isRelativePath(text))
        return QString();
    return QDir::cleanPath(QFileInfo(text).absoluteFilePath());
}

// The parts are views into the split string, so that string must outlive the struct; isWithin
// keeps both arguments alive for the whole comparison.
struct Components
{
    bool absolute = false;
    QVector<QStringRef> parts;
};

// Both '/' and '\\' separate, and empty components are dropped, so "/a//b/" gives absolute with
// parts [a, b]; "." stays a component, which is why callers pass cleaned paths.
Components split(const QString& path)
{
    Components c;
    c.absolute = path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'));
    int start = 0;
    for (int i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path.at(i) == QLatin1Char('/') || path.at(i) == QLatin1Char('\\')) {
            if (i > start)
                c.parts.append(path.midRef(start, i - start));
            start = i + 1;
        }
    }
    return c;
}

// Lexical: the relative path from base to target exists, stays below base and has no "..". With
// `strict`, target must not be base itself.
bool isWithin(const QString& base, const QString& target, bool strict)
{
    if (base.isEmpty() || target.isEmpty())
        return false;
    const Components b = split(base);
    const Components t = split(target);
    // Whole components are compared case-sensitively, so base "/c/cache" contains
    // "/c/cache/thumbs" but not "/c/cachex"; an absolute path never lies within a relative one.
    if (b.absolute != t.absolute || t.parts.size() < b.parts.size())
        return false;
    for (int i = 0; i < b.parts.size(); ++i) {
        if (b.parts.at(i) != t.parts.at(i))
            return false;
    }
    for (int i = b.parts.size(); i < t.parts.size(); ++i) {
        if (t.parts.at(i) == QLatin1String(".."))
            return false;
    }
    // With equal part counts, strict gives false: the thumbnails folder may not be the root
    // itself, and a key's path may not be the folder itself.
    return !strict || t.parts.size() > b.parts.size();
}

// The link-resolved path of an existing directory, or empty when the path is missing or is not a
// directory; an empty result fails every later isWithin.
QString canonicalFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return QString();
    return QDir::cleanPath(info.canonicalFilePath());
}

// Writes name=<byte length>:<utf-8 value> and a newline; the length prefix keeps two identities
// from producing the same text, e.g. a value holding "\nwidth=" cannot pose as a further field.
void appendField(QByteArray& text, const char* name, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    text.append(name).append('=').append(QByteArray::number(utf8.size())).append(':').append(utf8).append('\n');
}

// Only "png" and "webp" survive, with case and spaces ignored; "jpeg", blank and any other word
// become "jpg", so the key's extension is always one that isValidThumbnailKey accepts.
QString formatWord(const QString& format)
{
    const QString word = format.trimmed().toLower();
    if (word == QLatin1String("png") || word == QLatin1String("webp"))
        return word;
    return QStringLiteral("jpg");
}

QString orDefault(const QString& value, const char* fallback)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

struct ManagedFolders
{
    QString root;
    QString thumbnails;
};

} // namespace

PreviewCache::PreviewCache()
    : PreviewCache(DirAtlas::getResourceCenterCacheDirPath(), DirAtlas::getResourcePreviewThumbnailCacheDirPath())
{
}

// Both paths are cleaned once here; an empty member disables thumbnailFilePath and makes store and
// remove fail.
PreviewCache::PreviewCache(const QString& managedRoot, const QString& thumbnailsDirectory)
    : m_managedRoot(cleanAbsolute(managedRoot))
    , m_thumbnailsDirectory(cleanAbsolute(thumbnailsDirectory))
{
}

QString PreviewCache::thumbnailKey(const ThumbnailIdentity& identity)
{
    const QString resourceId = identity.resourceId.trimmed();
    if (resourceId.isEmpty())
        return QString();
    // A negative side on either axis collapses both sides to -1, e.g. QSize(512, -1) hashes as
    // width -1 and height -1, so every unsized identity shares one value pair.
    const bool sized = identity.size.width() >= 0 && identity.size.height() >= 0;
    const int width = sized ? identity.size.width() : -1;
    const int height = sized ? identity.size.height() : -1;
    const QString format = formatWord(identity.format);

    QByteArray text("preview-cache-key-v1\n");
    appendField(text, "resourceId", resourceId);
    appendField(text, "resourceKind", orDefault(identity.resourceKind, "Resource"));
    appendField(text, "contentVersion", orDefault(identity.contentVersion, "default"));
    appendField(text, "viewId", orDefault(identity.viewId, "resource-card-default"));
    appendField(text, "width", QString::number(width));
    appendField(text, "height", QString::number(height));
    appendField(text, "format", format);
    // toHex yields 64 lowercase hex digits, the exact form isValidThumbnailKey checks.
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("thumb-v1-%1.%2").arg(QString::fromLatin1(digest), format);
}

bool PreviewCache::isValidThumbnailKey(const QString& key)
{
    static const QString prefix = QStringLiteral("thumb-v1-");
    constexpr int kDigits = 64;
    // The size check keeps the digit loop inside the string; the suffix must then equal the whole
    // remainder, so uppercase hex, extra characters or separators all fail.
    if (!key.startsWith(prefix) || key.size() < prefix.size() + kDigits)
        return false;
    for (int i = prefix.size(); i < prefix.size() + kDigits; ++i) {
        const ushort c = key.at(i).unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const QStringRef suffix = key.midRef(prefix.size() + kDigits);
    return suffix == QLatin1String(".jpg") || suffix == QLatin1String(".png") || suffix == QLatin1String(".webp");
}

QString PreviewCache::thumbnailFilePath(const QString& key) const
{
    if (!isValidThumbnailKey(key) || m_thumbnailsDirectory.isEmpty())
        return QString();
    // Joins lexically with the configured folder and touches no disk; store and remove write under
    // the link-resolved folder instead, so the same file may be spelled differently there.
    return QDir(m_thumbnailsDirectory).filePath(key);
}

namespace {

// Both folders must exist; after links are resolved, the thumbnails folder must lie strictly below
// the root, so a link inside the cache that points elsewhere is rejected here.
bool resolveManagedDirectories(const PreviewCache& cache, ManagedFolders* out, QString* error)
{
    const QString root = canonicalFolder(cache.managedRoot());
    const QString thumbnails = canonicalFolder(cache.thumbnailsDirectory());
    if (root.isEmpty() || thumbnails.isEmpty())
        return fail(error, QStringLiteral("PreviewCache managed directories are not available."));
    if (!isWithin(root, thumbnails, true))
        return fail(error, QStringLiteral("PreviewCache thumbnails directory is outside the managed cache root."));
    out->root = root;
    out->thumbnails = thumbnails;
    return true;
}

// Runs before the thumbnails folder is created. It finds the nearest existing entry on the
// configured thumbnails path and requires that entry to be a directory that resolves inside the
// root, so mkpath never builds folders through a link leading out.
bool checkThumbnailsParentChain(const PreviewCache& cache, QString* error)
{
    if (cache.thumbnailsDirectory().isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnails directory path is empty."));
    const QString root = canonicalFolder(cache.managedRoot());
    if (root.isEmpty())
        return fail(error, QStringLiteral("PreviewCache root directory is not available."));
    QString current = cleanAbsolute(cache.thumbnailsDirectory());
    // This first test is lexical: the cleaned configured path is compared with the link-resolved
    // root, so it must be spelled under the resolved root path.
    if (!isWithin(root, current, true))
        return fail(error, QStringLiteral("PreviewCache thumbnails directory is outside the managed cache root."));
    // lstat-style existence: a dangling link still counts as an entry and is refused below.
    while (!QFileInfo(current).exists() && !QFileInfo(current).isSymLink()) {
        const QString parent = cleanAbsolute(QFileInfo(current).absolutePath());
        // parent == current happens at the file system root, ending the climb.
        if (parent.isEmpty() || parent == current)
            return fail(error, QStringLiteral("PreviewCache thumbnails parent directory is not available."));
        current = parent;
    }
    if (!QFileInfo(current).isDir())
        return fail(error, QStringLiteral("PreviewCache thumbnails parent path is not a directory."));
    // Not strict, because the nearest existing ancestor may be the root itself, e.g. when no
    // thumbnails folder exists yet.
    if (!isWithin(root, canonicalFolder(current), false))
        return fail(error,
                    QStringLiteral("PreviewCache thumbnails parent directory is outside the managed cache root."));
    return true;
}

// Order matters: the root is created first because checkThumbnailsParentChain needs it to exist,
// the chain is checked before the thumbnails folder is created, and only then are both resolved
// into *folders.
bool ensureThumbnailsDirectory(const PreviewCache& cache, ManagedFolders* folders, QString* error)
{
    if (cache.managedRoot().isEmpty())
        return fail(error, QStringLiteral("PreviewCache root directory path is empty."));
    if (!QFileInfo(cache.managedRoot()).exists() && !QDir().mkpath(cache.managedRoot()))
        return fail(error, QStringLiteral("Failed to create PreviewCache root directory: %1").arg(cache.managedRoot()));
    if (cache.thumbnailsDirectory().isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnails directory path is empty."));
    if (!checkThumbnailsParentChain(cache, error))
        return false;
    if (!QFileInfo(cache.thumbnailsDirectory()).exists() && !QDir().mkpath(cache.thumbnailsDirectory()))
        return fail(error, QStringLiteral("Failed to create PreviewCache thumbnails directory: %1")
                               .arg(cache.thumbnailsDirectory()));
    return resolveManagedDirectories(cache, folders, error);
}

// The key's file below the canonical thumbnails folder (links on the configured path resolved, so
// nothing is written through a link); empty when it would leave that folder.
QString managedTarget(const ManagedFolders& folders, const QString& key)
{
    // The key holds no separator, so cleanPath only normalises the joint; the strict check still
    // refuses the folder itself.
    const QString target = QDir::cleanPath(folders.thumbnails + QLatin1Char('/') + key);
    return isWithin(folders.thumbnails, target, true) ? target : QString();
}

} // namespace

bool PreviewCache::storeThumbnail(const QString& key, const QByteArray& data, QString* error) const
{
    if (!isValidThumbnailKey(key))
        return fail(error, QStringLiteral("PreviewCache thumbnail key is invalid."));
    if (data.isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnail data is empty."));
    ManagedFolders folders;
    if (!ensureThumbnailsDirectory(*this, &folders, error) || !resolveManagedDirectories(*this, &folders, error))
        return false;
    const QString target = managedTarget(folders, key);
    if (target.isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnail target is outside the managed thumbnails directory."));
    // QSaveFile writes a temporary file beside the target and renames it on commit; with the
    // direct-write fallback off, open fails instead of writing into the target in place when no
    // temporary file can be made.
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Failed to open PreviewCache thumbnail for writing: %1").arg(target));
    if (file.write(data) != data.size()) {
        // Discards the temporary file, leaving any earlier thumbnail untouched.
        file.cancelWriting();
        return fail(error, QStringLiteral("Failed to write PreviewCache thumbnail: %1").arg(target));
    }
    if (!file.commit())
        return fail(error, QStringLiteral("Failed to commit PreviewCache thumbnail: %1").arg(target));
    return true;
}

bool PreviewCache::removeThumbnail(const QString& key, QString* error) const
{
    if (!isValidThumbnailKey(key))
        return fail(error, QStringLiteral("PreviewCache thumbnail key is invalid."));
    if (m_managedRoot.isEmpty())
        return fail(error, QStringLiteral("PreviewCache root directory path is empty."));
    if (m_thumbnailsDirectory.isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnails directory path is empty."));
    // A missing root means nothing can have been stored; this succeeds only if the configured
    // folder lexically sits below the root, since nothing exists to resolve.
    if (!QFileInfo(m_managedRoot).exists()) {
        if (isWithin(m_managedRoot, m_thumbnailsDirectory, true))
            return true;
        return fail(error, QStringLiteral("PreviewCache thumbnails directory is outside the managed cache root."));
    }
    if (!checkThumbnailsParentChain(*this, error))
        return false;
    // No thumbnails folder means no file, which counts as removed.
    if (!QFileInfo(m_thumbnailsDirectory).exists())
        return true;
    ManagedFolders folders;
    if (!resolveManagedDirectories(*this, &folders, error))
        return false;
    const QString target = managedTarget(folders, key);
    if (target.isEmpty())
        return fail(error, QStringLiteral("PreviewCache thumbnail target is outside the managed thumbnails directory."));
    const QFileInfo info(target);
    // exists() follows links, so isSymLink also catches a dangling link, which is then removed
    // itself.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(target))
        return fail(error, QStringLiteral("Failed to remove PreviewCache thumbnail: %1").arg(target));
    return true;
}

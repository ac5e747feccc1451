#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// The folder of card thumbnails: file names derived from a thumbnail's identity, and writes and
// deletes that never leave the thumbnails folder. Holds two folder paths and nothing else, so copies
// may be used on several threads at once. Paths compare case-sensitively; a symbolic link that leads
// out of the cache root is refused, never followed out.
class PreviewCache
{
public:
    struct ThumbnailIdentity
    {
        QString resourceId;     // required
        QString resourceKind;   // blank: "Resource"
        QString contentVersion; // blank: "default"
        QString viewId;         // blank: "resource-card-default"
        QSize size{-1, -1};     // a negative side makes both -1
        QString format;         // "jpg" (also for jpeg, blank and unknown words), "png" or "webp"
    };

    // The cache root and thumbnails folder of DirAtlas, as clean absolute paths (empty when blank or relative).
    PreviewCache();
    // The same with given folders (tests and benchmarks).
    PreviewCache(const QString& managedRoot, const QString& thumbnailsDirectory);

    const QString& managedRoot() const { return m_managedRoot; }
    const QString& thumbnailsDirectory() const { return m_thumbnailsDirectory; }

    // "thumb-v1-<sha-256 hex of the identity text>.<format>"; empty when the resource id is blank.
    static QString thumbnailKey(const ThumbnailIdentity& identity);
    static bool isValidThumbnailKey(const QString& key);
    // The key's file in the thumbnails folder; empty for an invalid key or an unset folder.
    QString thumbnailFilePath(const QString& key) const;

    // Writes `data` as the key's file through a temporary file: the old file stays whole on failure.
    // False with *error (when given) on any failure; folders made on the way stay.
    [[nodiscard]] bool storeThumbnail(const QString& key, const QByteArray& data, QString* error = nullptr) const;
    // Deletes the key's file; a missing file counts as removed. Creates no folder.
    [[nodiscard]] bool removeThumbnail(const QString& key, QString* error = nullptr) const;

private:
    QString m_managedRoot;
    QString m_thumbnailsDirectory;
};

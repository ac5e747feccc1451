/*
 * Prunes one log folder while holding a QLockFile inside it. Files past the age limit go first.
 * Then, from a fresh listing, files are taken from the oldest end until the count and size limits,
 * with the reserve, are met. A file whose deletion is refused stays in the totals, and the loop
 * moves on to the next-oldest.
 */
#include "RuntimeLogRetention.h"

#include "os/FileDeletionLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

using tarsilon::os::FileDeletionLock;

namespace {

QFileInfoList listLogFiles(const QString& folder, const QStringList& filters)
{
    QDir dir(folder);
    dir.setNameFilters(filters);
    // Name filters ignore letter case (no QDir::CaseSensitive); hidden files and links are not listed.
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    QFileInfoList files = dir.entryInfoList();
    // Newest first with ties broken by name, so takeLast yields the oldest file.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        if (ta != tb)
            return ta > tb; // newest first
        return a.fileName() < b.fileName();
    });
    return files;
}

} // namespace

void RuntimeLogRetention::prune(const QString& folderPath, const RuntimeLogRetentionPolicy& policy)
{
    if (folderPath.trimmed().isEmpty() || policy.lockFileName.trimmed().isEmpty() || policy.nameFilters.isEmpty())
        return;

    QLockFile lock(QDir(folderPath).filePath(policy.lockFileName));
    lock.setStaleLockTime(qMax(0, policy.staleLockTimeMs));
    // A zero timeout never waits: when another process holds the lock, pruning is skipped.
    if (!lock.tryLock(0))
        return;

    if (policy.maxAgeDays > 0) {
        const QDateTime cutOff = QDateTime::currentDateTime().addDays(-policy.maxAgeDays);
        for (const QFileInfo& file : listLogFiles(folderPath, policy.nameFilters)) {
            if (file.lastModified() < cutOff)
                FileDeletionLock::deleteUnlessHeld(file.absoluteFilePath());
        }
    }

    QFileInfoList files = listLogFiles(folderPath, policy.nameFilters);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    qint64 count = files.size();
    const qint64 reservedCount = qMax<qint64>(0, policy.reservedFileCount);
    const qint64 reservedBytes = qMax<qint64>(0, policy.reservedBytes);

    // With maxFileCount 10, reservedFileCount 1 and 12 deletable files, 3 are removed, leaving 9 +
    // 1 = 10. The loop also stops when the list runs out, even if the limits are still exceeded.
    while (!files.isEmpty()) {
        const bool countOver = policy.maxFileCount > 0 && count + reservedCount > policy.maxFileCount;
        const bool sizeOver = policy.maxTotalBytes > 0 && total + reservedBytes > policy.maxTotalBytes;
        if (!countOver && !sizeOver)
            break;
        const QFileInfo oldest = files.takeLast();
        if (FileDeletionLock::deleteUnlessHeld(oldest.absoluteFilePath())) {
            total -= oldest.size();
            --count;
        }
    }
    lock.unlock();
}

/*
 * Fixtures that drive a real ResourceIndexService for the home tests. startedIndex gives each
 * caller a fresh database folder and a started service. The write helpers issue one request, then
 * block through a short-lived ResultLog until the operationFinished result carrying that request's
 * id arrives or the wait times out. seedThumbnails reads the initial recent snapshot and writes
 * one coloured JPEG per entry into the preview cache, under the key the thumbnail service derives
 * from id, kind and fingerprint.
 */
#include "HomeTestSupport.h"

#include "IndexTestSupport.h"
#include "TestSupport.h"

#include "PreviewCache.h"
#include "ResourceCenterThumbnailCaptureService.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace hometest {

std::unique_ptr<ResourceIndexService> startedIndex(const QString& name)
{
    const QString folder = QDir(tarsilon::test::tempRoot()).filePath(name);
    // Any database left by an earlier run under the same name is wiped, so each caller starts from
    // an empty index.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto service = std::make_unique<ResourceIndexService>(folder + QStringLiteral("/resource-index.db"), nullptr);
    QString error;
    // ADD_FAILURE is non-fatal, so the calling test goes on and must check for the null it gets
    // back.
    if (!service->start(nullptr, &error)) {
        ADD_FAILURE() << "index did not start: " << error.toStdString();
        return nullptr;
    }
    return service;
}

ResultLog::ResultLog(ResourceIndexService* service)
{
    // With the log as context object, the connection ends when the log is destroyed; only results
    // emitted after construction are collected.
    connect(service, &ResourceIndexService::operationFinished, this,
            [this](const ResourceIndex::OperationResult& result) { m_results.append(result); });
}

ResourceIndex::OperationResult ResultLog::waitFor(quint64 operationId, int timeoutMs) const
{
    ResourceIndex::OperationResult found;
    // The result of waitUntil is ignored: on timeout found keeps its default value, and when
    // several results share the id the earliest collected one wins.
    tarsilon::test::waitUntil(
        [&] {
            for (const auto& r : m_results) {
                if (r.operationId == operationId) {
                    found = r;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

int ResultLog::countOfKind(int kind) const
{
    int n = 0;
    for (const auto& r : m_results)
        n += r.kind == kind ? 1 : 0;
    return n;
}

ResourceIndex::OperationResult upsertLocal(ResourceIndexService* service, const QString& path,
                                           const QString& fingerprint, qint64 sizeBytes)
{
    // The log is connected before the request is issued, so the result cannot be emitted before
    // anything listens.
    ResultLog log(service);
    return log.waitFor(service->requestUpsertLocalRecent(indextest::localSummary(path, fingerprint, sizeBytes)));
}

ResourceIndex::OperationResult upsertVespira(ResourceIndexService* service, const QString& path,
                                             const QString& version)
{
    ResultLog log(service);
    return log.waitFor(service->requestUpsertVespiraRecent(indextest::vespiraSummary(path, version)));
}

QHash<QString, QColor> seedThumbnails(ResourceIndexService* service, const QString& skipMarker)
{
    static const QColor palette[] = {QColor(214, 64, 52),  QColor(52, 152, 219), QColor(46, 204, 113),
                                     QColor(241, 196, 15), QColor(155, 89, 182), QColor(230, 126, 34)};
    QHash<QString, QColor> colours;
    ResourceIndex::OperationResult snapshot;
    QString error;
    if (!service->queryInitialRecentSnapshot(&snapshot, &error)) {
        ADD_FAILURE() << "no snapshot: " << error.toStdString();
        return colours;
    }
    const PreviewCache cache;
    int n = 0;
    for (const auto& entry : snapshot.recentResources) {
        if (!skipMarker.isEmpty() && entry.logicalLocator.contains(skipMarker))
            continue;
        const QString key = ResourceCenterThumbnailCaptureService::makeResourceCardThumbnailKey(
            entry.resourceId, entry.resourceKind, entry.fingerprint);
        // n advances even for entries whose store later fails, so with six colours the seventh
        // handled entry gets the first colour again.
        const QColor colour = palette[n++ % (sizeof(palette) / sizeof(palette[0]))];
        QImage image(512, 320, QImage::Format_RGB32);
        image.fill(colour);
        // Rows 280 to 319 of 320, the bottom 40, get the colour darkened by factor 130.
        for (int y = 280; y < 320; ++y)
            for (int x = 0; x < 512; ++x)
                image.setPixelColor(x, y, colour.darker(130));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // JPEG at quality 95 is lossy, so a decoded pixel may differ slightly from the colour
        // recorded for the entry.
        image.save(&buffer, "JPG", 95);
        QString storeError;
        if (!cache.storeThumbnail(key, bytes, &storeError)) {
            ADD_FAILURE() << "thumbnail not stored: " << storeError.toStdString();
            continue;
        }
        colours.insert(entry.resourceId, colour);
    }
    return colours;
}

} // namespace hometest

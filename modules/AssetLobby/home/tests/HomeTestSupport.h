#pragma once

// Fixtures of the home module's tests: a started index service on a fresh database, waits for its
// answers, and recent entries written through it.

#include "ResourceIndexService.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

namespace hometest {

// A service on "<temp root>/<name>/resource-index.db", started; null (with a test failure) when it
// does not start.
std::unique_ptr<ResourceIndexService> startedIndex(const QString& name);

// Collects every result the service reports while it lives.
class ResultLog : public QObject
{
public:
    explicit ResultLog(ResourceIndexService* service);
    const QList<ResourceIndex::OperationResult>& results() const { return m_results; }
    // Waits for the result of `operationId`; a default result (status 2) when none comes.
    ResourceIndex::OperationResult waitFor(quint64 operationId, int timeoutMs = 10000) const;
    int countOfKind(int kind) const;

private:
    QList<ResourceIndex::OperationResult> m_results;
};

// A local recent entry for `path` (which need not exist), written and waited for; the result.
ResourceIndex::OperationResult upsertLocal(ResourceIndexService* service, const QString& path,
                                           const QString& fingerprint = QStringLiteral("size=1;mtime=1"),
                                           qint64 sizeBytes = 0);
// The recent entry of a local copy of a cloud result.
ResourceIndex::OperationResult upsertVespira(ResourceIndexService* service, const QString& path,
                                             const QString& version);

// Stores a card thumbnail of one flat colour (with a darker band, so it is no blank image) in the
// default preview cache for every recent entry whose locator contains no `skipMarker` (empty: none);
// answers the colour by resource id. Colours cycle through a fixed palette.
QHash<QString, QColor> seedThumbnails(ResourceIndexService* service, const QString& skipMarker = QString());

} // namespace hometest

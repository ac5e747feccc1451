#include "HomeTestSupport.h"

#include "IndexTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace hometest {

std::unique_ptr<ResourceIndexService> startedIndex(const QString& name)
{
    const QString folder = QDir(tarsilon::test::tempRoot()).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto service = std::make_unique<ResourceIndexService>(folder + QStringLiteral("/resource-index.db"), nullptr);
    QString error;
    if (!service->start(nullptr, &error)) {
        ADD_FAILURE() << "index did not start: " << error.toStdString();
        return nullptr;
    }
    return service;
}

ResultLog::ResultLog(ResourceIndexService* service)
{
    connect(service, &ResourceIndexService::operationFinished, this,
            [this](const ResourceIndex::OperationResult& result) { m_results.append(result); });
}

ResourceIndex::OperationResult ResultLog::waitFor(quint64 operationId, int timeoutMs) const
{
    ResourceIndex::OperationResult found;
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
    ResultLog log(service);
    return log.waitFor(service->requestUpsertLocalRecent(indextest::localSummary(path, fingerprint, sizeBytes)));
}

ResourceIndex::OperationResult upsertVespira(ResourceIndexService* service, const QString& path,
                                             const QString& version)
{
    ResultLog log(service);
    return log.waitFor(service->requestUpsertVespiraRecent(indextest::vespiraSummary(path, version)));
}

} // namespace hometest

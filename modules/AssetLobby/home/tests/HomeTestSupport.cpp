#include "HomeTestSupport.h"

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
    ResourceIndexRepository::LocalModelSummary s;
    s.logicalLocator = path;
    s.normalizedLocatorKey = ResourceIndexRepository::normalizedLocatorKey(path);
    s.displayName = QFileInfo(path).fileName();
    s.dataTypeId = QStringLiteral("3DGS");
    s.fileFormat = QFileInfo(path).suffix();
    s.sizeBytes = sizeBytes;
    s.fingerprint = fingerprint;
    ResultLog log(service);
    return log.waitFor(service->requestUpsertLocalRecent(s));
}

ResourceIndex::OperationResult upsertVespira(ResourceIndexService* service, const QString& path,
                                             const QString& version)
{
    ResourceIndexRepository::VespiraLocalModelSummary s;
    s.logicalLocator = path;
    s.normalizedLocatorKey = ResourceIndexRepository::normalizedLocatorKey(path);
    s.cloudAccountScopeId = QStringLiteral("scope-1");
    s.cloudResourceId = QStringLiteral("site-7");
    s.cloudVersion = version;
    s.displayName = QStringLiteral("Site 7");
    s.dataTypeId = QStringLiteral("3DGS");
    s.fileFormat = QStringLiteral("ply");
    s.fingerprint = QStringLiteral("sha-1");
    ResultLog log(service);
    return log.waitFor(service->requestUpsertVespiraRecent(s));
}

} // namespace hometest

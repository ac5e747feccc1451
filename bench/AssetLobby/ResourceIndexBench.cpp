// Resource index on a temporary file: one recent-entry upsert (a committed transaction), the
// recent-list query at 100 entries, and listing 1,000 download copies.
#include "ResourceIndexRepository.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ResourceIndexBench";
    static char* argv[] = {name, nullptr};
    // The same single-application guard as the other benches; the static argc and argv outlive the
    // application object.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The members are destroyed in reverse order, so the repository closes before the temporary
// directory deletes its database file.
struct Index
{
    Index()
    {
        ensureApplication();
        // Each Index opens a fresh database under its own temporary directory, so the benchmarks
        // share no rows. A failed open aborts.
        repo = std::make_unique<ResourceIndexRepository>(dir.filePath(QStringLiteral("Index/resource-index.db")));
        if (!repo->ensureOpen())
            std::abort();
    }
    QTemporaryDir dir;
    std::unique_ptr<ResourceIndexRepository> repo;
};

// Builds a deterministic summary keyed by i; the locator doubles as the normalised key, and the
// fingerprint follows the size. For example, i = 7 gives /data/models/model-7.ply with sizeBytes
// 1007 and fingerprint "size=1007;mtime=1".
ResourceIndexRepository::LocalModelSummary summary(int i)
{
    ResourceIndexRepository::LocalModelSummary s;
    s.logicalLocator = QStringLiteral("/data/models/model-%1.ply").arg(i);
    s.normalizedLocatorKey = s.logicalLocator;
    s.displayName = QStringLiteral("model-%1.ply").arg(i);
    s.fileFormat = QStringLiteral("ply");
    s.sizeBytes = 1000 + i;
    s.fingerprint = QStringLiteral("size=%1;mtime=1").arg(1000 + i);
    return s;
}

void BM_UpsertLocalRecent(benchmark::State& state)
{
    Index index;
    // Seeds 100 recent entries outside the timed loop; their results are ignored.
    for (int i = 0; i < 100; ++i)
        (void)index.repo->upsertLocalRecent(summary(i), nullptr);
    int i = 0;
    for (auto _ : state) {
        ResourceIndexRepository::RecentUpsertResult result;
        // The keys cycle through 0..149. Keys 0..99 hit seeded rows. On the first pass, keys
        // 100..149 (for example i = 120) are new rows, and on later passes they are existing ones.
        if (!index.repo->upsertLocalRecent(summary(i++ % 150), &result))
            state.SkipWithError("upsert failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_UpsertLocalRecent)->Unit(benchmark::kMicrosecond);

void BM_QueryRecent100(benchmark::State& state)
{
    Index index;
    for (int i = 0; i < 100; ++i)
        (void)index.repo->upsertLocalRecent(summary(i), nullptr);
    for (auto _ : state) {
        const auto list = index.repo->queryRecentResources();
        // The list must hold exactly the 100 seeded entries.
        if (list.size() != 100)
            state.SkipWithError("wrong list size");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_QueryRecent100)->Unit(benchmark::kMicrosecond);

void BM_ListCopies1000(benchmark::State& state)
{
    Index index;
    for (int i = 0; i < 1000; ++i) {
        TarsilonDownloadStorage::Request store;
        store.operation = TarsilonDownloadStorage::StoreCopy;
        store.directoryPath = QStringLiteral("/downloads/site-%1").arg(i);
        // Each copy differs in directory and cloudResourceId (site-0 … site-999) and shares scope,
        // version, completion id and state.
        store.metadata = QJsonObject{{"accountScopeId", "scope"}, {"cloudResourceId", QStringLiteral("site-%1").arg(i)},
                                     {"cloudVersion", "v1"}, {"downloadCompletionId", "c1"}, {"state", "Published"}};
        store.recordHistory = true;
        // Seeding must fully succeed, otherwise every listing would fail its count check.
        if (!index.repo->runDownloadStorageOperation(store).ok)
            std::abort();
    }
    TarsilonDownloadStorage::Request list;
    list.operation = TarsilonDownloadStorage::ListCopies;
    for (auto _ : state) {
        const auto result = index.repo->runDownloadStorageOperation(list);
        // The listing must return all 1000 stored copies.
        if (result.records.size() != 1000)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ListCopies1000)->Unit(benchmark::kMicrosecond);

} // namespace

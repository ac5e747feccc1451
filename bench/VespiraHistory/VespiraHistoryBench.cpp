// loadDownloadHistory over 500 result folders of 20 files each, on a temporary root and database.
#include "CloudDownloadHistoryStore.h"
#include "ResourceIndexService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// 500 copies × 20 files gives 10,000 files on disk, reported as the files counter.
constexpr int kCopies = 500;
constexpr int kFilesPerCopy = 20;

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<ResourceIndexService> service;

    Fixture()
    {
        // The service is created before its index folder exists; the folder is made before start.
        service = std::make_unique<ResourceIndexService>(dir.filePath(QStringLiteral("index/resource-index.db")), nullptr);
        QDir().mkpath(dir.filePath(QStringLiteral("index")));
        QString error;
        // Any startup error ends the process with the message.
        if (!service->start(nullptr, &error))
            qFatal("index: %s", qPrintable(error));
        // Installs the service's storage port, so both invoke here and loadDownloadHistory in the
        // benchmark go through this database.
        TarsilonDownloadStorage::installPort(service->getDownloadStoragePort());
        const QString root = dir.filePath(QStringLiteral("TarsilonDownload"));
        for (int c = 0; c < kCopies; ++c) {
            // For example, c = 12 gives <root>/Org/model-12.
            const QString folder = QStringLiteral("%1/Org/model-%2").arg(root, QString::number(c));
            QDir().mkpath(folder);
            QJsonArray files;
            for (int f = 0; f < kFilesPerCopy; ++f) {
                const QString name = QStringLiteral("part-%1.bin").arg(f);
                QFile file(folder + QLatin1Char('/') + name);
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(64, 'x'));
                // The manifest lists each file by its relative name and the 64-byte size actually
                // written.
                files.append(QJsonObject{{"path", name}, {"size", 64}});
            }
            const QJsonObject manifest{{"serviceRegion", "europe"}, {"accountScopeId", "scope"},
                                       {"cloudResourceId", QStringLiteral("res-%1").arg(c)},
                                       {"cloudVersion", "md5=x|size=1"}, {"fid", "f"}, {"state", "Downloaded"},
                                       {"managedRootPath", root}, {"materializationState", "Ready"},
                                       {"relativeOpenablePath", "part-0.bin"}, {"files", files}};
            TarsilonDownloadStorage::Request r;
            r.operation = TarsilonDownloadStorage::StoreCopy;
            r.directoryPath = folder;
            r.metadata = manifest;
            r.recordHistory = true;
            // Every copy is stored with recordHistory set, so each is expected to appear in the
            // history.
            if (!TarsilonDownloadStorage::invoke(r).ok)
                qFatal("store failed");
        }
    }
    // Restores an empty port, so no later code reaches the destroyed service.
    ~Fixture() { TarsilonDownloadStorage::installPort(TarsilonDownloadStorage::Port()); }
};

void LoadDownloadHistory(benchmark::State& state)
{
    // The fixture is built once, outside the timing, and destroyed at process exit.
    static Fixture fixture;
    for (auto _ : state) {
        QString error;
        const QList<QJsonObject> history = CloudDownloadHistoryStore::loadDownloadHistory(&error);
        // Expects exactly one history entry per stored copy and no error text.
        if (history.size() != kCopies || !error.isEmpty())
            state.SkipWithError("history incomplete");
        benchmark::DoNotOptimize(history);
    }
    state.counters["copies"] = kCopies;
    state.counters["files"] = kCopies * kFilesPerCopy;
}
BENCHMARK(LoadDownloadHistory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before any benchmark touches Qt file or database code.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

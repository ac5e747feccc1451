// Extraction throughput and memory: a 1 GiB zip holding one PLY (MB/s, RssAnon growth) and a zip of
// 20 000 small files (files/s), plus the publication inventory of the extracted tree.
#include "ArchiveExtraction.h"
#include "MaterializationInventory.h"
#include "TestArchives.h"
#include "ProcStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace VespiraMaterialization;

namespace {


// One folder serves the whole run. Archives written into it by an earlier run of a benchmark are
// reused rather than written again, and QTemporaryDir removes the folder when it is destroyed.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarsilon-materialize-bench-XXXXXX"));
    return dir;
}

// Extracts `archive` once per iteration into a fresh staging folder; reports bytes, files, the peak
// RssAnon growth and the inventory time of the result.
void extractInto(benchmark::State& state, const QString& archive)
{
    // bytes, files and inventory time are summed over iterations, while the RssAnon growth is the
    // largest seen in any one iteration.
    qint64 bytes = 0, files = 0, inventoryMsec = 0, peakGrowthKiB = 0;
    double seconds = 0;
    for (auto _ : state) {
        const QString staging = workDir().filePath(QStringLiteral("staging"));
        // Emptying the previous iteration's output makes each extraction start from an empty
        // folder.
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        ResourceCenterVespira::MaterializationProgressTracker tracker(QStringLiteral("bench"), {});
        ResourceCenterVespira::Error error;
        const qint64 before = rssAnonKiB();
        std::atomic_bool done{false};
        std::atomic<qint64> peak{before};
        // The peak is the highest of samples taken 20 ms apart until done is set.
        std::thread sampler([&] {
            while (!done) {
                peak = std::max<qint64>(peak, rssAnonKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer timer;
        timer.start();
        const bool ok = extractArchive(archive, staging, tracker, &error);
        // Only extractArchive is inside seconds, so MB/s and files/s leave out the sampler join
        // and the inventory.
        seconds += timer.nsecsElapsed() / 1e9;
        done = true;
        sampler.join();
        // A failed extraction ends the benchmark before any counter is set.
        if (!ok) {
            state.SkipWithError(qPrintable(error.message));
            return;
        }
        peakGrowthKiB = std::max<qint64>(peakGrowthKiB, peak - before);
        bytes += tracker.progress().extractedBytes;
        files += qint64(tracker.progress().files);
        QElapsedTimer inventory;
        inventory.start();
        // The inventory is taken for each top-level entry of the staging folder. Its result and
        // errors are discarded and only its time is kept.
        for (const QString& name : folderEntries(staging, false)) {
            QJsonArray items;
            collectPublicationInventory(staging + QLatin1Char('/') + name, &items, &error);
        }
        inventoryMsec += inventory.elapsed();
    }
    // Example: two iterations of 1,073,741,824 bytes in 4 s give about 537 MB/s.
    state.counters["MB/s"] = bytes / 1e6 / seconds;
    state.counters["files/s"] = files / seconds;
    state.counters["inventoryMsec"] = double(inventoryMsec) / state.iterations();
    state.counters["rssAnonGrowthMiB"] = peakGrowthKiB / 1024.0;
}

void BM_ExtractOneLargePly(benchmark::State& state)
{
    const QString archive = workDir().filePath(QStringLiteral("large.zip"));
    if (!QFile::exists(archive)) {
        // 1 GiB of varied bytes, stored: the zip adds no compression work of its own.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        testarchives::Item ply{QStringLiteral("model/scene.ply")};
        ply.data = block.repeated(1024);
        if (!testarchives::write(archive, QStringLiteral("zip-store"), {ply})) {
            state.SkipWithError("cannot write the archive");
            return;
        }
    }
    extractInto(state, archive);
}
BENCHMARK(BM_ExtractOneLargePly)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ExtractManySmallFiles(benchmark::State& state)
{
    const QString archive = workDir().filePath(QStringLiteral("small.zip"));
    if (!QFile::exists(archive)) {
        QList<testarchives::Item> items;
        for (int i = 0; i < 20000; ++i)
            items << testarchives::file(QStringLiteral("tiles/%1/tile-%2.bin").arg(i / 500).arg(i), QByteArray(2048, char('a' + i % 26)));
        if (!testarchives::write(archive, QStringLiteral("zip"), items)) {
            state.SkipWithError("cannot write the archive");
            return;
        }
    }
    extractInto(state, archive);
}
BENCHMARK(BM_ExtractManySmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

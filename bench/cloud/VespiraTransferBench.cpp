// A 1 GiB download from the loopback TLS cloud server through the download manager (start to the end of
// the transfer), with the growth of RssAnon while it runs, and fileMd5Hex over a 1 GiB file.
// Targets: the transfer at 100 MB/s or more with RssAnon raised by at most 64 MiB (the body streams into
// the partial file); fileMd5Hex at 300 MB/s or more.
#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadManager.h"
#include "CloudDownloadRecords.h"
#include "LoopbackCloudServer.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "TestCertificateAuthority.h"
#include "VespiraRegions.h"
#include "ProcStatus.h"

#include <AppSettingsManager.h>
#include <ResourceIndexService.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;

namespace {

// 2^30 bytes, 1,073,741,824. Rates divide by decimal megabytes, so 1 GiB in 10 s is about 107
// MB/s.
constexpr qint64 kBytes = qint64(1) << 30;
constexpr double kMB = 1000.0 * 1000.0;

QTemporaryDir& home()
{
    // The XXXXXX placeholder is replaced with random characters, giving each run its own folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarsilon-transfer-bench-XXXXXX"));
    return dir;
}

QCoreApplication& app()
{
    // Points HOME, the XDG folders and the tarsilon roots at the temporary home, once, before the
    // application object is created.
    static const bool env = [] {
        const QByteArray h = home().path().toUtf8();
        qputenv("HOME", h);
        qputenv("XDG_DATA_HOME", h + "/data");
        qputenv("XDG_CONFIG_HOME", h + "/config");
        qputenv("XDG_CACHE_HOME", h + "/cache");
        qputenv("TARSILON_MACHINE_ROOT", h + "/machine");
        qputenv("TARSILON_TEST_ROOT", h);
        return true;
    }();
    (void)env;
    static int argc = 1;
    static char name[] = "VespiraTransferBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}


void BM_Transfer1GiB(benchmark::State& state)
{
    app();
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    const QString base = home().path();
    const QString served = base + QStringLiteral("/served.bin");
    {
        QFile f(served);
        f.open(QIODevice::WriteOnly);
        // Resizing extends the file to 1 GiB without writing a buffer.
        f.resize(kBytes);
    }
    LoopbackCloudServer server;
    QString error;
    if (!server.start(&error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    server.setAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    // No MD5: the transfer is measured; hashing has its own benchmark below.
    server.serveDownload(QStringLiteral("fid-1"), served, QStringLiteral("scene.bin"), QString());
    ResourceIndexService index(base + QStringLiteral("/index/resource-index.db"), nullptr);
    // The index folder is created after the service is constructed and before start.
    QDir().mkpath(base + QStringLiteral("/index"));
    if (!index.start(nullptr, &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    // Downloads record their copies through this index; the port is cleared after the loop.
    TarsilonDownloadStorage::installPort(index.getDownloadStoragePort());

    for (auto _ : state) {
        // A random run folder per iteration, so each download starts in an empty root.
        const QString root = base + QStringLiteral("/run-%1/TarsilonDownload").arg(QRandomGenerator::global()->generate());
        QDir().mkpath(root);
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(root);
        ResourceCenterVespiraSessionAdapter session;
        session.setServiceEndpoint(China, server.apiBaseUrl(), false);
        QSignalSpy login(&session, &AccountSessionPort::loginFinished);
        session.requestPasswordLogin(QStringLiteral("alice"), QStringLiteral("pw"), {});
        // Waits, with no timeout, for loginFinished; the login result itself is not checked.
        while (login.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

        Entry entry;
        entry.entryId = QStringLiteral("entry-1");
        entry.serviceRegion = China;
        entry.accountScopeId = session.sessionSnapshot().accountScopeId;
        entry.orgCode = QStringLiteral("ORG-1");
        entry.dataSetId = QStringLiteral("ds");
        entry.downloadFile.fid = QStringLiteral("fid-1");
        entry.downloadFile.name = QStringLiteral("scene.bin");
        entry.downloadFile.type = QStringLiteral("03");
        entry.downloadFile.fileType = QStringLiteral("01");
        entry.downloadFile.packageType = QStringLiteral("210");
        entry.downloadFile.packageStatus = QStringLiteral("06");
        // The declared size matches the served file.
        entry.downloadFile.size = kBytes;

        CloudDownloadManager manager(&session);
        // The baseline is taken before the download starts; the peak is sampled after each pass of
        // the event loop.
        const qint64 before = rssAnonKiB();
        qint64 peak = before;
        QElapsedTimer timer;
        timer.start();
        const QString id = manager.startDownload(entry);
        if (id.isEmpty()) {
            state.SkipWithError("the download was rejected");
            return;
        }
        // Polls while the task exists and is Resolving or Downloading; finalizing comes after and
        // is not timed.
        while (manager.task(id) && (manager.task(id)->status == Resolving || manager.task(id)->status == Downloading)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            peak = std::max(peak, rssAnonKiB());
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        // Manual time, so the finalize wait and the folder cleanup below stay out of the
        // measurement.
        state.SetIterationTime(seconds);
        const qint64 received = manager.task(id) ? manager.task(id)->bytesReceived : 0;
        // For example, 1,073,741,824 bytes in 8 s gives about 134 MB/s.
        const double rate = received / kMB / seconds;
        // RssAnon is in KiB, so dividing the growth by 1024 gives MiB.
        const double grownMiB = (peak - before) / 1024.0;
        state.counters["MB/s"] = rate;
        state.counters["RssAnonGrowthMiB"] = grownMiB;
        std::printf("1 GiB transfer over loopback TLS: %.0f MB/s (target >= 100), RssAnon +%.1f MiB (target <= 64), "
                    "%lld bytes\n",
                    rate, grownMiB, static_cast<long long>(received));
        // Waits for finalizing to end before the folder is removed beneath the task.
        while (manager.task(id) && isFinalizingStatus(manager.task(id)->status))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Removes the whole run-N folder, the parent of root.
        QDir(QFileInfo(root).absolutePath()).removeRecursively();
    }
    TarsilonDownloadStorage::installPort({});
    AppSettingsManager::instance()->clearVespiraDownloadRootDirectory();
}
// One iteration on manual time, since each run moves a full gibibyte.
BENCHMARK(BM_Transfer1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FileMd5_1GiB(benchmark::State& state)
{
    app();
    const QString path = home().path() + QStringLiteral("/hashed.bin");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // An 8 MiB block from a generator seeded with 7, so the file content is the same on every
        // run; 128 writes make 1 GiB.
        QByteArray block(8 << 20, Qt::Uninitialized);
        QRandomGenerator random(7);
        // fillRange counts 32-bit words, so the byte size is divided by 4.
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        for (qint64 written = 0; written < kBytes; written += block.size())
            f.write(block);
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Error error;
        const QByteArray digest = fileMd5Hex(path, &error);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(digest);
        // Uses the full 1 GiB, since the whole file is hashed.
        const double rate = kBytes / kMB / seconds;
        state.counters["MB/s"] = rate;
        std::printf("fileMd5Hex over 1 GiB: %.0f MB/s (target >= 300)\n", rate);
    }
    // Deletes the 1 GiB file once both iterations are done.
    QFile::remove(path);
}
// Two iterations, so a cold read and a possibly cached one are both printed.
BENCHMARK(BM_FileMd5_1GiB)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

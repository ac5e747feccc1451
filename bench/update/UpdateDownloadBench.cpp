// A 200 MB package fetched over loopback TLS with one cut at the half and a resume, then validated;
// and the MD5 of the same file alone. Prints MB/s and the growth of anonymous memory (RssAnon).
#include "src/DownloadService.h"
#include "src/PackageDigest.h"

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"
#include "ProcStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

constexpr qint64 kSize = 200LL * 1000 * 1000;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "UpdateDownloadBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}


struct Package
{
    QTemporaryDir dir;
    QString served;
    QString md5;
    Package()
    {
        served = dir.filePath(QStringLiteral("Tarsilon_9.0.0.run"));
        QFile file(served);
        file.open(QIODevice::WriteOnly);
        QRandomGenerator rng(11);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = kSize; left > 0; left -= block.size()) {
            rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        }
        file.close();
        md5 = QString::fromLatin1(fileMd5Hex(served));
    }
};

Package& package()
{
    static Package instance;
    return instance;
}

void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::usleep(200);
    }
}

void BM_DownloadWithOneCut(benchmark::State& state)
{
    app();
    TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackUpdateServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const QString url = server.addPackage(QStringLiteral("Tarsilon_9.0.0.run"), package().served);
    const QByteArray route = "/packages/Tarsilon_9.0.0.run";
    const QString target = package().dir.filePath(QStringLiteral("download/Tarsilon_9.0.0.run"));
    qint64 rssGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        server.tls().setFault(route, RouteFault{0, 0, false, kSize / 2});
        state.ResumeTiming();
        const qint64 rssBefore = rssAnonKiB();
        qint64 rssPeak = rssBefore;
        DownloadService service;
        bool finished = false, failed = false, verified = false, valid = false;
        QObject::connect(&service, &DownloadService::downloadFinished, [&](bool ok) { finished = ok; });
        QObject::connect(&service, &DownloadService::errorOccurred, [&](const UpgradeError& e) {
            if (e.getErrorCode() != UpgradeError::NetworkError)
                failed = true;
            else
                server.tls().clearFault(route), failed = true;
        });
        QObject::connect(&service, &DownloadService::downloadedSizeChanged,
                         [&](qint64 n) {
                             if (n % (16 << 20) == 0)
                                 rssPeak = std::max(rssPeak, rssAnonKiB());
                         });
        service.setChecksum(package().md5);
        service.startDownload(url, target, kSize);
        waitFor([&] { return finished || failed; });
        if (failed && !finished) { // the cut: resume from the saved state
            failed = false;
            waitFor([&] { return !service.isBusy(); });
            service.startDownload(url, target, kSize);
            waitFor([&] { return finished || failed; });
        }
        service.verifyChecksumAsync([&](bool ok) { verified = true; valid = ok; });
        waitFor([&] { return verified; });
        if (!finished || !valid) {
            state.SkipWithError("download or validation failed");
            return;
        }
        rssGrowth = std::max(rssGrowth, rssPeak - rssBefore);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["MB/s"] = benchmark::Counter(double(kSize) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["RssAnonGrowthMiB"] = double(rssGrowth) / 1024.0;
}
BENCHMARK(BM_DownloadWithOneCut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fileMd5Hex(package().served));
    state.counters["MB/s"] = benchmark::Counter(double(kSize) / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

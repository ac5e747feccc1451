/*
 * Tests DownloadService against the fixture's TLS server with a 3 MiB package, often by preparing
 * a partial file and a JSON state before the service starts. The helpers write that state and
 * partial file, collect the Range headers the server received, and start a download with the
 * package checksum and the held-transfer read time-out. The spies record the size, finished,
 * cancelled and error signals for the checks after the run ends. The cases cover resuming,
 * restarting when the state does not fit, a server that ignores the range, a complete file on
 * disk, refusals, cancellation, an oversized body and too little free space.
 */
#include "src/DownloadService.h"

#include "UpdateFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

class DownloadServiceTest : public UpdateFixture
{
protected:
    // Keeps the package at 3 MiB, so ranges here end at 3145727.
    qint64 packageSize() const override { return 3 * kMiB; }

    // Attach before startDownload, so that signals emitted on the way are all recorded.
    struct Spies
    {
        explicit Spies(DownloadService* s)
            : size(s, &DownloadService::downloadedSizeChanged)
            , finished(s, &DownloadService::downloadFinished)
            , cancelled(s, &DownloadService::downloadCancelled)
            , error(s, &DownloadService::errorOccurred)
        {
        }
        // A run ends with either a finished or an error signal, within 60 seconds.
        bool waitEnd() const { return waitUntil([this] { return finished.count() + error.count() > 0; }, 60000); }
        // Returns NoError when no error was emitted; otherwise the code carried by the first error
        // signal's first argument.
        UpgradeError::ErrorCode firstError() const
        {
            return error.isEmpty() ? UpgradeError::NoError : error.first().first().value<UpgradeError>().getErrorCode();
        }
        QSignalSpy size, finished, cancelled, error;
    };

    // Sizes are written as doubles because JSON numbers are doubles; the file path is always the
    // fixture's package path.
    void writeState(const QString& url, qint64 total, qint64 downloaded, const QString& checksum)
    {
        QDir().mkpath(downloadDir);
        QFile file(statePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"url", url}, {"filePath", packagePath()}, {"totalSize", double(total)},
                                             {"downloadedSize", double(downloaded)}, {"checksum", checksum}})
                       .toJson());
    }
    // The first `good` bytes of the served package, then `junk` bytes of garbage.
    void writePartial(qint64 good, qint64 junk)
    {
        QDir().mkpath(downloadDir);
        QFile in(servedPath);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(packagePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(good));
        out.write(QByteArray(int(junk), 'x'));
    }
    // A request without a Range header appears as an empty QByteArray, so a restart shows as a
    // list holding one empty entry.
    QList<QByteArray> rangesSent()
    {
        QList<QByteArray> ranges;
        for (const auto& r : server.tls().requestsTo(packageRoute()))
            ranges.append(r.header("Range"));
        return ranges;
    }
    // Applies the checksum and read time-out before startDownload, because the start uses them.
    void download(DownloadService& service, const QString& url)
    {
        service.setChecksum(QString::fromLatin1(servedMd5));
        service.setReadTimeoutForTesting(kHeldTransferReadSec);
        service.startDownload(url, packagePath(), packageSize());
    }
};

} // namespace

TEST_F(DownloadServiceTest, ResumesFromTheSavedCountAfterCuttingTheFile)
{
    // 1536 KiB is 1572864 bytes, which lies inside the 2 MiB of good bytes.
    const qint64 saved = 1536 * 1024;
    // The file holds 3 MiB, but only the saved count is trusted; the tail is cut and requested
    // again.
    writePartial(2 * kMiB, kMiB); // bytes after the saved count are fetched again
    writeState(packageUrl, packageSize(), saved, QString::fromLatin1(servedMd5));
    DownloadService service;
    Spies spies(&service);
    download(service, packageUrl);
    ASSERT_TRUE(spies.waitEnd());
    ASSERT_EQ(spies.finished.count(), 1);
    EXPECT_TRUE(spies.finished.first().first().toBool());
    // The request runs from the saved count 1572864 to 3 MiB - 1 = 3145727.
    EXPECT_EQ(rangesSent(), QList<QByteArray>{"bytes=1572864-3145727"});
    EXPECT_EQ(md5Of(packagePath()), servedMd5);
    // The first size report is the resumed count, not zero.
    EXPECT_EQ(spies.size.first().first().toLongLong(), saved);

    bool verified = false;
    service.verifyChecksumAsync([&](bool ok) { verified = ok; });
    ASSERT_TRUE(waitUntil([&] { return verified; }));
    // A successful checksum check removes the state file.
    EXPECT_FALSE(QFileInfo::exists(statePath())) << "a verified package needs no state";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(downloadDir).constData(), &st), 0);
    // The download folder is private to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DownloadServiceTest, AStateThatDoesNotFitRestartsFromByteZero)
{
    struct Case { const char* label; bool state; QString url; qint64 total; qint64 downloaded; };
    // Each state below fails a different match, against a partial file of 2 MiB made of 1 MiB good
    // bytes and 1 MiB junk.
    const Case cases[] = {
        {"partial file without state", false, QString(), 0, 0},
        {"state of another address", true, QStringLiteral("https://127.0.0.1:1/other.run"), 3 * kMiB, kMiB},
        {"state of another size", true, QString(), 4 * kMiB, kMiB},
        {"state claiming more than the file holds", true, QString(), 3 * kMiB, 2 * kMiB + 1},
        {"state claiming the whole file", true, QString(), 3 * kMiB, 3 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(downloadDir).removeRecursively();
        server.tls().clearRequests();
        writePartial(kMiB, kMiB);
        if (c.state)
            writeState(c.url.isEmpty() ? packageUrl : c.url, c.total, c.downloaded, QString::fromLatin1(servedMd5));
        DownloadService service;
        Spies spies(&service);
        download(service, packageUrl);
        ASSERT_TRUE(spies.waitEnd());
        EXPECT_EQ(spies.finished.count(), 1);
        // A single request with no Range header means the download restarted from byte zero.
        EXPECT_EQ(rangesSent(), QList<QByteArray>{QByteArray()});
        EXPECT_EQ(md5Of(packagePath()), servedMd5);
    }
}

TEST_F(DownloadServiceTest, AServerIgnoringTheRangeRestartsTheFile)
{
    // The true flag makes this route answer a ranged request with the whole file.
    const QString url = server.addPackage(QStringLiteral("whole.run"), servedPath, FileRoute{QString(), true, -1});
    writePartial(kMiB, 0);
    writeState(url, packageSize(), kMiB, QString::fromLatin1(servedMd5));
    DownloadService service;
    Spies spies(&service);
    download(service, url);
    ASSERT_TRUE(spies.waitEnd());
    EXPECT_EQ(spies.finished.count(), 1);
    // The service still asked for a range: 1048576 is the 1 MiB in the state.
    EXPECT_EQ(server.tls().requestsTo("/packages/whole.run").first().header("Range"), "bytes=1048576-3145727");
    // The full-body answer replaced the file instead of being appended, so the size is 3 MiB and
    // not 4.
    EXPECT_EQ(QFileInfo(packagePath()).size(), packageSize());
    EXPECT_EQ(md5Of(packagePath()), servedMd5);
}

TEST_F(DownloadServiceTest, ACompletePackageOnDiskFinishesWithoutARequest)
{
    QDir().mkpath(downloadDir);
    ASSERT_TRUE(QFile::copy(servedPath, packagePath()));
    DownloadService service;
    Spies spies(&service);
    download(service, packageUrl);
    ASSERT_TRUE(spies.waitEnd());
    EXPECT_TRUE(server.tls().requestsTo(packageRoute()).isEmpty());
    // A file that is already complete gives exactly one size report, at the full size.
    ASSERT_EQ(spies.size.count(), 1);
    EXPECT_EQ(spies.size.first().first().toLongLong(), packageSize());
    EXPECT_TRUE(spies.finished.first().first().toBool());
}

TEST_F(DownloadServiceTest, RefusalsAndFailuresAreReportedAndLeaveTheFileHonest)
{
    // This route answers with a 404 status.
    server.tls().setFault("/packages/missing.run", RouteFault{404, 0, false, -1});
    struct Case { const char* label; QString url; qint64 size; QString md5; UpgradeError::ErrorCode error; bool requested; };
    // Only the 404 case reaches the server; the others are refused before any request is sent.
    const Case cases[] = {
        {"size 0", packageUrl, 0, QString::fromLatin1(servedMd5), UpgradeError::FileOperationError, false},
        {"negative size", packageUrl, -5, QString::fromLatin1(servedMd5), UpgradeError::FileOperationError, false},
        {"empty checksum", packageUrl, 3 * kMiB, QString(), UpgradeError::FileValidationError, false},
        {"not https", QStringLiteral("http://127.0.0.1/x.run"), 3 * kMiB, QString::fromLatin1(servedMd5),
         UpgradeError::NetworkError, false},
        {"404", server.baseUrl() + QStringLiteral("/packages/missing.run"), 3 * kMiB, QString::fromLatin1(servedMd5),
         UpgradeError::NetworkError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(downloadDir).removeRecursively();
        server.tls().clearRequests();
        DownloadService service;
        Spies spies(&service);
        service.setChecksum(c.md5);
        service.startDownload(c.url, packagePath(), c.size);
        // No error is emitted during startDownload itself.
        EXPECT_TRUE(spies.error.isEmpty()) << "errors arrive through the event loop";
        ASSERT_TRUE(waitUntil([&] { return !spies.error.isEmpty(); }, 30000));
        EXPECT_EQ(spies.firstError(), c.error);
        EXPECT_TRUE(spies.finished.isEmpty());
        EXPECT_EQ(!server.tls().requests().isEmpty(), c.requested);
        if (c.requested) { // the error body is not taken for package bytes
            QFile state(statePath());
            ASSERT_TRUE(state.open(QIODevice::ReadOnly));
            // After the 404 the state records zero downloaded bytes.
            EXPECT_EQ(QJsonDocument::fromJson(state.readAll()).object().value("downloadedSize").toInt(), 0);
        }
    }
}

TEST_F(DownloadServiceTest, CancelStopsAStalledTransferAndDeletesBothFiles)
{
    // The transfer stalls at 2 MiB, so the service is still busy when cancel is called.
    const QString url = server.addPackage(QStringLiteral("stall.run"), servedPath,
                                          FileRoute{QString(), false, qint64(2 * kMiB)});
    DownloadService service;
    Spies spies(&service);
    download(service, url);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(statePath()); }, 60000)) << "state saved after 1 MiB";
    QElapsedTimer timer;
    timer.start();
    // The second cancel must not emit a second downloadCancelled or wait again.
    service.cancelDownload();
    service.cancelDownload();
    // Cancelling a held transfer returns within the service's own stop limit.
    EXPECT_LT(timer.elapsed(), DownloadService::kStopWaitMs);
    EXPECT_EQ(spies.cancelled.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    // Gives any late queued finished or error signal a chance to arrive before the checks.
    spin(50);
    EXPECT_TRUE(spies.finished.isEmpty());
    EXPECT_TRUE(spies.error.isEmpty());
    EXPECT_FALSE(service.isBusy());
}

TEST_F(DownloadServiceTest, ABodyLongerThanTheOfferStopsAtTheOfferedSize)
{
    // The server sends the whole 3 MiB package for an offer of 1 MiB: from byte 0, and as the answer to
    // a resume that ignores the range.
    const qint64 offered = kMiB;
    const QString whole = server.addPackage(QStringLiteral("whole.run"), servedPath, FileRoute{QString(), true, -1});
    struct Case { const char* label; QString url; qint64 resumeFrom; };
    // The second case resumes at 512 KiB on the route that answers ranges with the whole 3 MiB.
    const Case cases[] = {{"from byte 0", packageUrl, 0}, {"resume answered in full", whole, 512 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(downloadDir).removeRecursively();
        if (c.resumeFrom > 0) {
            writePartial(c.resumeFrom, 0);
            // The state's total is the 1 MiB offer, so the resume fits the state.
            writeState(c.url, offered, c.resumeFrom, QString::fromLatin1(servedMd5));
        }
        DownloadService service;
        Spies spies(&service);
        qint64 largestFile = 0;
        QTimer sampler;
        // Samples the file size every millisecond to catch a file that briefly grew past the
        // offer.
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            largestFile = std::max(largestFile, QFileInfo(packagePath()).size());
        });
        sampler.start(1);
        service.setChecksum(QString::fromLatin1(servedMd5));
        service.startDownload(c.url, packagePath(), offered);
        ASSERT_TRUE(spies.waitEnd());
        // Lets the sampler run after the end, to catch a write that arrives late.
        spin(100);
        sampler.stop();
        EXPECT_EQ(spies.firstError(), UpgradeError::FileSizeError);
        EXPECT_TRUE(spies.finished.isEmpty());
        // No size report may pass the 1 MiB offer.
        for (const auto& args : spies.size)
            EXPECT_LE(args.first().toLongLong(), offered);
        EXPECT_LE(largestFile, offered);
        EXPECT_FALSE(QFileInfo::exists(packagePath())) << "no partial file is left";
        EXPECT_FALSE(QFileInfo::exists(statePath()));
        EXPECT_FALSE(service.isBusy());
    }
}

TEST_F(DownloadServiceTest, TooLittleFreeSpaceForTheOfferFailsBeforeTheTransfer)
{
    QDir().mkpath(downloadDir);
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(downloadDir).constData(), &fs), 0);
    // A sparse file of this size fits the file system; its bytes do not.
    const qint64 offered = qint64(fs.f_bavail) * qint64(fs.f_frsize) + 1024 * kMiB;
    DownloadService service;
    Spies spies(&service);
    service.setChecksum(QString::fromLatin1(servedMd5));
    service.startDownload(packageUrl, packagePath(), offered);
    ASSERT_TRUE(spies.waitEnd());
    EXPECT_EQ(spies.firstError(), UpgradeError::FileOperationError);
    EXPECT_TRUE(spies.finished.isEmpty());
    // Waits so that a request sent after the error would still be logged.
    spin(100);
    EXPECT_TRUE(server.tls().requestsTo(packageRoute()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
}

// A download from start to Downloaded against the loopback cloud server: the road and its progress,
// pause and ranged resume, the server's faults, the download-information shapes, stop and its root
// guard, the rejected start, and the replacement of a damaged earlier copy.
#include "DownloadRoadFixture.h"

#include "CloudDownloadHistoryStore.h"
#include "CloudDownloadPaths.h"
#include "CloudDownloadRecords.h"
#include "VespiraDownloadFailurePolicy.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegions.h"

#include <TestSupport.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>

using namespace ResourceCenterVespira;
using namespace downloadroad;
using tarsilon::test::FileRoute;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::RouteFault;
using tarsilon::test::waitUntil;

namespace {

// Reads the whole navigation log as UTF-8. An absent or unreadable log gives an empty string, so a
// later contains() check fails instead of the test crashing.
QString navigationLog()
{
    QFile f(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every stored copy's folder and record.
QList<QJsonObject> storedCopies()
{
    // The tests only check whether this list is empty, to prove a failed download stored no copy.
    return CloudDownloadHistoryStore::listCopies();
}

} // namespace

// Walks the happy path end to end. It checks the progress order, the two server requests, the
// published folder, the manifest, the history record and the cleanup. A second start then finds
// the finished copy.
TEST_F(DownloadRoadTest, StartToDownloadedWithAReadyManifestAndAHistoryRecord)
{
    // An empty id means no task was created. The second start below and the start without storage
    // both rely on that.
    const QString id = manager->startDownload(entry);
    ASSERT_FALSE(id.isEmpty());
    // The bound is 120 s, twice the default, because the whole 50 MB archive has to arrive.
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    const auto task = taskOf(id);

    // The statuses in road order, and bytes and percentages that never go back.
    QList<int> statuses;
    // Starting at -1 lets the first report, even one with 0 bytes, pass the check that bytes never
    // go down.
    qint64 bytes = -1;
    for (const CloudDownloadProgress& p : progressOf(id)) {
        // Repeated statuses collapse into one entry, so many Downloading reports count once. For
        // example, Resolving, Downloading, Downloading, Verifying gives three entries. The
        // comparison below then needs exactly five.
        if (statuses.isEmpty() || statuses.last() != p.status)
            statuses << p.status;
        EXPECT_GE(p.bytesReceived, bytes) << "status " << p.status;
        bytes = p.bytesReceived;
        EXPECT_FALSE(p.error.isFailure());
    }
    EXPECT_EQ(statuses, (QList<int>{Resolving, Downloading, Verifying, Committing, Downloaded}));
    EXPECT_EQ(progressOf(id).last().progressPercent, 100);

    // Exactly one download-information call is allowed. It must carry the fid and the session's
    // bearer token.
    const QList<tarsilon::test::RecordedRequest> info = server().tls().requestsTo(LoopbackCloudServer::downloadInfoPath());
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.first().queryValue("fid"), "fid-1");
    EXPECT_EQ(info.first().header("Authorization"), "Bearer " + server().accessToken().toUtf8());
    // One file request and no more: a first attempt asks for no range. The signed URL alone
    // authorizes it, so no Authorization header is sent.
    ASSERT_EQ(fileRequests().size(), 1);
    EXPECT_TRUE(fileRequests().first().header("Range").isEmpty()) << "a first attempt asks for the whole file";
    EXPECT_TRUE(fileRequests().first().header("Authorization").isEmpty()) << "the signed URL carries no bearer token";

    // The expected folder is the download root, then Org/Site/Data, then the archive name without
    // ".zip". The openable PLY lies inside it, and its MD5 must match the one in the fixture.
    const QString result = downloadRoot + "/Org/Site/Data/scene";
    EXPECT_EQ(task->destinationDirectory, result);
    EXPECT_EQ(md5Of(task->openableFilePath), fixture().plyMd5);
    EXPECT_TRUE(task->openableFilePath.startsWith(result + "/"));
    const QJsonObject manifest = storedRecord(result);
    EXPECT_EQ(manifest.value("materializationState").toString(), "Ready");
    // The manifest's cloudVersion must equal makeCloudVersion over the fid, the archive MD5 and
    // the archive size.
    EXPECT_EQ(manifest.value("cloudVersion").toString(), makeCloudVersion("fid-1", fixture().archiveMd5, fixture().archiveSize));
    EXPECT_EQ(manifest.value("md5").toString(), QString::fromLatin1(fixture().archiveMd5));
    QString error;
    const QList<QJsonObject> history = CloudDownloadHistoryStore::loadDownloadHistory(&error);
    ASSERT_EQ(history.size(), 1) << error.toStdString();
    EXPECT_EQ(history.first().value("directoryPath").toString(), result);
    EXPECT_EQ(history.first().value("availability").toString(), "Available");
    // After commit, the staging folder and its "download" transaction record are gone. No download
    // is left active.
    EXPECT_FALSE(QFileInfo::exists(stagingOf(id))) << "staging is cleaned";
    EXPECT_TRUE(transactions("download").isEmpty()) << "the task record goes with the staging folder";
    EXPECT_TRUE(manager->activeDownloads().isEmpty());
    EXPECT_EQ(manager->entryDownloadStates({entry}).value(entry.entryId).state, 5);

    // Starting it again finds the copy: nothing is transferred.
    EXPECT_TRUE(manager->startDownload(entry).isEmpty());
    // The file request count is still 1, so the second start found the copy and moved no bytes.
    EXPECT_EQ(fileRequests().size(), 1);
}

// pausedAtHalf leaves archiveSize/2 bytes in the partial file. The resume must ask only for the
// rest: for a 1000-byte archive that is "bytes=500-".
TEST_F(DownloadRoadTest, PauseNearHalfThenResumeAsksForTheRestOnly)
{
    const QString id = pausedAtHalf();
    // Pausing twice is idempotent. The second call on an already paused task still returns true.
    EXPECT_TRUE(manager->pauseDownload(entry.entryId)) << "pausing a paused task answers true";
    EXPECT_EQ(manager->entryDownloadStates({entry}).value(entry.entryId).state, 3);
    ASSERT_TRUE(manager->resumeDownload(entry.entryId));
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    const auto requests = fileRequests();
    // Two requests in total: the first transfer, cut by the pause, and the ranged resume.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().header("Range"), "bytes=" + QByteArray::number(fixture().archiveSize / 2) + "-");
    EXPECT_EQ(md5Of(taskOf(id)->openableFilePath), fixture().plyMd5);
    // Once a task is Downloaded, pause returns false.
    EXPECT_FALSE(manager->pauseDownload(entry.entryId)) << "a Downloaded task does not pause";
}

// A server that does not honour the range after a pause at half: the transfer starts again from byte
// 0 (for a 206 from another offset, with a second request without a range) and the file is right.
class RangeFaultTest : public DownloadRoadTest
{
protected:
    // Pauses at half and clears the recorded requests, so requests.first() is the resumed one. It
    // then swaps in the faulty route, resumes and waits for any resting status.
    // requestsAfterResume is 1 when the full body, sent in place of the range, is taken from byte
    // 0. It is 2 when a wrong 206 is dropped and asked for again with no Range.
    void resumeAgainst(const FileRoute& route, int requestsAfterResume)
    {
        const QString id = pausedAtHalf();
        server().tls().clearRequests();
        server().setDownloadFileRoute(route);
        ASSERT_TRUE(manager->resumeDownload(entry.entryId));
        // Waiting for any resting status (-1) makes a failure show at once, with its message,
        // instead of a timeout.
        ASSERT_TRUE(waitForStatus(id, -1, 120000));
        ASSERT_EQ(taskOf(id)->status, Downloaded) << taskOf(id)->error.message.toStdString();
        const auto requests = fileRequests();
        ASSERT_EQ(requests.size(), requestsAfterResume);
        EXPECT_EQ(requests.first().header("Range"), "bytes=" + QByteArray::number(fixture().archiveSize / 2) + "-");
        // Only the restart request, made after the wrong 206, carries no Range header.
        if (requestsAfterResume > 1) {
            EXPECT_TRUE(requests.last().header("Range").isEmpty());
        }
        EXPECT_EQ(md5Of(taskOf(id)->openableFilePath), fixture().plyMd5);
    }
};

TEST_F(RangeFaultTest, ARangeIgnoredRestartsFromZero)
{
    FileRoute ignored;
    // The server answers the ranged request with the whole file. The download restarts from zero
    // inside that one response.
    ignored.ignoreRange = true;
    resumeAgainst(ignored, 1);
}

TEST_F(RangeFaultTest, A206AtAnotherOffsetRestartsFromZero)
{
    FileRoute shifted;
    // The server answers 206 starting at byte 1000 instead of at the half. The mismatch must be
    // logged as download.rangeMismatch.
    shifted.wrongRangeStart = 1000;
    resumeAgainst(shifted, 2);
    EXPECT_TRUE(navigationLog().contains("download.rangeMismatch"));
}

TEST_F(DownloadRoadTest, ACutConnectionFailsAndTheRetryCompletesWithARange)
{
    // The connection is cut after 8 MiB, 8388608 bytes. That same number must later appear as the
    // retry's range start.
    const qint64 cut = 8 * 1024 * 1024;
    RouteFault fault;
    fault.cutAfterBytes = cut;
    server().tls().setFault(server().downloadFilePath(), fault);
    const QString id = manager->startDownload(entry);
    ASSERT_TRUE(waitForStatus(id, Failed));
    const auto task = taskOf(id);
    EXPECT_EQ(task->error.code, "NETWORK_ERROR");
    EXPECT_EQ(task->error.stage, "download");
    EXPECT_TRUE(task->error.message.contains("qtNetworkError=")) << task->error.message.toStdString();
    // The partial file keeps exactly the bytes received before the cut, so the retry can continue
    // from there.
    EXPECT_EQ(QFileInfo(partialOf(id)).size(), cut) << "the partial file stays for the resume";
    // The version lock is released on failure.
    EXPECT_FALSE(task->versionLock) << "the version lock is released";

    // The fault is cleared first, otherwise the retry would be cut at the same byte again. The
    // retry must then ask for "bytes=8388608-".
    server().tls().clearFaults();
    ASSERT_TRUE(manager->retryTask(task, true));
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    EXPECT_EQ(fileRequests().last().header("Range"), "bytes=" + QByteArray::number(cut) + "-");
    EXPECT_EQ(md5Of(task->openableFilePath), fixture().plyMd5);
}

TEST_F(DownloadRoadTest, FailuresOfTheServerAndTheFile)
{
    // An empty code or message means that field is not compared exactly; an empty code is only
    // checked to be non-empty. stalls selects the short inactivity bound.
    struct Case
    {
        const char* label;
        std::function<void()> arrange;
        QString code;
        QString stage;
        int http;
        QString message; // empty: not compared
        bool stalls = false;
    };
    // The cases are: a checksum that disagrees with the served archive, so it fails at verify
    // after the full body arrives; a 404 on the file; a 503 on download information, which fails
    // at prepare before any transfer; and a body that stalls after 1 MiB, reported as
    // NETWORK_ERROR with HTTP 200.
    const Case cases[] = {
        {"wrong MD5 in the download information",
         [] { server().setDownloadInfo(QJsonObject{{"md5", "0123456789ABCDEF0123456789ABCDEF"}}); },
         "DOWNLOAD_CHECKSUM_MISMATCH", "verify", 0, "Downloaded file md5 does not match Vespira download-info."},
        {"404 on the file",
         [] {
             RouteFault f;
             f.status = 404;
             server().tls().setFault(server().downloadFilePath(), f);
         },
         "NETWORK_ERROR", "download", 404, "Vespira file download failed with HTTP 404."},
        {"503 on the download information",
         [] {
             RouteFault f;
             f.status = 503;
             server().tls().setFault(LoopbackCloudServer::downloadInfoPath(), f);
         },
         "", "prepare", 503, ""},
        {"a stalled body",
         [] {
             FileRoute stall;
             stall.stallAfterBytes = 1024 * 1024;
             server().setDownloadFileRoute(stall);
         },
         "NETWORK_ERROR", "download", 200, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same server setup, and its arrange() then applies its one
        // change.
        server().tls().clearFaults();
        server().setDownloadInfo(QJsonObject());
        server().setDownloadFileRoute(FileRoute{});
        c.arrange();
        // A short bound only where the body stalls: elsewhere a starved process would read as a stall too.
        manager->setTransferInactivityMsec(c.stalls ? 1500 : 30000);
        manager->startDownload(entry);
        // The return value of startDownload is ignored. The id is rebuilt from prepareRequest for
        // the same entry, and the test relies on makeTaskId giving the same id.
        const QString id = CloudDownloadManager::makeTaskId(manager->prepareRequest(entry, nullptr));
        ASSERT_TRUE(waitForStatus(id, Failed, 60000));
        const Error e = taskOf(id)->error;
        if (!c.code.isEmpty()) {
            EXPECT_EQ(e.code, c.code);
        }
        else
            EXPECT_FALSE(e.code.isEmpty());
        EXPECT_EQ(e.stage, c.stage);
        EXPECT_EQ(e.httpStatus, c.http);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(e.message, c.message);
        }
        // A failed case publishes no folder and stores no copy.
        EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/Org")) << "nothing is published";
        EXPECT_TRUE(storedCopies().isEmpty());
        // The checksum is checked only after the whole body arrives, so the kept partial file has
        // the full archive size.
        if (c.code == "DOWNLOAD_CHECKSUM_MISMATCH") {
            EXPECT_EQ(QFileInfo(partialOf(id)).size(), fixture().archiveSize) << "the partial file is kept";
        }
        if (c.http == 404) {
            EXPECT_EQ(failureMessage(e),
                      "The file is unavailable or access is not permitted. Refresh the list and try again.");
        }
        // Stalled replies are released, and the task and its staging are removed. The next case
        // reuses the same task id and must start fresh.
        server().tls().releaseStalls();
        manager->forgetTask(id);
        QDir(stagingOf(id)).removeRecursively();
    }
}

// 4096 bytes announced, the whole archive sent: the transfer stops at the announced size and no byte
// past it is ever on disk.
TEST_F(DownloadRoadTest, ABodyLongerThanAnnouncedStopsAtTheAnnouncedSize)
{
    // The information announces 4096 bytes, but the server streams the whole archive.
    constexpr qint64 announced = 4096;
    server().setDownloadInfo(QJsonObject{{"size", double(announced)}});
    // The listed size also says 4096, so the listed and announced sizes agree and only the body is
    // too long.
    const Entry small = entryFor(session.sessionSnapshot(), QString::fromLatin1(Fid), announced);
    const QString id = manager->startDownload(small);
    ASSERT_FALSE(id.isEmpty());
    qint64 largest = 0;
    // The partial file's size is sampled on every poll, and the largest is kept. This proves no
    // byte past 4096 was ever on disk, not only at the end.
    ASSERT_TRUE(waitUntil(
        [&] {
            largest = qMax(largest, QFileInfo(partialOf(id)).size());
            const auto t = manager->task(id);
            return t && t->status == Failed;
        },
        60000));
    // One more sample after Failed, in case the last write came after the final poll.
    largest = qMax(largest, QFileInfo(partialOf(id)).size());
    const Error e = taskOf(id)->error;
    EXPECT_EQ(e.code, "DOWNLOAD_SIZE_MISMATCH");
    EXPECT_EQ(e.stage, "verify");
    EXPECT_EQ(e.message, "Downloaded file size does not match Vespira download-info.");
    EXPECT_LE(largest, announced);
    EXPECT_EQ(QFileInfo(partialOf(id)).size(), announced);
    EXPECT_EQ(taskOf(id)->bytesReceived, announced);
    // The log line records both the announced size and the server's actual content length.
    EXPECT_TRUE(navigationLog().contains("download.sizeExceeded taskId=" + id + " announcedBytes=4096 contentLength="
                                         + QString::number(fixture().archiveSize)));
    EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/Org")) << "nothing is published";
}

// The listed size fits the folder, the size the download information announces does not: the task
// fails with the folder check's error before any byte is asked for.
TEST_F(DownloadRoadTest, ADownloadLargerThanTheFreeSpaceFailsBeforeTheTransfer)
{
    // Room is the margin plus 1 MiB. The listed 4096 plus the margin fits. The archive size plus
    // the margin does not, because the archive is much larger than 1 MiB.
    const qint64 available = DownloadRootMarginBytes + 1024 * 1024;
    QList<qint64> asked;
    // The stub records every requiredBytes it is asked about. It reports NotEnoughSpace only when
    // the request exceeds the room, and otherwise leaves the status at its default.
    manager->setDownloadFolderCheck([&](const QString& path, qint64 required) {
        asked << required;
        TarsilonVespiraDownloadFolderHealth::Result r;
        r.path = path;
        r.bytesAvailable = available;
        r.requiredBytes = required;
        if (required > available)
            r.status = TarsilonVespiraDownloadFolderHealth::NotEnoughSpace;
        return r;
    });
    const Entry listedSmall = entryFor(session.sessionSnapshot(), QString::fromLatin1(Fid), 4096);
    const QString id = manager->startDownload(listedSmall);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitForStatus(id, Failed, 60000));
    const Error e = taskOf(id)->error;
    EXPECT_EQ(e.code, "DOWNLOAD_FOLDER_INSUFFICIENT_SPACE");
    EXPECT_EQ(e.stage, "prepare");
    EXPECT_TRUE(e.message.contains(QStringLiteral("requiredBytes=%1").arg(fixture().archiveSize + DownloadRootMarginBytes)))
        << e.message.toStdString();
    // The folder is checked twice: first with the listed size plus the margin, then with the
    // announced size plus the margin once the download information arrives.
    EXPECT_EQ(asked, (QList<qint64>{4096 + DownloadRootMarginBytes, fixture().archiveSize + DownloadRootMarginBytes}));
    EXPECT_TRUE(fileRequests().isEmpty()) << "no byte was asked for";
    EXPECT_FALSE(QFileInfo::exists(partialOf(id)));
}

TEST_F(DownloadRoadTest, DownloadInformationShapes)
{
    FileRoute stall; // accepted answers reach the transfer and wait there
    stall.stallAfterBytes = 0;
    server().setDownloadFileRoute(stall);
    // The URL points at the server's own file path with the download signature, so only the field
    // a case changes can make the answer wrong.
    const QString url = server().origin() + QString::fromLatin1(server().downloadFilePath()) + "?Signature="
                        + LoopbackCloudServer::downloadSecret();
    struct Case
    {
        const char* label;
        QJsonObject data;
        qint64 listedSize;
        QString listedMd5;
        int status;          // Downloading when accepted
        QString code;        // of a failure
        qint64 bytesTotal;   // when accepted
        QString cloudVersion;
    };
    // Each case starts from this accepted answer. Its fid is the number 123, which must match the
    // entry's text fid "123".
    const QJsonObject base{{"fid", 123}, {"fileName", "scene.zip"}, {"downloadUrl", url}, {"md5", "AB"},
                           {"fileType", "01"}, {"size", 4096}};
    // A change set to Undefined removes the key; any other value overwrites it. The result is
    // wrapped in a SUCCESS envelope.
    const auto with = [&](std::initializer_list<std::pair<const char*, QJsonValue>> changes) {
        QJsonObject o = base;
        for (const auto& c : changes) {
            if (c.second.isUndefined())
                o.remove(c.first);
            else
                o.insert(c.first, c.second);
        }
        return QJsonObject{{"code", "SUCCESS"}, {"data", o}};
    };
    // The accepted cases show the rules. A missing size falls back to the listed size (2048). A
    // text size "4096" is parsed and wins over the listed 2048. cloudVersion falls back from md5
    // to the fid when neither the answer nor the entry has one. The refused cases are: no size
    // anywhere, a folder, an error envelope, a plain http or file URL, and a fid that differs from
    // the entry's.
    const Case cases[] = {
        {"fid as a number", with({}), 4096, "AB", Downloading, "", 4096, "md5=AB|size=4096"},
        {"size missing, listed size used", with({{"size", QJsonValue::Undefined}}), 2048, "AB", Downloading, "", 2048,
         "md5=AB|size=2048"},
        {"size as text", with({{"size", "4096"}}), 2048, "AB", Downloading, "", 4096, "md5=AB|size=4096"},
        {"size missing and none listed", with({{"size", QJsonValue::Undefined}}), 0, "AB", Failed,
         "DOWNLOAD_INFO_INCOMPLETE", 0, ""},
        {"isFolder Yes", with({{"isFolder", "Yes"}}), 4096, "AB", Failed, "DOWNLOAD_FILE_UNSUPPORTED", 0, ""},
        {"no md5 anywhere", with({{"md5", QJsonValue::Undefined}}), 4096, "", Downloading, "", 4096, "fid=123|size=4096"},
        {"an error envelope", QJsonObject{{"code", "FILE_NOT_FOUND"}, {"msg", "No such file."}}, 4096, "AB", Failed, "", 0, ""},
        {"an http download URL", with({{"downloadUrl", "http://127.0.0.1:9/x?Signature=s"}}), 4096, "AB", Failed,
         "DOWNLOAD_INFO_INVALID", 0, ""},
        {"a file URL", with({{"downloadUrl", "file:///etc/passwd"}}), 4096, "AB", Failed, "DOWNLOAD_INFO_INVALID", 0, ""},
        {"another fid", with({{"fid", "124"}}), 4096, "AB", Failed, "DOWNLOAD_INFO_INVALID", 0, ""},
    };
    // The folder check always passes, so only the answer's shape decides each case.
    manager->setDownloadFolderCheck([](const QString& path, qint64) {
        TarsilonVespiraDownloadFolderHealth::Result ok;
        ok.path = path;
        return ok;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server().tls().clearRequests();
        server().setDownloadInfo(c.data, true);
        const Entry e = entryFor(session.sessionSnapshot(), "123", c.listedSize, c.listedMd5);
        manager->startDownload(e);
        const QString id = CloudDownloadManager::makeTaskId(manager->prepareRequest(e, nullptr));
        // An accepted answer parks the task in Downloading, held by the stalled route. A refused
        // one ends in Failed.
        ASSERT_TRUE(waitUntil([&] {
            const auto t = manager->task(id);
            return t && (t->status == Failed || t->status == Downloading);
        }, 20000));
        const auto t = taskOf(id);
        EXPECT_EQ(t->status, c.status) << t->error.code.toStdString() << " " << t->error.message.toStdString();
        if (c.status == Downloading) {
            EXPECT_EQ(t->infoSizeBytes, c.bytesTotal);
            EXPECT_EQ(t->cloudVersion, c.cloudVersion);
            // Stopping the accepted task and waiting until it leaves the table lets the next case
            // start a new task with the same id.
            EXPECT_EQ(manager->stopDownload(e.entryId), true);
            ASSERT_TRUE(waitUntil([&] { return !manager->task(id); }, 30000)) << "stopped tasks leave the table";
        } else {
            if (!c.code.isEmpty()) {
                EXPECT_EQ(t->error.code, c.code);
            }
            else
                EXPECT_FALSE(t->error.code.startsWith("DOWNLOAD_INFO")) << t->error.code.toStdString();
            EXPECT_TRUE(fileRequests().isEmpty()) << "no file request for a refused answer";
            manager->forgetTask(id);
        }
        server().tls().releaseStalls();
    }
    // The "no md5 anywhere" case must leave this log entry.
    EXPECT_TRUE(navigationLog().contains("download.downloadInfoChecksumMissing"));
}

TEST_F(DownloadRoadTest, StopRemovesTheStagingAndAMovedRootTouchesNothing)
{
    QString discardId;
    const QString id = pausedAtHalf();
    // On success, the discard id is filled in. When there is no task to stop, it is cleared, as
    // checked below.
    ASSERT_TRUE(manager->stopDownload(entry.entryId, &discardId));
    EXPECT_FALSE(discardId.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !manager->task(id); }, 30000));
    EXPECT_EQ(progressOf(id).last().status, Canceled);
    EXPECT_FALSE(QFileInfo::exists(stagingOf(id)));
    EXPECT_TRUE(transactions("download").isEmpty());
    EXPECT_FALSE(manager->stopDownload(entry.entryId, &discardId)) << "no task any more";
    EXPECT_TRUE(discardId.isEmpty());

    // A root moved away under a paused task: the stop refuses and touches nothing.
    const QString id2 = pausedAtHalf();
    // The root is renamed while the task is paused. The stop then refuses: the task turns Failed
    // at the discard stage, and the half-size partial file stays untouched under the new path.
    const QString moved = base + "/Moved";
    ASSERT_TRUE(QDir().rename(downloadRoot, moved));
    EXPECT_FALSE(manager->stopDownload(entry.entryId));
    EXPECT_EQ(taskOf(id2)->status, Failed);
    EXPECT_EQ(taskOf(id2)->error.code, "DOWNLOAD_CLEANUP_BOUNDARY_INVALID");
    EXPECT_EQ(taskOf(id2)->error.stage, "discard");
    EXPECT_EQ(QFileInfo(moved + "/.staging/" + id2 + "/partial/scene.zip.partial").size(), fixture().archiveSize / 2);
    // The root is renamed back so the teardown finds it where it expects.
    ASSERT_TRUE(QDir().rename(moved, downloadRoot));
}

TEST_F(DownloadRoadTest, AStartWithoutStorageIsRejectedWithoutATask)
{
    // With no storage port installed, the start is refused before any task exists or any server
    // call is made. Only one unfilled Failed progress report is emitted.
    TarsilonDownloadStorage::installPort({});
    EXPECT_TRUE(manager->startDownload(entry).isEmpty());
    EXPECT_TRUE(manager->tasks().isEmpty());
    ASSERT_EQ(progress->size(), 1);
    const auto p = progress->first().first().value<CloudDownloadProgress>();
    EXPECT_FALSE(p.filled);
    EXPECT_EQ(p.status, Failed);
    EXPECT_EQ(p.error.code, "DOWNLOAD_STORAGE_FAILED");
    EXPECT_EQ(p.error.stage, "prepare");
    EXPECT_EQ(p.bytesTotal, fixture().archiveSize);
    EXPECT_TRUE(server().tls().requestsTo(LoopbackCloudServer::downloadInfoPath()).isEmpty());
}

TEST_F(DownloadRoadTest, RetryAndRepairDecisions)
{
    const QString id = pausedAtHalf();
    const auto task = taskOf(id);
    // A paused task cannot be repaired, and retrying a null task returns false.
    EXPECT_FALSE(manager->canRepairDownload(entry.entryId)) << "only a failed task is repaired";
    EXPECT_FALSE(manager->retryTask(nullptr, true));

    // A failed extraction that left a repair plan: declined, the task stays Failed; the pending flag goes.
    task->status = Failed;
    task->repairPlan = QJsonObject{{"archive", "/nowhere.zip"}, {"backupDirectory", "/backup"}};
    task->repairConfirmationPending = true;
    EXPECT_TRUE(manager->canRepairDownload(entry.entryId));
    // The pending confirmation is tied to the current attemptToken, so another attempt's token
    // reads as not pending.
    EXPECT_TRUE(manager->isRepairConfirmationPending(entry.entryId, task->attemptToken));
    EXPECT_FALSE(manager->isRepairConfirmationPending(entry.entryId, "another attempt"));
    // Declining the repair clears the pending flag but keeps the task Failed. The log records
    // accepted=0 and the backup folder.
    manager->applyRepairDecision(entry.entryId, task->attemptToken, false);
    EXPECT_FALSE(task->repairConfirmationPending);
    EXPECT_EQ(task->status, Failed);
    EXPECT_TRUE(navigationLog().contains("download.repairDecision taskId=" + id + " attempt=" + task->attemptToken
                                         + " accepted=0 backup=/backup"));

    // A retry with a new attempt continues the partial file.
    const QString attempt = task->attemptToken;
    // With the plan cleared, the retry gets a new attemptToken and resumes the half-size partial
    // file with a range.
    task->repairPlan = QJsonObject();
    ASSERT_TRUE(manager->retryTask(task, true));
    EXPECT_NE(task->attemptToken, attempt);
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    EXPECT_EQ(fileRequests().last().header("Range"), "bytes=" + QByteArray::number(fixture().archiveSize / 2) + "-");
}

class ReplacementRoadTest : public DownloadRoadTest
{
protected:
    // A damaged earlier copy of the served version: its record says Downloaded, its files are gone.
    QString damagedCopy(const QString& name = "scene")
    {
        const QString folder = downloadRoot + "/Earlier/" + name;
        QDir().mkpath(folder);
        // prepareRequest supplies the account scope and resource ids. The record then matches the
        // entry, so findExistingLocalCopies lists it even though its data is not materialized.
        const auto t = manager->prepareRequest(entry, nullptr);
        QJsonObject m{{"manifestVersion", 2},
                      {"state", "Downloaded"},
                      {"serviceRegion", "china"},
                      {"accountScopeId", t.accountScopeId},
                      {"cloudResourceId", t.cloudResourceId},
                      {"cloudVersion", makeCloudVersion("fid-1", fixture().archiveMd5, fixture().archiveSize)},
                      {"fid", "fid-1"},
                      {"fileName", "scene.zip"},
                      {"relativeDataPath", "scene.zip"},
                      {"sizeBytes", double(fixture().archiveSize)},
                      {"md5", QString::fromLatin1(fixture().archiveMd5)},
                      {"materializationState", "NotMaterialized"},
                      {"managedRootPath", downloadRoot},
                      {"downloadCompletionId", "earlier-completion"}};
        storeCopy(folder, m);
        return folder;
    }
};

TEST_F(ReplacementRoadTest, ADamagedEarlierCopyIsReplacedThroughTheJournal)
{
    const QString earlier = damagedCopy();
    EXPECT_EQ(manager->findExistingLocalCopies(entry), QStringList{earlier});
    // The trailing slash and the path that is not a copy are both allowed. The new files land in
    // the earlier folder, not under Org.
    const QString id = manager->startDownload(entry, {earlier + "/", base + "/not-a-copy"});
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitForStatus(id, -1, 120000));
    const auto task = taskOf(id);
    ASSERT_EQ(task->status, Downloaded) << task->error.code.toStdString() << " " << task->error.message.toStdString();
    EXPECT_TRUE(task->openableFilePath.startsWith(earlier + "/")) << task->openableFilePath.toStdString();
    EXPECT_EQ(md5Of(task->openableFilePath), fixture().plyMd5);
    EXPECT_EQ(storedRecord(earlier).value("materializationState").toString(), "Ready");
    // The earlier folder's record now carries this task's completion id and is Ready.
    EXPECT_EQ(storedRecord(earlier).value("downloadCompletionId").toString(), task->publishedCompletionId);
    EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/Org")) << "the new copy is not published beside the old one";
    // The old copy went through the journal and its backup is deleted in the background.
    EXPECT_TRUE(waitUntil([&] {
        // Waits until the .deleting folder under the root holds no subfolders, meaning the old
        // copy's backup has been removed.
        QDirIterator it(downloadRoot + "/.deleting", QDir::Dirs | QDir::NoDotAndDotDot);
        return !it.hasNext();
    }, 20000));
}

// A copy whose folder name ends in a space is replaced as itself; its trimmed neighbour, another copy
// of the same version, keeps its folder and record.
TEST_F(ReplacementRoadTest, ACopyWhoseNameEndsInASpaceIsReplacedNotItsNeighbour)
{
    const QString neighbour = damagedCopy();
    // Two copies of the same version: "scene" and "scene " with a trailing space. Only the spaced
    // one is passed for replacement, so its path must not be trimmed.
    const QString spaced = damagedCopy("scene ");
    QStringList copies = manager->findExistingLocalCopies(entry);
    copies.sort();
    EXPECT_EQ(copies, QStringList({neighbour, spaced}));
    const QString id = manager->startDownload(entry, {spaced});
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitForStatus(id, -1, 120000));
    const auto task = taskOf(id);
    ASSERT_EQ(task->status, Downloaded) << task->error.code.toStdString() << " " << task->error.message.toStdString();
    EXPECT_EQ(task->replacementDirectory, spaced);
    EXPECT_TRUE(task->openableFilePath.startsWith(spaced + "/")) << task->openableFilePath.toStdString();
    EXPECT_EQ(md5Of(task->openableFilePath), fixture().plyMd5);
    EXPECT_EQ(storedRecord(spaced).value("downloadCompletionId").toString(), task->publishedCompletionId);
    EXPECT_TRUE(QFileInfo(neighbour).isDir());
    EXPECT_EQ(storedRecord(neighbour).value("downloadCompletionId").toString(), "earlier-completion");
    EXPECT_EQ(storedRecord(neighbour).value("materializationState").toString(), "NotMaterialized");
    EXPECT_TRUE(waitUntil([&] {
        QDirIterator it(downloadRoot + "/.deleting", QDir::Dirs | QDir::NoDotAndDotDot);
        return !it.hasNext();
    }, 20000));
    // After the background deletion, the neighbour still exists, so only the replaced folder went
    // through the journal.
    EXPECT_TRUE(QFileInfo(neighbour).isDir()) << "the journal removed the replaced copy only";
}

TEST_F(ReplacementRoadTest, AnEarlierCopyInUseStopsTheReplacementBeforeAnythingMoves)
{
    const QString earlier = damagedCopy();
    QObject receiver;
    // Reports "in use" only when the first payload item is the earlier folder. A route of 0 or
    // more means it was registered. It is removed once the task is at rest.
    const int route = ZornaEventManager::registerSyncEvent(
        ZornaEventType::IsResourcePathInUse,
        [earlier](const QVariant& payload) { return QVariant(payload.toList().value(0).toString() == earlier); }, &receiver);
    ASSERT_GE(route, 0);
    const QString id = manager->startDownload(entry, {earlier});
    ASSERT_TRUE(waitForStatus(id, -1, 120000));
    ZornaEventManager::removeEvent(route);
    const auto task = taskOf(id);
    EXPECT_EQ(task->status, Failed);
    EXPECT_EQ(task->error.code, "DOWNLOAD_REPLACEMENT_FAILED");
    EXPECT_EQ(task->error.message, "The original download is currently open or being opened. Close it before retrying.");
    EXPECT_TRUE(QFileInfo(earlier).isDir()) << "the earlier copy stays where it is";
    EXPECT_EQ(storedRecord(earlier).value("downloadCompletionId").toString(), "earlier-completion");
    // The in-use check stops the replacement before anything moves, so the journal stays empty.
    EXPECT_TRUE(J::entries().isEmpty());
}

class DiscardRoadTest : public DownloadRoadTest
{
protected:
    // A download whose file is no archive: published, then Failed at extraction with its folder kept.
    QString failedAfterPublication()
    {
        // 64 KiB of filler is served with its own correct MD5. It passes the transfer and verify
        // steps, is published, and fails only at extraction.
        const QString path = base + "/not-an-archive.zip";
        writeFile(path, QByteArray(64 * 1024, 'n'));
        server().serveDownload("fid-1", path, "scene.zip", QString::fromLatin1(md5Of(path)));
        const QString id = manager->startDownload(entry);
        EXPECT_TRUE(waitForStatus(id, -1));
        const auto t = taskOf(id);
        EXPECT_EQ(t->status, Failed);
        EXPECT_EQ(errorStage(t->error), "extract") << t->error.code.toStdString();
        EXPECT_EQ(t->publishedDirectoryPath, downloadRoot + "/Org/Site/Data/scene");
        EXPECT_TRUE(QFileInfo(t->publishedDirectoryPath).isDir());
        return id;
    }
};

TEST_F(DiscardRoadTest, StoppingAFailedTaskDiscardsItsPublishedCopyThroughTheJournal)
{
    const QString id = failedAfterPublication();
    const QString published = taskOf(id)->publishedDirectoryPath;
    // Stopping a task that failed after publication removes its published folder and staging. The
    // removal is kept as one deleted journal entry, whose deleting folder is already gone.
    ASSERT_TRUE(manager->stopDownload(entry.entryId));
    EXPECT_TRUE(waitUntil([&] { return !manager->task(id); }, 30000))
        << taskOf(id)->error.code.toStdString() << " " << taskOf(id)->error.message.toStdString();
    EXPECT_EQ(progressOf(id).last().status, Canceled);
    EXPECT_FALSE(QFileInfo::exists(published));
    EXPECT_FALSE(QFileInfo::exists(stagingOf(id)));
    const QList<J::Entry> deleted = J::deletedEntries();
    ASSERT_EQ(deleted.size(), 1) << "the removal is journaled until the resource index acknowledges it";
    EXPECT_EQ(deleted.first().sourceDirPath, published);
    EXPECT_FALSE(QFileInfo::exists(deleted.first().deletingDirPath));
}

TEST_F(DiscardRoadTest, APublishedCopyInUseIsNotDiscarded)
{
    const QString id = failedAfterPublication();
    const QString published = taskOf(id)->publishedDirectoryPath;
    QObject receiver;
    // Every path reads as in use, so the stop refuses to discard. The task fails at the discard
    // stage with a message naming the folder, and nothing is journaled.
    const int route = ZornaEventManager::registerSyncEvent(
        ZornaEventType::IsResourcePathInUse, [](const QVariant&) { return QVariant(true); }, &receiver);
    EXPECT_FALSE(manager->stopDownload(entry.entryId));
    ZornaEventManager::removeEvent(route);
    EXPECT_EQ(taskOf(id)->status, Failed);
    EXPECT_EQ(taskOf(id)->error.stage, "discard");
    EXPECT_EQ(taskOf(id)->error.message, "The incomplete download cannot be safely discarded: " + published);
    EXPECT_TRUE(QFileInfo(published).isDir());
    EXPECT_TRUE(J::entries().isEmpty());
}

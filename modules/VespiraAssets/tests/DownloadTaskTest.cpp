// The download task: request checks and task ids, the task and version locks against a second
// process, status changes with their stored record and progress, restore from the record, lookup,
// staging cleanup and the navigation-log lines.
#include "CloudDownloadManager.h"
#include "CloudDownloadPaths.h"
#include "JournalFixture.h"
#include "TestArchives.h"
#include "TestSupport.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraRegions.h"

#include <DirAtlas.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QLockFile>
#include <QSignalSpy>
#include <QTimer>

#include <thread>

#include <iostream>
#include <mutex>

using namespace ResourceCenterVespira;
using Task = CloudDownloadManager::Task;
using TaskRef = CloudDownloadManager::TaskRef;

namespace {

// Reports whatever `snapshot` the test fills in. Its login and sign-out calls do nothing.
class FakeSession : public AccountSessionPort
{
public:
    SessionSnapshot snapshot;
    SessionSnapshot sessionSnapshot() const override { return snapshot; }
    // Gives back the id unchanged, so operation ids in these tests equal the ids they were made
    // from.
    QString operationIdFor(const QString& id) override { return id; }
    QString requestPasswordLogin(const QString&, const QString&, const QString&) override { return {}; }
    void cancelLogin(const QString&) override {}
    void signOut() override {}
};

// A file the request checks accept: the cases below show that a package status of "05" or a file
// type of "02" makes it unsupported.
DataFile downloadableFile()
{
    DataFile f;
    f.dataSetId = "ds";
    f.packageId = "pkg";
    f.fid = "fid-1";
    f.name = "scene.ply";
    f.type = "03";
    f.fileType = "01";
    f.packageType = "210";
    f.packageStatus = "06";
    f.md5 = "abc";
    f.size = 5000;
    return f;
}

// Its account scope and region match the session set up in DownloadTaskTest::SetUp.
Entry browserEntry()
{
    Entry e;
    e.entryId = "entry-1";
    e.serviceRegion = Europe;
    e.accountScopeId = "scope-1";
    e.orgCode = "org";
    e.orgName = "Org";
    e.siteId = "site";
    e.siteName = "Site";
    e.dataSetId = "ds";
    e.dataSetName = "Data";
    e.downloadFile = downloadableFile();
    return e;
}

// Critical and warning lines of the application log, collected while a Capture lives.
struct LogCapture
{
    // A function-local static that the capture-less message handler can still reach.
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    LogCapture()
    {
        lines().clear();
        // The handler appends the text of every message, whatever its type. Clearing first drops
        // lines left by an earlier capture.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines() << m; });
    }
    // Puts back the handler that was active before this capture.
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

QString navigationLog()
{
    QFile f(VespiraNavigationLog::filePath("vespira-navigation.log"));
    // An empty string when the log file is missing or cannot be opened.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Helper process: holds a lock file until its input closes.
TEST(TaskLockHelper, DISABLED_Main)
{
    // Skipped in normal runs; lockholder::start launches this test binary with this test selected.
    lockholder::holdUntilInputCloses();
}

class DownloadTaskTest : public JournalTest
{
protected:
    void SetUp() override
    {
        JournalTest::SetUp();
        // The download root sits under the journal fixture's `base` folder.
        downloadRoot = base + "/" + DirAtlas::getVespiraDownloadRootFolderName();
        QDir().mkpath(downloadRoot);
        session.snapshot.accountScopeId = "scope-1";
        session.snapshot.serviceRegion = Europe;
        manager = std::make_unique<CloudDownloadManager>(&session);
        // The manager reads time from `now`, so throttle and speed tests move time forward by
        // hand.
        manager->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // Tasks a test left finalizing would hold the destructor for its whole drain bound.
        for (const TaskRef& t : manager->tasks())
            manager->forgetTask(t->taskId);
        // Resetting the manager after its tasks are forgotten leaves it nothing to drain.
        manager.reset();
        JournalTest::TearDown();
    }

    // A task as the start of a download makes it: ids, folders and lock paths filled.
    TaskRef makeTask()
    {
        Error error;
        // The same path the app takes: prepareRequest fills the request from browserEntry() and
        // the session.
        const CloudDownloadManager::DownloadRequest request = manager->prepareRequest(browserEntry(), &error);
        EXPECT_FALSE(error.isFailure()) << error.message.toStdString();
        TaskRef t = TaskRef::create();
        // Only the DownloadRequest base part of the task is assigned; the other task fields are
        // set below.
        static_cast<CloudDownloadManager::DownloadRequest&>(*t) = request;
        t->rootDirectory = downloadRoot;
        t->rootCanonicalPath = QFileInfo(downloadRoot).canonicalFilePath();
        // The id depends on the request alone, so every task from makeTask in one test gets the
        // same id.
        t->taskId = CloudDownloadManager::makeTaskId(request);
        t->attemptToken = "attempt-1";
        t->infoFid = t->file.fid;
        t->infoFileName = t->file.name;
        t->infoSizeBytes = t->file.size;
        t->infoMd5 = t->file.md5;
        t->cloudVersion = makeCloudVersion(t->file.fid, t->file.md5, t->file.size);
        t->accountKey = hashedName("account", t->accountScopeId);
        t->resourceKey = hashedName("resource", t->cloudResourceId);
        t->versionKey = hashedName("version", t->cloudVersion);
        // Staging lives in `<root>/.staging/<taskId>`. The restore and cleanup tests depend on
        // this layout.
        t->stagingDirectory = downloadRoot + "/.staging/" + t->taskId;
        t->partialDirectory = t->stagingDirectory + "/partial";
        t->partialFilePath = t->partialDirectory + "/scene.ply.partial";
        t->completeDirectory = t->stagingDirectory + "/complete";
        // The version lock name joins the hashed account, resource and version keys, so two tasks
        // for the same version share one lock.
        t->versionLockPath = downloadRoot + QString("/.locks/%1-%2-%3.lock").arg(t->accountKey, t->resourceKey, t->versionKey);
        t->attemptStartedAtUtc = QDateTime::fromMSecsSinceEpoch(1767323045678, Qt::UTC);
        // Registering the task lets tasks(), findTask() and forgetTask() see it.
        manager->insertTask(t);
        return t;
    }
    static bool holdLock(QProcess& helper, const QString& path)
    {
        // The helper runs this same test binary with the disabled helper test selected, and holds
        // `path` until its input closes.
        return lockholder::start(helper, path, "TaskLockHelper.DISABLED_Main");
    }
    QJsonObject storedTaskRecord()
    {
        const QList<QJsonObject> records = transactions("download");
        // QList::value(0) gives an empty object when nothing is stored.
        return records.value(0);
    }

    FakeSession session;
    std::unique_ptr<CloudDownloadManager> manager;
    QString downloadRoot;
    qint64 now = 1767323045000;
};

TEST_F(DownloadTaskTest, RequestChecksAndTaskIds)
{
    Error error;
    CloudDownloadManager::DownloadRequest request = manager->prepareRequest(browserEntry(), &error);
    EXPECT_FALSE(error.isFailure());
    EXPECT_EQ(request.dataFormatName, "PLY");
    // The resource id is built from the format version plus the region, org, dataset and fid of
    // the entry.
    EXPECT_EQ(request.cloudResourceId, "vespira-v2|region=europe|org=org|dataset=ds|fid=fid-1");
    EXPECT_EQ(request.rootDirectory, resolveDownloadRoot());

    struct Case
    {
        const char* name;
        std::function<void(CloudDownloadManager::DownloadRequest&)> change;
        bool withSession;
        const char* code;
    };
    // Each case changes one field of a valid request and names the error code it expects; an empty
    // code means the request passes.
    const Case cases[] = {
        {"valid", [](auto&) {}, true, ""},
        {"no session comes first", [](auto& r) { r.accountScopeId = " "; }, false, "AUTH_REQUIRED"},
        {"blank scope", [](auto& r) { r.accountScopeId = " "; }, true, "DOWNLOAD_REQUEST_INVALID"},
        {"blank entry", [](auto& r) { r.entryId.clear(); }, true, "DOWNLOAD_REQUEST_INVALID"},
        {"blank resource", [](auto& r) { r.cloudResourceId.clear(); }, true, "DOWNLOAD_REQUEST_INVALID"},
        {"unfinished package", [](auto& r) { r.file.packageStatus = "05"; }, true, "DOWNLOAD_FILE_UNSUPPORTED"},
        {"not the result file", [](auto& r) { r.file.fileType = "02"; }, true, "DOWNLOAD_FILE_UNSUPPORTED"},
    };
    for (const Case& c : cases) {
        CloudDownloadManager::DownloadRequest r = request;
        c.change(r);
        CloudDownloadManager other(c.withSession ? &session : nullptr);
        Error e;
        // validateRequest returns true exactly when no code is expected, and in that case leaves
        // `e.code` empty.
        EXPECT_EQ(other.validateRequest(r, &e), QString(c.code).isEmpty()) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
    }

    // Task ids: same entry, file and account give the same id; another organisation another.
    const QString id = CloudDownloadManager::makeTaskId(request);
    EXPECT_TRUE(id.startsWith("vespira-download-"));
    // A fixed prefix followed by 32 characters. For example, "vespira-download-" is 17 characters,
    // so the id is 49.
    EXPECT_EQ(id.size(), QString("vespira-download-").size() + 32);
    // Preparing the same entry again gives the same id, so the id is stable across calls.
    EXPECT_EQ(CloudDownloadManager::makeTaskId(manager->prepareRequest(browserEntry(), &error)), id);
    CloudDownloadManager::DownloadRequest otherOrg = request;
    otherOrg.orgCode = "org-2";
    EXPECT_NE(CloudDownloadManager::makeTaskId(otherOrg), id);

    // A replacement takes the managed root recorded for the folder it replaces.
    const QString replaced = base + "/elsewhere/Org/result";
    // The record for the folder being replaced carries `managedRootPath` = base/elsewhere.
    storeCopy(replaced, manifest("res-1", base + "/elsewhere"));
    Entry withReplacement = browserEntry();
    withReplacement.localCopyPath = replaced;
    // prepareRequest takes its root from that record instead of resolveDownloadRoot().
    EXPECT_EQ(manager->prepareRequest(withReplacement, &error).rootDirectory, base + "/elsewhere");
}

TEST_F(DownloadTaskTest, LocksHeldByASecondProcess)
{
    TaskRef t = makeTask();
    QProcess helper;
    // The task lock is `<root>/.locks/task-<taskId>.lock`. A second process holds it here.
    ASSERT_TRUE(holdLock(helper, downloadRoot + "/.locks/task-" + t->taskId + ".lock"));
    Error error;
    EXPECT_FALSE(manager->acquireTaskLock(t, &error));
    EXPECT_EQ(error.code, "DOWNLOAD_LOCK_FAILED");
    // The failure message names the holder's pid, followed by a space so that one pid cannot match
    // the start of another.
    EXPECT_TRUE(error.message.contains(QString("pid=%1 ").arg(helper.processId()))) << error.message.toStdString();
    EXPECT_EQ(t->taskLock, nullptr);
    // Closing the helper's input makes it let go of the lock and exit.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_TRUE(manager->acquireTaskLock(t, &error));
    // Acquiring the task lock again in the process that already holds it still succeeds.
    EXPECT_TRUE(manager->acquireTaskLock(t, &error)) << "twice in one process";

    QProcess versionHolder;
    ASSERT_TRUE(holdLock(versionHolder, t->versionLockPath));
    QElapsedTimer timer;
    timer.start();
    // Waits the full 300 ms before giving up. The 290 ms floor allows for timer granularity.
    EXPECT_FALSE(manager->acquireVersionLock(t, &error, 300));
    EXPECT_GE(timer.elapsed(), 290);
    EXPECT_TRUE(error.message.startsWith("QLockFile error=")) << error.message.toStdString();
    versionHolder.closeWriteChannel();
    ASSERT_TRUE(versionHolder.waitForFinished(60000));
    // Once the holder has exited, the default wait is enough to get the lock.
    EXPECT_TRUE(manager->acquireVersionLock(t, &error, CloudDownloadManager::VersionLockWaitMsec));

    // Moving to Paused releases the task lock without an explicit release call.
    manager->updateTaskStatus(t, Paused, Error());
    EXPECT_EQ(t->taskLock, nullptr) << "a task at rest lets its lock go";
    manager->releaseVersionLock(t);
    // Releasing the last lock also removes the `.locks` folder, now empty.
    EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/.locks")) << "the last lock takes the empty folder with it";

    TaskRef blank = makeTask();
    // A path of only whitespace counts as empty and is refused before any wait, even with a wait
    // of 0.
    blank->versionLockPath = " ";
    EXPECT_FALSE(manager->acquireVersionLock(blank, &error, 0));
    EXPECT_EQ(error.message, "Vespira download lock path is empty.");
}

TEST_F(DownloadTaskTest, StatusChangesDeriveStagesAndRecordTheTask)
{
    struct Case
    {
        int from;
        int to;
        Error error;
        Error cleanup;
        int status;
        const char* stage;
    };
    const Error failure{"SOME_FAILURE", "broken", 0, ""};
    const Error network{"NETWORK_ERROR", "offline", 0, ""};
    const Error cleanup{"DOWNLOAD_CLEANUP_FAILED", "left over", 0, ""};
    // The error stage follows the status the task leaves: Verifying gives verify, Committing or
    // Discarding gives save, Resolving gives prepare, and Downloading gives download. From Idle, a
    // network error gives download, and an error that already names a stage keeps it.
    const Case cases[] = {
        {Verifying, Failed, failure, {}, Failed, "verify"},
        {Committing, Failed, failure, {}, Failed, "save"},
        {Discarding, Failed, failure, {}, Failed, "save"},
        {Resolving, Failed, failure, {}, Failed, "prepare"},
        {Downloading, Failed, failure, {}, Failed, "download"},
        {Idle, Failed, network, {}, Failed, "download"},
        {Idle, Failed, Error{"X", "y", 0, "extract"}, {}, Failed, "extract"},
        {Committing, Downloaded, {}, cleanup, Failed, "save"},
        {Committing, Canceled, {}, cleanup, Failed, "save"},
        {Resolving, Downloading, {}, {}, Downloading, ""},
    };
    for (const Case& c : cases) {
        TaskRef t = makeTask();
        // Setting the status by hand skips the transition, so only the single update under test
        // runs.
        t->status = c.from;
        t->cleanupError = c.cleanup;
        manager->updateTaskStatus(t, c.to, c.error);
        EXPECT_EQ(t->status, c.status) << c.from << "->" << c.to;
        EXPECT_EQ(t->error.stage, c.stage) << c.from << "->" << c.to;
    }

    // Two Committing updates keep the extraction progress; any other change clears it.
    TaskRef t = makeTask();
    t->status = Committing;
    // Phase 3 stands for extraction progress under way while committing.
    t->materialization.phase = 3;
    manager->updateTaskStatus(t, Committing, Error());
    EXPECT_EQ(t->materialization.phase, 3);
    manager->updateTaskStatus(t, Verifying, Error());
    EXPECT_EQ(t->materialization.phase, 0);

    // The stored record: written only while the task lock is held.
    Error error;
    // Every update so far ran without the task lock, so nothing has been stored yet.
    EXPECT_TRUE(transactions("download").isEmpty()) << "no lock, no record";
    ASSERT_TRUE(manager->acquireTaskLock(t, &error));
    manager->updateTaskStatus(t, Downloading, Error());
    const QJsonObject record = storedTaskRecord();
    QStringList keys = record.keys();
    const QStringList expected{
        "accountScopeId", "attemptStartedAtUtc", "attemptToken", "bytesReceived", "bytesTotal", "cloudResourceId",
        "cloudVersion", "dataFileType", "dataFormatName", "dataPackageId", "dataSetId", "dataSetName", "discardJournalId",
        "discardRequested", "entryId", "errorCode", "errorHttpStatus", "errorMessage", "errorStage", "expectedCloudVersion",
        "fid", "fileMd5", "fileName", "fileSizeBytes", "fileStatus", "fileType", "infoFileName", "infoFileType", "infoMd5",
        "infoSizeBytes", "manifestVersion", "orgCode", "orgName", "packageSizeBytes", "packageStatus", "packageType",
        "pendingStagingCompletionId", "publishedCompletionId", "publishedDataPath", "publishedDirectoryPath",
        "registeredStagingCompletionId", "replacementDirectory", "replacementDirectoryPaths", "resultTypeId",
        "rootCanonicalPath", "rootDirectory", "serviceRegion", "siteId", "siteName", "state", "taskFilePath", "taskId",
        "transactionId"};
    // QJsonObject keeps its keys sorted, so the list is compared in alphabetical order.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(record.value("state").toString(), "Downloading");
    EXPECT_EQ(record.value("serviceRegion").toString(), "europe");
    EXPECT_EQ(record.value("manifestVersion").toInt(), 2);
    // The attempt start time is stored as UTC ISO text with milliseconds and a trailing Z.
    EXPECT_EQ(record.value("attemptStartedAtUtc").toString(), "2026-01-02T03:04:05.678Z");
    // The record's file path sits inside the task's staging folder.
    EXPECT_EQ(record.value("taskFilePath").toString(), t->stagingDirectory + "/download-task.json");
}

TEST_F(DownloadTaskTest, ARecordThatCannotBeStoredFailsTheTaskUnlessItIsFinalizing)
{
    // Fails only StoreTransaction, so lock and other storage requests still reach the real port.
    intercept = [](const TarsilonDownloadStorage::Request& r) -> std::optional<TarsilonDownloadStorage::Result> {
        if (r.operation == TarsilonDownloadStorage::StoreTransaction)
            return TarsilonDownloadStorage::Result{false, false, false, {}, "database is locked"};
        return std::nullopt;
    };
    Error error;
    for (const int status : {Downloading, Verifying, Committing, Discarding, Paused}) {
        TaskRef t = makeTask();
        ASSERT_TRUE(manager->acquireTaskLock(t, &error));
        manager->updateTaskStatus(t, status, Error());
        // Verifying, Committing and Discarding keep their status and only carry the error.
        // Downloading and Paused become Failed.
        const bool finalizing = status == Verifying || status == Committing || status == Discarding;
        EXPECT_EQ(t->status, finalizing ? status : int(Failed)) << status;
        EXPECT_EQ(t->error.code, "DOWNLOAD_STORAGE_FAILED") << status;
        EXPECT_EQ(t->error.message, "database is locked");
        EXPECT_EQ(t->error.stage, "save");
        // Forgetting the task frees its id, because the next makeTask produces the same id.
        manager->forgetTask(t->taskId);
    }
}

TEST_F(DownloadTaskTest, PercentagesByStatus)
{
    struct Case
    {
        int status;
        qint64 received;
        qint64 total;
        const char* stage;
        int phase;
        qint64 extracted;
        qint64 toExtract;
        bool complete;
        int percent;
    };
    // Download percent is received divided by total, capped at 100, and -1 when the total is
    // unknown. Verifying and Discarding report -1. Committing in phase 3 reports extracted divided
    // by total: 555/1000 gives 55, a full but unfinished extraction stops at 99, and an over-count
    // gives -1. A failure at verify or save shows -1, and one at download shows the byte share.
    const Case cases[] = {
        {Downloading, 250, 1000, "", 0, 0, 0, false, 25},
        {Downloading, 2000, 1000, "", 0, 0, 0, false, 100},
        {Downloading, 10, -1, "", 0, 0, 0, false, -1},
        {Resolving, 0, -1, "", 0, 0, 0, false, 0},
        {Paused, 500, 1000, "", 0, 0, 0, false, 50},
        {Verifying, 1000, 1000, "", 0, 0, 0, false, -1},
        {Discarding, 1000, 1000, "", 0, 0, 0, false, -1},
        {Committing, 1000, 1000, "", 3, 1000, 1000, false, 99},
        {Committing, 1000, 1000, "", 3, 1000, 1000, true, 100},
        {Committing, 1000, 1000, "", 3, 555, 1000, false, 55},
        {Committing, 1000, 1000, "", 3, 1001, 1000, false, -1},
        {Committing, 1000, 1000, "", 2, 500, 1000, false, -1},
        {Downloaded, 0, -1, "", 0, 0, 0, false, 100},
        {Failed, 300, 1000, "verify", 0, 0, 0, false, -1},
        {Failed, 300, 1000, "save", 0, 0, 0, false, -1},
        {Failed, 300, 1000, "download", 0, 0, 0, false, 30},
    };
    for (const Case& c : cases) {
        // A plain Task is enough, because progressPercent is static and reads only these fields.
        Task t;
        t.status = c.status;
        t.bytesReceived = c.received;
        t.bytesTotal = c.total;
        t.error = Error{"E", "m", 0, c.stage};
        t.materialization.phase = c.phase;
        t.materialization.extractedBytes = c.extracted;
        t.materialization.totalBytesToExtract = c.toExtract;
        t.materialization.extractionComplete = c.complete;
        EXPECT_EQ(CloudDownloadManager::progressPercent(t), c.percent)
            << "status " << c.status << " " << c.received << "/" << c.total << " phase " << c.phase;
    }
}

TEST_F(DownloadTaskTest, ProgressIsThrottledAndTheSpeedSmoothed)
{
    TaskRef t = makeTask();
    QSignalSpy spy(manager.get(), &CloudDownloadManager::downloadProgressChanged);
    t->bytesTotal = 100000;
    manager->updateTaskStatus(t, Downloading, Error());
    // The move to Downloading sends the first snapshot right away.
    ASSERT_EQ(spy.size(), 1);

    now += 100;
    manager->applyTransferProgress(t, 5000, 100000);
    // 100 ms after the last snapshot is inside the 200 ms window, so nothing is sent.
    EXPECT_EQ(spy.size(), 1) << "within 200 ms of the last snapshot";
    now += 150;
    manager->applyTransferProgress(t, 5100, 100000);
    // 250 ms have passed and 5100/100000 raises the percent from 0 to 5, so a snapshot is sent.
    EXPECT_EQ(spy.size(), 2) << "the percent moved to 5";
    now += 300;
    manager->applyTransferProgress(t, 5200, 100000);
    // Outside the window, but 5200/100000 is still 5%, so a change in bytes alone sends nothing.
    EXPECT_EQ(spy.size(), 2) << "only bytesReceived changed";

    // The first sample after a second: 10000 bytes in 1000 ms; the next is weighted 1/4.
    t->speedSampleMsec = now;
    t->speedSampleBytes = 5200;
    now += 1000;
    manager->applyTransferProgress(t, 15200, 100000);
    // 10000 bytes over 1000 ms. The first sample is taken as is.
    EXPECT_EQ(t->smoothedBytesPerSecond, 10000);
    now += 1000;
    manager->applyTransferProgress(t, 35200, 100000);
    // 20000 B/s weighted 1/4 against the previous 10000 weighted 3/4 gives 12500.
    EXPECT_EQ(t->smoothedBytesPerSecond, (20000 + 3 * 10000) / 4);
    const CloudDownloadProgress last = spy.last().at(0).value<CloudDownloadProgress>();
    EXPECT_EQ(last.bytesPerSecond, 12500);
    // Remaining time is rounded up: 64800 bytes left at 12500 B/s is 5.18 s, which reports 6.
    EXPECT_EQ(last.remainingSeconds, (100000 - 35200 + 12499) / 12500);
    EXPECT_EQ(last.progressPercent, 35);

    // A resumed transfer counts the bytes already in the partial file.
    t->resumeOffset = 40000;
    // The resume offset is added to both counts: 100 + 40000 received and 60000 + 40000 total.
    manager->applyTransferProgress(t, 100, 60000);
    EXPECT_EQ(t->bytesTotal, 100000);
    EXPECT_EQ(t->bytesReceived, 40100);

    // An error is always reported, throttle or not.
    manager->emitProgress(t, Error{"E", "m", 0, ""});
    EXPECT_EQ(spy.last().at(0).value<CloudDownloadProgress>().error.code, "E");
    manager->updateTaskStatus(t, Verifying, Error());
    // Entering Verifying reports phase 1 and resets the smoothed speed to -1, meaning unknown.
    EXPECT_EQ(spy.last().at(0).value<CloudDownloadProgress>().materialization.phase, 1);
    EXPECT_EQ(t->smoothedBytesPerSecond, -1);
}

// The bytes that arrived just before the transfer pauses are still shown: a snapshot held back by the
// throttle follows once its window has passed, and only once.
TEST_F(DownloadTaskTest, AThrottledSnapshotFollowsWhenTheTransferPauses)
{
    TaskRef t = makeTask();
    QSignalSpy spy(manager.get(), &CloudDownloadManager::downloadProgressChanged);
    t->bytesTotal = 100000;
    manager->updateTaskStatus(t, Downloading, Error());
    // 50 ms after the status snapshot, so this one is held back.
    now += 50;
    manager->applyTransferProgress(t, 50000, 100000);
    ASSERT_EQ(spy.size(), 1) << "held back within the window";
    // The held snapshot arrives by itself once the window passes. The 5 s limit only bounds the
    // wait.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return spy.size() == 2; }, 5000));
    EXPECT_EQ(spy.last().at(0).value<CloudDownloadProgress>().progressPercent, 50);
    tarsilon::test::spin(500);
    // A further half second brings no repeat of it.
    EXPECT_EQ(spy.size(), 2) << "one trailing snapshot";
}

TEST_F(DownloadTaskTest, ExtractionProgressReachesOnlyTheCurrentCommittingAttempt)
{
    TaskRef t = makeTask();
    t->status = Committing;
    // The callback remembers the task's current attempt token.
    auto report = manager->getMaterializationProgressCallback(t);
    MaterializationProgress p;
    p.phase = 3;
    p.extractedBytes = 400;
    p.totalBytesToExtract = 1000;
    // Called from another thread, the way an extractor would report.
    std::thread([&] { report(p); }).join();
    // Pending events run before the check, so an update handed back to the manager's thread is
    // applied.
    QCoreApplication::processEvents();
    EXPECT_EQ(t->materialization.extractedBytes, 400);

    // A new attempt token makes reports from the old callback stale.
    t->attemptToken = "attempt-2";
    p.extractedBytes = 800;
    report(p);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->materialization.extractedBytes, 400) << "another attempt: dropped";
}

TEST_F(DownloadTaskTest, ASignedAddressNeverReachesTheRecordOrTheLogs)
{
    TaskRef t = makeTask();
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(t, &error));
    manager->updateTaskStatus(t, Downloading, Error());
    // A signed address: the query holds a signature and a token.
    const QString secret = "https://bucket.example/scene.ply?X-Signature=abcdef&token=zzz";
    // Captured only from here, so only lines from the Paused update onward are checked.
    LogCapture capture;
    manager->updateTaskStatus(t, Paused, Error{"NETWORK_ERROR", "Transfer from " + secret + " failed", 0, ""});
    // A failure while the record is still written: make the task fail from a working status.
    TaskRef failing = makeTask();
    ASSERT_TRUE(manager->acquireTaskLock(failing, &error));
    manager->updateTaskStatus(failing, Downloading, Error());
    manager->updateTaskStatus(failing, Failed, Error{"NETWORK_ERROR", "Transfer from " + secret + " failed", 0, ""});
    CloudDownloadNavigation::logDownloadEvent(CloudDownloadNavigation::transferFailed(*failing, failing->error));

    const QString stored = storedTaskRecord().value("errorMessage").toString();
    // The stored error message replaces the whole address with "[URL]".
    EXPECT_EQ(stored, "Transfer from [URL] failed");
    // The critical line for the failed task, picked from the captured messages.
    const QString critical = LogCapture::lines().filter("Vespira download failed").value(0);
    EXPECT_TRUE(critical.startsWith("Vespira download failed taskId=" + failing->taskId + " attempt=attempt-1 entryId=entry-1"))
        << critical.toStdString();
    EXPECT_TRUE(critical.endsWith("code=NETWORK_ERROR http=0 detail=Transfer from [URL] failed")) << critical.toStdString();
    const QString log = navigationLog();
    EXPECT_TRUE(log.contains("download.transferFailed taskId=" + failing->taskId + " code=NETWORK_ERROR http=0 message=Transfer from [URL] failed"))
        << log.toStdString();
    // None of the three outputs keeps the signature parameter or the token value.
    for (const QString& text : {stored, critical, log}) {
        EXPECT_FALSE(text.contains("X-Signature")) << text.toStdString();
        EXPECT_FALSE(text.contains("zzz")) << text.toStdString();
    }
}

TEST_F(DownloadTaskTest, NavigationLogLines)
{
    Task t;
    t.taskId = "T";
    t.entryId = "E";
    t.file = downloadableFile();
    t.infoFid = "fid-1";
    t.infoSizeBytes = 5000;
    // A version string without md5, used in the checksum-missing line.
    t.cloudVersion = "fid=fid-1|size=5000";
    t.bytesReceived = 10;
    t.bytesTotal = 20;
    t.status = Paused;
    const Error e{"C", "M", 404, ""};
    namespace N = CloudDownloadNavigation;
    const std::pair<QString, const char*> lines[] = {
        {N::resolveRequested(t, true), "download.resolveRequested taskId=T entryId=E dataSetId=ds fid=fid-1 fileType=01 "
                                       "fileStatus= packageType=210 packageStatus=06 size=5000 preservePartial=true"},
        {N::resolveAuthFailed("T", e), "download.resolveAuthFailed taskId=T code=C http=404 message=M"},
        {N::downloadInfoFailed("T", "f", e, {"code", "data"}, {}), "download.downloadInfoFailed taskId=T fid=f code=C http=404 message=M rootKeys=code,data dataKeys="},
        {N::downloadInfoInvalid(t, e, "r", "01", false, 5, true, false, {"a", "b"}),
         "download.downloadInfoInvalid taskId=T fid=fid-1 code=C message=M responseFid=r fileType=01 folder=false size=5 "
         "md5Empty=true urlEmpty=false dataKeys=a,b"},
        {N::downloadInfoChecksumMissing(t), "download.downloadInfoChecksumMissing taskId=T fid=fid-1 size=5000 cloudVersion=fid=fid-1|size=5000"},
        {N::downloadInfoSucceeded(t, "scene.ply", 7), "download.downloadInfoSucceeded taskId=T fid=fid-1 fileName=scene.ply size=5000 md5Empty=true partialBytes=7"},
        {N::preparePartialDirFailed("T", e), "download.preparePartialDirFailed taskId=T code=C message=M"},
        {N::lockFailed("T", e), "download.lockFailed taskId=T code=C message=M"},
        {N::transferFailed(t, e), "download.transferFailed taskId=T code=C http=404 message=M bytes=10/20"},
        {N::reuseLockFailed("T", e), "download.reuseLockFailed taskId=T code=C message=M"},
        {N::commitFailed("T", e), "download.commitFailed taskId=T code=C message=M"},
        {N::completed("T", "/a/b.ply"), "download.completed taskId=T localPath=/a/b.ply"},
        {N::replaceRejectedOutsideManagedRoot("/x"), "download.replaceRejectedOutsideManagedRoot path=/x"},
        {N::restored(t), "download.restored taskId=T entryId=E state=Paused bytes=10/20"},
    };
    // Each builder must produce exactly the expected text.
    for (const auto& line : lines)
        EXPECT_EQ(line.first, line.second);
}

TEST_F(DownloadTaskTest, RestoreRebuildsATaskAndRefusesWhatItCannotTrust)
{
    TaskRef original = makeTask();
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(original, &error));
    original->bytesReceived = 1000;
    // A recorded total of 0 stands for an unknown total.
    original->bytesTotal = 0;
    // The trailing slash form collapses into "/a/b", blanks are dropped, and "/a/b " stays a
    // separate path.
    original->replacementDirectoryPaths = QStringList{"/a/b ", "/a/b/", "/a/b", "", "  "};
    manager->updateTaskStatus(original, Downloading, Error());
    QJsonObject record = storedTaskRecord();
    manager->forgetTask(original->taskId);
    // 1200 bytes on disk against the 1000 recorded.
    writeFile(original->partialFilePath, QByteArray(1200, 'p'));

    // Restore rebuilds the task from the stored record alone; the original was forgotten above.
    TaskRef t = manager->restoreTaskFromMetadata(record);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, Downloading);
    EXPECT_EQ(t->bytesReceived, 1200) << "the partial file on disk wins";
    // The zero total is replaced by the download info size of 5000.
    EXPECT_EQ(t->bytesTotal, 5000) << "from the download info";
    EXPECT_EQ(t->replacementDirectoryPaths, QStringList({"/a/b ", "/a/b"})) << "a name ending in a space is its own folder";
    EXPECT_EQ(t->versionLockPath, original->versionLockPath);
    // The destination is derived again from the names and ids in the record under the root.
    EXPECT_EQ(t->destinationDirectory, destinationDirectory("Org", "org", "Site", "site", "Data", "ds", "scene.ply", "fid-1", downloadRoot));
    // Empty account and region arguments fall back to the session's account and region.
    EXPECT_EQ(manager->findTask("entry-1", "", 0), t) << "the session's account and region";
    // A task id that is already registered gives a null reference.
    EXPECT_FALSE(manager->restoreTaskFromMetadata(record)) << "already known";
    manager->forgetTask(t->taskId);

    QJsonObject noRoot = record;
    noRoot.remove("rootDirectory");
    // With every size at 0, the total comes back as -1.
    noRoot.insert("bytesTotal", 0);
    noRoot.insert("infoSizeBytes", 0);
    noRoot.insert("fileSizeBytes", 0);
    t = manager->restoreTaskFromMetadata(noRoot);
    ASSERT_TRUE(t);
    // The root still comes back as `downloadRoot` when the record has no rootDirectory.
    EXPECT_EQ(t->rootDirectory, downloadRoot);
    EXPECT_EQ(t->bytesTotal, -1);
    manager->forgetTask(t->taskId);

    // Each change spoils one field, and restore must then refuse the record.
    const struct { const char* name; std::function<void(QJsonObject&)> spoil; } refused[] = {
        {"region auto", [](QJsonObject& r) { r.insert("serviceRegion", "auto"); }},
        {"no fid", [](QJsonObject& r) { r.remove("fid"); }},
        {"no account", [](QJsonObject& r) { r.insert("accountScopeId", " "); }},
        {"task id of another identity", [](QJsonObject& r) { r.insert("entryId", "entry-2"); }},
        {"record file of another name", [](QJsonObject& r) { r.insert("taskFilePath", r.value("taskFilePath").toString() + ".bak"); }},
        {"staging outside the root's .staging", [this](QJsonObject& r) {
             r.insert("taskFilePath", downloadRoot + "/other/" + r.value("taskId").toString() + "/download-task.json");
         }},
    };
    for (const auto& c : refused) {
        QJsonObject r = record;
        c.spoil(r);
        EXPECT_FALSE(manager->restoreTaskFromMetadata(r)) << c.name;
    }
    // A refusal writes a restoreInvalid line with the record file path.
    EXPECT_TRUE(navigationLog().contains("download.restoreInvalid path=" + record.value("taskFilePath").toString() + " keys="));

    // A staging folder that is a link to elsewhere is not trusted either.
    QDir(original->stagingDirectory).removeRecursively();
    const QString elsewhere = base + "/elsewhere-staging";
    writeFile(elsewhere + "/keep.txt");
    // The staging path now exists only as a link to another folder, and restore refuses it.
    ASSERT_TRUE(QFile::link(elsewhere, original->stagingDirectory));
    EXPECT_FALSE(manager->restoreTaskFromMetadata(record));
}

TEST_F(DownloadTaskTest, RestoreFindsAPublishedCopyWhoseDiscardWasUnderWay)
{
    TaskRef original = makeTask();
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(original, &error));
    const QString published = downloadRoot + "/Org/Site/Data/scene";
    writeFile(published + "/scene.ply");
    // A discard journal entry for the published folder, written and collected as pending cleanup.
    J::Entry discard = J::createEntry(downloadRoot, published, {}, published + "/scene.ply", "scene", "entry-1", "scope-1",
                                      original->cloudResourceId, original->cloudVersion, false);
    discard.serviceRegion = "europe";
    QString text;
    ASSERT_TRUE(J::writeEntry(discard, &text)) << text.toStdString();
    ASSERT_TRUE(J::collectPendingCleanup({downloadRoot}, &text)) << text.toStdString();
    original->publishedCompletionId = "completion-1";
    original->discardJournalId = discard.journalId;
    original->discardRequested = true;
    // Stored as Discarding with the journal id and the discard flag.
    manager->updateTaskStatus(original, Discarding, Error());
    const QJsonObject record = storedTaskRecord();
    manager->forgetTask(original->taskId);

    const TaskRef t = manager->restoreTaskFromMetadata(record);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->discardRequested);
    // The published folder is found through the journal entry and given as a canonical path.
    EXPECT_EQ(t->publishedDirectoryPath, J::canonicalPath(published));
    EXPECT_EQ(t->destinationDirectory, t->publishedDirectoryPath);
    EXPECT_EQ(t->destinationFilePath, J::canonicalPath(published) + "/scene.ply");
}

TEST_F(DownloadTaskTest, StagingCleanupStaysInsideAVerifiedStagingFolder)
{
    TaskRef t = makeTask();
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(t, &error));
    manager->updateTaskStatus(t, Downloading, Error());
    writeFile(t->partialFilePath, "partial");
    ASSERT_FALSE(transactions("download").isEmpty());
    // Cleanup removes the staging folder, the `.staging` parent once it is empty, and the stored
    // task record.
    manager->cleanupTaskStaging(t);
    EXPECT_FALSE(t->cleanupError.isFailure()) << t->cleanupError.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(t->stagingDirectory));
    EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/.staging"));
    EXPECT_TRUE(transactions("download").isEmpty());
    // A second call on the same task finds nothing to remove and still reports no error.
    manager->cleanupTaskStaging(t);
    EXPECT_FALSE(t->cleanupError.isFailure()) << "a staging folder already gone counts as removed";

    const QString elsewhere = base + "/elsewhere";
    writeFile(elsewhere + "/keep.txt", "precious");
    QDir().mkpath(downloadRoot + "/.staging");
    // The staging path is now a link into a folder outside the root.
    ASSERT_TRUE(QFile::link(elsewhere, t->stagingDirectory));
    // The link does not pass the staging check, so nothing is deleted: the target's file stays and
    // the link stays.
    manager->cleanupTaskStaging(t);
    EXPECT_EQ(t->cleanupError.code, "DOWNLOAD_CLEANUP_BOUNDARY_INVALID");
    EXPECT_EQ(t->cleanupError.message, "The registered staging location could not be verified; no files were removed.");
    EXPECT_EQ(readFile(elsewhere + "/keep.txt"), "precious");
    EXPECT_TRUE(QFileInfo(t->stagingDirectory).isSymLink());

    // The cleanup error turns a later success into a failure.
    manager->updateTaskStatus(t, Downloaded, Error());
    EXPECT_EQ(t->status, Failed);
    EXPECT_EQ(t->error.code, "DOWNLOAD_CLEANUP_BOUNDARY_INVALID");
}

// A root reached through a link that now leads to another folder is not the task's root, also when the two
// differ only in letter case: the stop refuses and touches neither folder.
TEST_F(DownloadTaskTest, AStopRefusesARootThatNowLeadsToAnotherFolder)
{
    const QString name = DirAtlas::getVespiraDownloadRootFolderName();
    const QString link = base + "/root-link";
    // Two folders whose names differ only in letter case.
    ASSERT_TRUE(QDir().mkpath(base + "/Models/" + name) && QDir().mkpath(base + "/models/" + name));
    ASSERT_TRUE(QFile::link(base + "/Models", link));
    downloadRoot = link + "/" + name;
    TaskRef t = makeTask();
    // The canonical root recorded when the task is made is the one under "Models".
    ASSERT_EQ(t->rootCanonicalPath, QFileInfo(base + "/Models/" + name).canonicalFilePath());
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(t, &error)) << error.message.toStdString();
    manager->updateTaskStatus(t, Paused, Error());
    writeFile(t->partialFilePath, "partial");

    // The link now leads to the lower-case folder.
    ASSERT_TRUE(QFile::remove(link) && QFile::link(base + "/models", link));
    writeFile(t->partialFilePath, "another");
    // The stop refuses because the root's canonical path no longer matches, marks the task Failed,
    // and leaves both partial files as written.
    EXPECT_FALSE(manager->stopDownload(t->entryId));
    EXPECT_EQ(t->status, Failed);
    EXPECT_EQ(t->error.code, "DOWNLOAD_CLEANUP_BOUNDARY_INVALID");
    const QString partial = QStringLiteral("/%1/.staging/%2/partial/scene.ply.partial").arg(name, t->taskId);
    EXPECT_EQ(readFile(base + "/Models" + partial), "partial");
    EXPECT_EQ(readFile(base + "/models" + partial), "another");
}

// A chosen folder whose name differs from the program's own only in letter case holds the program's own
// folder as the root, so a download's staging there is the store's own and is cleaned up.
TEST_F(DownloadTaskTest, AChosenFolderNamedLikeTheRootInOtherLetterCaseHoldsTheRoot)
{
    downloadRoot = DirAtlas::getVespiraUserDownloadRootDirPath(base + "/tarsilondownload");
    // The user download folder is placed inside the chosen folder.
    ASSERT_EQ(downloadRoot, base + "/tarsilondownload/" + DirAtlas::getVespiraUserDownloadFolderName());
    QDir().mkpath(downloadRoot);
    TaskRef t = makeTask();
    Error error;
    ASSERT_TRUE(manager->acquireTaskLock(t, &error)) << error.message.toStdString();
    manager->updateTaskStatus(t, Downloading, Error());
    writeFile(t->partialFilePath, "partial");
    // Cleanup accepts this root's staging and removes it.
    manager->cleanupTaskStaging(t);
    EXPECT_FALSE(t->cleanupError.isFailure()) << t->cleanupError.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(t->stagingDirectory));
}

TEST_F(DownloadTaskTest, DestructionWaitsForFinalizingTasksWithinItsBound)
{
    const QString logBefore = navigationLog();
    // A manager with no tasks is destroyed without drain lines.
    manager.reset(new CloudDownloadManager(&session));
    manager.reset();
    EXPECT_EQ(navigationLog(), logBefore) << "nothing finalizing: no lines, no wait";

    manager.reset(new CloudDownloadManager(&session));
    TaskRef t = makeTask();
    // Committing counts as finalizing, so destruction waits for it.
    t->status = Committing;
    CloudDownloadManager* raw = manager.get();
    // The timer belongs to the manager and fires while the destructor drains, finishing the task
    // after 200 ms.
    QTimer::singleShot(200, raw, [raw, t] { raw->updateTaskStatus(t, Downloaded, Error()); });
    manager.reset();
    QString log = navigationLog().mid(logBefore.size());
    EXPECT_TRUE(log.contains("download.drainFinalizingOnDestroy begin"));
    EXPECT_TRUE(log.contains("download.drainFinalizingOnDestroy end elapsedMsec="));
    EXPECT_FALSE(log.contains("gaveUp"));

    manager.reset(new CloudDownloadManager(&session));
    // A 300 ms bound with a Verifying task that never finishes makes the drain give up.
    manager->setDrainBoundMsec(300);
    makeTask()->status = Verifying;
    QElapsedTimer timer;
    timer.start();
    manager.reset();
    // The bound ends the wait; 5 s is a loose upper limit.
    EXPECT_LT(timer.elapsed(), 5000);
    log = navigationLog().mid(logBefore.size());
    EXPECT_TRUE(log.contains("download.drainFinalizingOnDestroy gaveUp")) << log.toStdString();
    // A fresh manager for TearDown to clear and reset.
    manager.reset(new CloudDownloadManager(&session));
}

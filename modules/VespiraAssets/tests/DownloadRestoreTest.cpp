// Downloads across the end of a process: the restore of task records an earlier process wrote, a
// second process that holds a task, helper processes killed mid-transfer, during verification and
// during commit, and the shutdown pause.
#include "DownloadRoadFixture.h"

#include "TestArchives.h"
#include "VespiraRegions.h"

#include <AppSettingsManager.h>
#include <ResourceIndexService.h>
#include <TestSupport.h>

#include <QCryptographicHash>
#include <QProcess>

#include <iostream>

using namespace ResourceCenterVespira;
using namespace downloadroad;
using tarsilon::test::waitUntil;

// The helper process: holds a lock file, or runs one download on the parent's database and server
// (and dies at TARSILON_TEST_CRASH_POINT).
TEST(DownloadHelper, DISABLED_Main)
{
    // In "hold" mode the helper only keeps a lock file until the parent closes its input; the
    // parent's lock-holding case relies on this.
    if (qEnvironmentVariable("TARSILON_TEST_HELPER_MODE") == "hold") {
        lockholder::holdUntilInputCloses();
        return;
    }
    // The helper opens the parent's database file, so the task records it writes are the ones the
    // parent later restores.
    ResourceIndexService service(qEnvironmentVariable("TARSILON_TEST_HELPER_DB"), nullptr);
    QString error;
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString();
    TarsilonDownloadStorage::installPort(service.getDownloadStoragePort());
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(qEnvironmentVariable("TARSILON_TEST_HELPER_PATH"));
    ResourceCenterVespiraSessionAdapter session;
    ASSERT_TRUE(session.setServiceEndpoint(China, qEnvironmentVariable("TARSILON_TEST_HELPER_URL"), false));
    QSignalSpy login(&session, &AccountSessionPort::loginFinished);
    session.requestPasswordLogin(QStringLiteral("alice"), QString::fromLatin1(Password), {});
    ASSERT_TRUE(waitUntil([&] { return !login.isEmpty(); }, 30000));
    {
        // The manager is scoped so it is destroyed before the storage port is uninstalled at the
        // end.
        CloudDownloadManager manager(&session);
        const Entry entry = entryFor(session.sessionSnapshot(), QString::fromLatin1(Fid),
                                     qEnvironmentVariable("TARSILON_TEST_HELPER_SIZE").toLongLong(),
                                     qEnvironmentVariable("TARSILON_TEST_HELPER_MD5"));
        const QString id = manager.startDownload(entry);
        ASSERT_FALSE(id.isEmpty());
        // When a crash point fires, the process dies before this wait ends, and the status line is
        // never printed.
        waitUntil([&] { return manager.task(id)->status == Downloaded || manager.task(id)->status == Failed; }, 60000);
        std::cout << "status=" << manager.task(id)->status << std::endl;
    }
    TarsilonDownloadStorage::installPort({});
}

class DownloadRestoreTest : public DownloadRoadTest
{
protected:
    // Runs the helper download; true when it was killed by its crash point.
    bool runHelper(const QString& crashPoint)
    {
        QProcess helper;
        QProcessEnvironment env = testhelper::helperEnvironment(
            "download", {{"TARSILON_TEST_HELPER_DB", databasePath},
                         {"TARSILON_TEST_HELPER_PATH", downloadRoot},
                         {"TARSILON_TEST_HELPER_URL", server().apiBaseUrl()},
                         {"TARSILON_TEST_HELPER_SIZE", QString::number(fixture().archiveSize)},
                         {"TARSILON_TEST_HELPER_MD5", QString::fromLatin1(fixture().archiveMd5)},
                         {"TARSILON_TEST_CRASH_POINT", crashPoint}});
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments("DownloadHelper.DISABLED_Main"));
        EXPECT_TRUE(helper.waitForFinished(120000));
        return helper.exitStatus() == QProcess::CrashExit;
    }
    // Exactly one download record is expected; value(0) yields an empty object when there is none.
    QJsonObject storedTask()
    {
        const QList<QJsonObject> records = transactions("download");
        EXPECT_EQ(records.size(), 1);
        return records.value(0);
    }
};

TEST_F(DownloadRestoreTest, RecordsOfAnEarlierProcessRestoreByTheirStatus)
{
    // The half-downloaded task's stored record serves as the template each case edits.
    const QString id = pausedAtHalf();
    const QJsonObject paused = storedTask();
    manager.reset();
    const qint64 half = fixture().archiveSize / 2;

    struct Case
    {
        const char* label;
        QString state;
        bool discard;
        int status;
        QString code;
        QString stage;
    };
    // Downloading and Resolving restore as Paused. Verifying and Committing restore as Failed with
    // VESPIRA_FINALIZE_INTERRUPTED. A requested discard restores as Failed at stage "discard". A
    // stored failure keeps its code and stage. The expected stage follows the errorStage stored
    // for each case.
    const Case cases[] = {
        {"Downloading", "Downloading", false, Paused, "", ""},
        {"Resolving", "Resolving", false, Paused, "", ""},
        {"Verifying", "Verifying", false, Failed, "VESPIRA_FINALIZE_INTERRUPTED", "verify"},
        {"Committing", "Committing", false, Failed, "VESPIRA_FINALIZE_INTERRUPTED", ""},
        {"discard under way", "Paused", true, Failed, "DOWNLOAD_DISCARD_INTERRUPTED", "discard"},
        {"Failed stays", "Failed", false, Failed, "NETWORK_ERROR", "download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject record = paused;
        record.insert("state", c.state);
        record.insert("discardRequested", c.discard);
        record.insert("errorCode", c.state == "Failed" ? "NETWORK_ERROR" : "");
        record.insert("errorStage", c.state == "Failed" || c.state == "Verifying" ? (c.state == "Failed" ? "download" : "verify") : "");
        storeTransaction("download", id, record);
        makeManager();
        manager->restorePersistedTasks();
        const auto t = taskOf(id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->status, c.status);
        EXPECT_EQ(t->error.code, c.code);
        EXPECT_EQ(t->error.stage, c.stage);
        // Every case keeps the half-file byte count, whatever status it is restored to.
        EXPECT_EQ(t->bytesReceived, half);
        EXPECT_EQ(transactions("download").value(0).value("state").toString(), cloudDownloadStatusName(c.status))
            << "the restored status is stored";
        manager->restorePersistedTasks();
        EXPECT_EQ(manager->tasks().size(), 1) << "restoring twice changes nothing";
        EXPECT_EQ(taskOf(id)->status, c.status);
        manager.reset();
    }

    // A task whose lock another process holds stays with that process.
    storeTransaction("download", id, paused);
    QProcess holder;
    ASSERT_TRUE(lockholder::start(holder, downloadRoot + "/.locks/task-" + id + ".lock", "DownloadHelper.DISABLED_Main"));
    makeManager();
    manager->restorePersistedTasks();
    EXPECT_TRUE(manager->tasks().isEmpty());
    EXPECT_FALSE(manager->findTask(entry.entryId, QString(), 0));
    // Closing the helper's input lets it release the lock and exit.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));

    // Without it, the paused task resumes from its partial file.
    manager->restorePersistedTasks();
    ASSERT_TRUE(taskOf(id));
    EXPECT_EQ(taskOf(id)->status, Paused);
    ASSERT_TRUE(manager->resumeDownload(entry.entryId));
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    // The resume asks the server only for the bytes from the half-file size onward.
    EXPECT_EQ(fileRequests().last().header("Range"), "bytes=" + QByteArray::number(half) + "-");
}

TEST_F(DownloadRestoreTest, AHelperKilledMidwayIsResumedOrRetriedWithoutAHalfPublishedResult)
{
    struct Case
    {
        const char* crashPoint;
        int restored;
        bool ranged; // the next transfer asks for the rest only
    };
    // A helper killed midway through the transfer restores as Paused and resumes with a Range
    // request. Killed after verification or after commit, it restores as Failed and is retried.
    const Case cases[] = {
        {"download-transfer-midway", Paused, true},
        {"download-after-verify", Failed, false},
        {"download-after-commit", Failed, false},
    };
    manager.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crashPoint);
        server().tls().clearRequests();
        ASSERT_TRUE(runHelper(c.crashPoint));
        // A killed helper must leave no published result under the root.
        EXPECT_FALSE(QFileInfo::exists(downloadRoot + "/Org")) << "nothing is published";
        // Every recorded copy is either in staging or already retired.
        for (const QJsonObject& copy : CloudDownloadHistoryStore::listCopies()) {
            const QString state = copy.value("metadata").toObject().value("state").toString();
            EXPECT_TRUE(copy.value("directoryPath").toString().contains("/.staging/") || state == "Retired")
                << "only a staging copy is recorded: " << state.toStdString();
        }

        makeManager();
        manager->restorePersistedTasks();
        ASSERT_EQ(manager->tasks().size(), 1);
        const auto task = manager->tasks().first();
        EXPECT_EQ(task->status, c.restored);
        if (c.restored == Failed) {
            EXPECT_EQ(task->error.code, "VESPIRA_FINALIZE_INTERRUPTED");
        }
        const int before = fileRequests().size();
        ASSERT_TRUE(c.restored == Paused ? manager->resumeDownload(entry.entryId) : manager->retryTask(task, true));
        // -1 waits for any settled status; the assertion below then demands Downloaded.
        ASSERT_TRUE(waitForStatus(task->taskId, -1, 120000));
        ASSERT_EQ(task->status, Downloaded) << task->error.code.toStdString() << " " << task->error.message.toStdString();
        EXPECT_EQ(md5Of(task->openableFilePath), fixture().plyMd5);
        if (c.ranged) {
            ASSERT_GT(fileRequests().size(), before);
            EXPECT_TRUE(fileRequests().last().header("Range").startsWith("bytes=")) << "resumed, not restarted";
        }
        EXPECT_FALSE(QFileInfo::exists(stagingOf(task->taskId)));

        // Clean slate for the next case.
        const QString result = task->destinationDirectory;
        manager.reset();
        ASSERT_TRUE(QDir(downloadRoot + "/Org").removeRecursively());
        TarsilonDownloadStorage::Request retire;
        retire.operation = TarsilonDownloadStorage::RetireCopy;
        retire.directoryPath = result;
        retire.metadata = storedRecord(result);
        retire.metadata.insert("state", "Retired");
        ASSERT_TRUE(direct.invoke(retire).ok);
    }
}

TEST_F(DownloadRestoreTest, AShutdownPauseWithAFinalizingTaskPausesNothing)
{
    tarsilon::test::FileRoute stall;
    stall.stallAfterBytes = 1024 * 1024;
    server().setDownloadFileRoute(stall);
    const QString id = manager->startDownload(entry);
    ASSERT_TRUE(waitUntil([&] { return taskOf(id)->bytesReceived == 1024 * 1024; }, 30000));

    // Another task that is verifying.
    auto verifying = CloudDownloadManager::TaskRef::create();
    verifying->taskId = "verifying-task";
    verifying->entryId = "entry-other";
    verifying->status = Verifying;
    manager->insertTask(verifying);
    EXPECT_FALSE(manager->pauseAllForShutdown());
    // A refused shutdown pause touches no task: the transfer keeps its status and its network
    // reply.
    EXPECT_EQ(taskOf(id)->status, Downloading) << "a refused shutdown leaves the other downloads running";
    EXPECT_TRUE(taskOf(id)->reply);

    manager->forgetTask(verifying->taskId);
    EXPECT_TRUE(manager->pauseAllForShutdown());
    EXPECT_EQ(taskOf(id)->status, Paused);
    EXPECT_FALSE(taskOf(id)->reply);
    // The pause keeps exactly the 1 MiB already received as the partial file.
    EXPECT_EQ(QFileInfo(partialOf(id)).size(), 1024 * 1024) << "the partial file stays for the resume";
    EXPECT_FALSE(QFileInfo::exists(taskOf(id)->versionLockPath)) << "the version lock is released";

    EXPECT_TRUE(manager->pauseAccountDownloads(Auto, entry.accountScopeId)) << "region auto pauses nothing";
    // China with an account scope of only spaces also returns true.
    EXPECT_TRUE(manager->pauseAccountDownloads(China, " "));
}

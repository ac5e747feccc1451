// The browsing and download-action controllers with the real session, gateway and download manager
// against the loopback cloud server.
#include "CloudPageFixture.h"
#include "DownloadRoadFixture.h"
#include "ResourceCenterVespiraController.h"
#include "ResourceCenterVespiraDownloadActionController.h"
#include "ResourceCenterVespiraGatewayAdapter.h"
#include "TestSupport.h"
#include "VespiraIdentity.h"

#include <QDirIterator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using downloadroad::server;
using tarsilon::test::waitUntil;

namespace {

// Every controller signal, by name, in order.
class Recorder : public QObject
{
public:
    // Connects four of the controller's signals, each appending a label, so `names` keeps their
    // order of emission across all four. The recorder is the connection context, so the lambdas
    // are disconnected when it is destroyed.
    explicit Recorder(ResourceCenterVespiraController* c)
    {
        connect(c, &ResourceCenterVespiraController::loginRequired, this, [this] { names << "loginRequired"; });
        connect(c, &ResourceCenterVespiraController::organizationsChanged, this,
                [this] { names << "organizationsChanged"; });
        connect(c, &ResourceCenterVespiraController::entriesChanged, this, [this](const QList<Entry>& e) {
            // The label carries the entry count; for example, a cleared listing records
            // "entriesChanged(0)".
            names << QStringLiteral("entriesChanged(%1)").arg(e.size());
        });
        connect(c, &ResourceCenterVespiraController::navigationStackChanged, this, [this](const QStringList& s) {
            // The stack's ids are joined with commas, so an emptied stack records
            // "navigationStackChanged()".
            names << QStringLiteral("navigationStackChanged(%1)").arg(s.join(','));
        });
    }
    QStringList names;
};

// Returns the entry ids sorted, so comparisons ignore the controller's listing order; duplicates
// are kept.
QStringList idsOf(const QList<Entry>& entries)
{
    QStringList ids;
    for (const Entry& e : entries)
        ids << e.entryId;
    ids.sort();
    return ids;
}

} // namespace

// Runs the real controller and gateway over the session, download manager and loopback server that
// the DownloadRoadTest base provides.
class CloudControllerTest : public DownloadRoadTest
{
protected:
    // Base setup comes first. On a fatal failure the method returns before using the server. The
    // manager is built before the controller is given manager.get().
    void SetUp() override
    {
        DownloadRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        server().serveOrganization(cloudpage::organization(server()));
        cloudpage::serveThumbnails(server());
        makeManager();
        controller.setServices(&session, &gateway);
        controller.setDownloadManager(manager.get());
        // The clock reads the member `now` on every call, so tests move the controller's time by
        // advancing `now`.
        controller.setClock([this] { return now; });
    }

    // Signs the controller in and waits for the root listing.
    bool browseRoot()
    {
        // The spy is created before the snapshot is set, so a listing emitted during that call
        // still counts. Success needs both a signal and a non-empty listing within 30 s, so an
        // empty root counts as a failure.
        QSignalSpy entries(&controller, &ResourceCenterVespiraController::entriesChanged);
        controller.setSessionSnapshot(session.sessionSnapshot());
        return waitUntil([&] { return !entries.isEmpty() && !controller.entries().isEmpty(); }, 30000);
    }

    // Enters `ids` one after another, waiting for each listing.
    bool enter(const QStringList& ids)
    {
        // A fresh spy for each id, so the previous folder's signal cannot satisfy the wait. The
        // loop stops at the first folder whose listing does not arrive within 30 s.
        for (const QString& id : ids) {
            QSignalSpy entries(&controller, &ResourceCenterVespiraController::entriesChanged);
            controller.enterFolder(id);
            if (!waitUntil([&] { return !entries.isEmpty(); }, 30000))
                return false;
        }
        return true;
    }

    // Taken once when the fixture is built; tests add seconds to it to age cached listings.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Initialised after the base, so the session it points to already exists.
    ResourceCenterVespiraGatewayAdapter gateway{&session};
    ResourceCenterVespiraController controller;
};

// After entering a site, signing out clears the listing, the organisations and the navigation
// stack, then asks for a login, in that order. The controller also forgets the entries it knew.
TEST_F(CloudControllerTest, SigningOutClearsEverythingInOrder)
{
    ASSERT_TRUE(browseRoot());
    // The fixture's root lists the site-less data set d01 and both sites.
    EXPECT_EQ(idsOf(controller.entries()), (QStringList{"dataset:d01", "site:11", "site:12"}));
    ASSERT_TRUE(enter({"site:11"}));
    // Attached only after browsing, so only the signals of the sign-out are recorded.
    Recorder recorder(&controller);
    session.signOut();
    EXPECT_EQ(recorder.names,
              (QStringList{"entriesChanged(0)", "organizationsChanged", "navigationStackChanged()", "loginRequired"}));
    EXPECT_TRUE(controller.parentEntryStack().isEmpty());
    // An unknown id gives a default entry with an empty id.
    EXPECT_TRUE(controller.knownEntry("site:11").entryId.isEmpty());
}

// Checks that a late answer for an abandoned folder changes only its status, and that the cache
// serves a listing for up to 599 s. A forced reload skips the cache but refreshes its age.
TEST_F(CloudControllerTest, StaleListingsAndTheCache)
{
    ASSERT_TRUE(browseRoot());
    const QList<Entry> root = controller.entries();
    QSignalSpy statuses(&controller, &ResourceCenterVespiraController::operationStatusChanged);

    // The site's answer arrives after a newer listing (the root, from the cache): only its status.
    controller.enterFolder("site:11");
    // Entering the site emits one status at once; its first argument is the operation id that the
    // late answer must repeat.
    ASSERT_EQ(statuses.size(), 1);
    const QString siteOperation = statuses.first().at(0).toString();
    // An empty stack is the root, which the cache answers at once while the site request is still
    // out.
    controller.navigateToParentEntryStack({});
    EXPECT_EQ(idsOf(controller.entries()), idsOf(root)) << "the fresh root listing comes from the cache";
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 2; }, 30000));
    // Spinning a little longer shows that no third status follows.
    tarsilon::test::spin(50);
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses.last().at(0).toString(), siteOperation);
    EXPECT_EQ(statuses.last().at(1).toInt(), OperationSucceeded);
    EXPECT_EQ(idsOf(controller.entries()), idsOf(root));

    // 599 s after the (forced) root listing it is still served; at 600 s it is fetched again.
    const auto listings = [] { return server().requestCount("sites"); };
    const int before = listings();
    now = now.addSecs(599);
    // At 599 s the cached root is still used, so no request is made.
    controller.navigateToParentEntryStack({" "});
    EXPECT_EQ(listings(), before);
    // One more second makes 600 s in all. The listing is now stale, so one status signals the
    // request and a second signals its end.
    now = now.addSecs(1);
    statuses.clear();
    controller.navigateToParentEntryStack({});
    ASSERT_EQ(statuses.size(), 1) << "a request is out";
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }, 30000));
    EXPECT_EQ(listings(), before + 1);

    // A forced reload bypasses the fresh listing but refills the cache.
    controller.loadEntries(true);
    // The forced reload adds statuses three and four and one request.
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 4; }, 30000));
    EXPECT_EQ(listings(), before + 2);
    // 599 s after the forced reload, the cache still answers without a status. This shows the
    // reload reset the cache age.
    now = now.addSecs(599);
    controller.loadEntries(false);
    EXPECT_EQ(statuses.size(), 4) << "served from the cache: no status";
    EXPECT_EQ(listings(), before + 2);
}

// Sends the manager's progress straight into the controller and checks how each status maps onto
// the listed result's download fields.
TEST_F(CloudControllerTest, DownloadProgressUpdatesEntriesByStatus)
{
    ASSERT_TRUE(browseRoot());
    ASSERT_TRUE(enter({"site:11", "dataset:d09"}));
    // Data set d09 holds exactly one file, listed as kind 2.
    ASSERT_EQ(controller.entries().size(), 1);
    const Entry result = controller.entries().first();
    ASSERT_EQ(result.kind, 2);

    // Expected entry fields after a progress with `status` arrives.
    struct Case
    {
        int status;
        int downloadState;
        QString localPath;
        bool canPause;
        bool canStop;
    };
    // Each case starts from an entry with the local path "/kept".
    const Case cases[] = {
        {Idle, 1, "", false, false},          {Canceled, 1, "", false, false},
        {Resolving, 2, "/kept", true, true},  {Downloading, 2, "/kept", true, true},
        {Paused, 3, "/kept", false, true},    {Verifying, 2, "/kept", false, false},
        {Committing, 2, "/kept", false, false}, {Discarding, 2, "/kept", false, false},
        {Downloaded, 5, "/done", false, false}, {Failed, 4, "/kept", false, false},
    };
    QSignalSpy reemitted(&controller, &ResourceCenterVespiraController::downloadProgressChanged);
    // Each round first seeds Downloaded at "/kept", then sends the case's status with "/done". The
    // path becomes "/done" only for Downloaded, is cleared for Idle and Canceled, and otherwise
    // stays "/kept". For example, Paused gives state 3, "/kept", no pause and a stop.
    for (const Case& c : cases) {
        CloudDownloadProgress seed;
        seed.entryId = result.entryId;
        seed.serviceRegion = result.serviceRegion;
        seed.accountScopeId = result.accountScopeId;
        seed.status = Downloaded;
        seed.localPath = "/kept";
        emit manager->downloadProgressChanged(seed);
        CloudDownloadProgress p = seed;
        p.status = c.status;
        p.localPath = "/done";
        p.bytesReceived = 10;
        p.bytesTotal = 20;
        p.progressPercent = 50;
        emit manager->downloadProgressChanged(p);
        const Entry e = controller.entries().first();
        EXPECT_EQ(e.downloadState, c.downloadState) << c.status;
        EXPECT_EQ(e.localPath, c.localPath) << c.status;
        EXPECT_EQ(e.canPause, c.canPause) << c.status;
        EXPECT_EQ(e.canStop, c.canStop) << c.status;
        // The percent is taken from the progress for every status, Idle included.
        EXPECT_EQ(e.progressPercent, 50) << c.status;
        // The controller's record of the entry follows the same mapping as the listed copy.
        EXPECT_EQ(controller.knownEntry(result.entryId).downloadState, c.downloadState);
    }

    // Another account's progress changes nothing but is passed on.
    const Entry before = controller.entries().first();
    // Same entry and region, but a different account scope.
    CloudDownloadProgress other;
    other.entryId = result.entryId;
    other.serviceRegion = result.serviceRegion;
    other.accountScopeId = "vespira-user-sha256:other";
    other.status = Downloading;
    reemitted.clear();
    emit manager->downloadProgressChanged(other);
    // The controller passes on progress for any account but applies only its own account's
    // progress to entries.
    EXPECT_EQ(reemitted.size(), 1);
    EXPECT_EQ(controller.entries().first().downloadState, before.downloadState);

    // Removing a download without a task succeeds at once and shows the entry as not downloaded.
    QString requestId = "stale";
    reemitted.clear();
    EXPECT_TRUE(controller.removeActiveDownload(result.entryId, &requestId));
    EXPECT_TRUE(requestId.isEmpty());
    ASSERT_EQ(reemitted.size(), 1);
    // The removal is reported as Canceled progress, which maps the entry back to state 1.
    EXPECT_EQ(reemitted.first().first().value<CloudDownloadProgress>().status, Canceled);
    EXPECT_EQ(controller.entries().first().downloadState, 1);
    // A blank entry id is refused.
    EXPECT_FALSE(controller.removeActiveDownload("  ", &requestId));
}

TEST_F(CloudControllerTest, RecentDownloadResolution)
{
    ASSERT_TRUE(browseRoot());
    ASSERT_TRUE(enter({"site:11", "dataset:d09"}));
    const Entry result = controller.entries().first();
    const SessionSnapshot s = session.sessionSnapshot();
    // The resource id is built from the session's region, the organisation code, the data set id
    // and its file id.
    const QString resourceId = makeCloudResourceId(s.serviceRegion, "ORG-1", "d09", "f-d09");
    // The version is derived from the listed file's fid, md5 and size; the test needs it to be
    // non-empty.
    const QString version = makeCloudVersion(result.dataFile.fid, result.dataFile.md5, result.dataFile.size);
    ASSERT_FALSE(version.isEmpty());

    struct Case
    {
        const char* label;
        RecentDownloadRequest request;
        QString code;
    };
    // Each failing case changes one field of the resolved request: no version, an unparsable id,
    // another account, another region, or a version whose size differs from the file's 2048 bytes.
    const Case cases[] = {
        {"no version", {"", s.accountScopeId, resourceId, "", "Mine"}, "RECENT_DOWNLOAD_IDENTITY_INVALID"},
        {"unparsable id", {"", s.accountScopeId, "vespira-v2|nothing", version, "Mine"}, "RECENT_DOWNLOAD_IDENTITY_INVALID"},
        {"another account", {"", "vespira-user-sha256:other", resourceId, version, "Mine"}, "RECENT_DOWNLOAD_ACCOUNT_MISMATCH"},
        {"another region", {"", s.accountScopeId, makeCloudResourceId(Japan, "ORG-1", "d09", "f-d09"), version, "Mine"},
         "RECENT_DOWNLOAD_REGION_MISMATCH"},
        {"another version", {"", s.accountScopeId, resourceId, "fid=f-d09|size=1", "Mine"}, "RECENT_DOWNLOAD_VERSION_UNAVAILABLE"},
        {"resolved", {"/old", s.accountScopeId, resourceId, version, "Mine"}, ""},
    };
    // A new spy per case, so each case reads only its own answer.
    for (const Case& c : cases) {
        QSignalSpy resolved(&controller, &ResourceCenterVespiraController::recentDownloadResolved);
        controller.resolveRecentDownload(c.request);
        ASSERT_TRUE(waitUntil([&] { return !resolved.isEmpty(); }, 30000)) << c.label;
        // The signal's argument 1 is the resolved entry and argument 2 the error; an empty code
        // means the resolution succeeded.
        EXPECT_EQ(resolved.first().at(2).value<Error>().code, c.code) << c.label;
        const Entry entry = resolved.first().at(1).value<Entry>();
        if (c.code.isEmpty()) {
            // The resolved id combines data set and file ids, and the name is the file's. The
            // state is 1 although the request carried "/old" as its path.
            EXPECT_EQ(entry.entryId, "result:d09:f-d09");
            EXPECT_EQ(entry.kind, 2);
            EXPECT_EQ(entry.name, "d09.ply");
            EXPECT_EQ(entry.downloadState, 1);
            EXPECT_EQ(entry.downloadFile.fid, "f-d09");
        } else {
            EXPECT_TRUE(entry.entryId.isEmpty()) << c.label;
        }
    }
}

// The action controller over the fixture's session and manager, with callbacks that record their calls.
class ActionControllerTest : public CloudControllerTest
{
protected:
    // Every callback appends a label to `calls`. The answers for sign-in, confirmation and stop
    // come from fields a test can set before acting. findEntry returns the fixture's entry for its
    // id and an empty one otherwise. An id starting with "named:" gets that id and the rest as its
    // name, so "named:Gone" is named "Gone".
    void SetUp() override
    {
        CloudControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        entry.kind = 2; // the controller downloads results only
        callbacks.findEntry = [this](const QString& id) {
            Entry e = id == entry.entryId ? entry : Entry();
            if (id.startsWith("named:")) {
                e.entryId = id;
                e.name = id.mid(6);
            }
            return e;
        };
        callbacks.requestSignIn = [this] {
            calls << "requestSignIn";
            return signInAnswer;
        };
        // The label records the byte count passed in; the value -1 shows up as "folder(-1)".
        callbacks.ensureDownloadFolderReady = [this](qint64 bytes) {
            calls << QStringLiteral("folder(%1)").arg(bytes);
            return true;
        };
        // Records "copy" when the entry has a local copy path, otherwise "-", plus the existing
        // flag as 0 or 1, for example "confirmDownload(copy,1)".
        callbacks.confirmDownload = [this](const Entry& e, bool existing) {
            calls << QStringLiteral("confirmDownload(%1,%2)").arg(e.localCopyPath.isEmpty() ? "-" : "copy").arg(existing);
            return confirmAnswer;
        };
        // Always declines the repair.
        callbacks.confirmRepair = [this](const QJsonObject&) {
            calls << "confirmRepair";
            return false;
        };
        callbacks.notifyDownloadBeingSaved = [this] { calls << "beingSaved"; };
        // Records the status as its integer, so asking with Paused shows as "confirmStop(3)".
        callbacks.confirmStop = [this](CloudDownloadStatus status) {
            calls << QStringLiteral("confirmStop(%1)").arg(int(status));
            return stopAnswer;
        };
        callbacks.notifyDownloadsDeleted = [this](const QStringList& names) {
            calls << QStringLiteral("deleted(%1)").arg(names.join(','));
        };
        // Keeps the started task id so a test can wait for that task.
        callbacks.notifyDownloadStarted = [this](const Entry&, const QString& taskId) {
            calls << "started";
            startedTask = taskId;
        };
    }

    // Uses the manager current at the call, so it must be called again after makeManager replaces
    // the manager.
    std::unique_ptr<ResourceCenterVespiraDownloadActionController> make(ResourceCenterVespiraSessionAdapter* adapter)
    {
        return std::make_unique<ResourceCenterVespiraDownloadActionController>(&controller, adapter, manager.get(),
                                                                               callbacks);
    }

    // Removes the inserted fake tasks from the manager before the base teardown.
    void TearDown() override
    {
        for (const QString& id : qAsConst(fakeTasks))
            manager->forgetTask(id);
        CloudControllerTest::TearDown();
    }

    // A task of the signed-in account in `status`, known to the manager only.
    CloudDownloadManager::TaskRef fakeTask(const QString& entryId, int status)
    {
        // Inserted into the manager directly, so no download runs for it. Its id "fake-" plus the
        // entry id is recorded for TearDown.
        auto task = CloudDownloadManager::TaskRef::create();
        task->taskId = "fake-" + entryId;
        task->entryId = entryId;
        task->serviceRegion = session.sessionSnapshot().serviceRegion;
        task->accountScopeId = session.sessionSnapshot().accountScopeId;
        task->status = status;
        manager->insertTask(task);
        fakeTasks << task->taskId;
        return task;
    }

    ResourceCenterVespiraDownloadActionController::Callbacks callbacks;
    QStringList fakeTasks;
    QString startedTask;
    QStringList calls;
    // By default a sign-in request stays pending, and confirmations and stop questions are
    // declined.
    SignInRequestResult signInAnswer = SignInPending;
    bool confirmAnswer = false;
    bool stopAnswer = false;
};

TEST_F(ActionControllerTest, DeferredRequestsWaitForSignIn)
{
    // A session adapter that is not signed in, so download actions need a sign-in first.
    ResourceCenterVespiraSessionAdapter signedOut;
    auto actions = make(&signedOut);

    // Pending: the download runs once the page reports the sign-in.
    actions->handleAction(entry.entryId, "download");
    // Only the sign-in request runs; the download waits.
    EXPECT_EQ(calls, QStringList{"requestSignIn"});
    ASSERT_TRUE(signIn(signedOut));
    // Resuming runs the held download. There is no copy and nothing existing, and the declined
    // confirmation starts nothing.
    actions->resumePendingAfterSignIn();
    EXPECT_EQ(calls, (QStringList{"requestSignIn", "confirmDownload(-,0)"}));

    // Dropped: nothing runs after clearPendingRequests.
    signedOut.signOut();
    calls.clear();
    actions->handleAction(entry.entryId, "download");
    // The held download is dropped, so the later resume runs nothing.
    actions->clearPendingRequests();
    ASSERT_TRUE(signIn(signedOut));
    actions->resumePendingAfterSignIn();
    EXPECT_EQ(calls, QStringList{"requestSignIn"});

    // Replaced: a resume list after a pending download is what runs.
    signedOut.signOut();
    calls.clear();
    actions->handleAction(entry.entryId, "download");
    // The resume list asks for its own sign-in and replaces the held download. After sign-in only
    // its folder check runs, with -1 bytes.
    actions->resumeDownloads({" a ", "b", "a"});
    ASSERT_TRUE(signIn(signedOut));
    actions->resumePendingAfterSignIn();
    EXPECT_EQ(calls, (QStringList{"requestSignIn", "requestSignIn", "folder(-1)"}));

    // Completed at once: the download runs inside the action.
    signedOut.signOut();
    calls.clear();
    // A sign-in that ends at once leaves nothing held.
    signInAnswer = SignInUnavailable;
    actions->handleAction(entry.entryId, "download");
    EXPECT_EQ(calls, QStringList{"requestSignIn"});
    EXPECT_FALSE(actions->hasPendingRequest());
}

TEST_F(ActionControllerTest, DownloadOverAnExistingCopyReplacesIt)
{
    // A downloaded copy whose files are gone is an existing copy to replace.
    const QString first = manager->startDownload(entry);
    ASSERT_TRUE(waitForStatus(first, Downloaded));
    const QString folder = manager->task(first)->publishedDirectoryPath;
    ASSERT_FALSE(folder.isEmpty());
    // Deletes every file of the published copy except its manifest, so the copy is still found but
    // its files are gone.
    QDirIterator files(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (QFileInfo(file).fileName() != QLatin1String("download-manifest.json"))
            QFile::remove(file);
    }
    ASSERT_FALSE(manager->findExistingLocalCopies(entry).isEmpty());
    // As after a restart: the manager knows no task of the entry.
    makeManager();
    controller.setDownloadManager(manager.get());
    auto actions = make(&session);
    // Replacing is confirmed, so the download must start.
    confirmAnswer = true;
    actions->handleAction(entry.entryId, "download");
    EXPECT_EQ(calls.mid(0, 1), QStringList{"confirmDownload(copy,1)"});
    EXPECT_FALSE(calls.join(' ').contains("folder(")) << "no folder check when a copy is replaced";
    ASSERT_FALSE(startedTask.isEmpty()) << calls.join(' ').toStdString();
    ASSERT_TRUE(waitForStatus(startedTask, Downloaded));
    // No damaged copy is found once the replacing download completes.
    EXPECT_TRUE(manager->findExistingLocalCopies(entry).isEmpty()) << "the damaged copy was replaced";
}

TEST_F(ActionControllerTest, StopPausesFirstAndRetryFinishesAPendingDiscard)
{
    auto actions = make(&session);
    tarsilon::test::FileRoute stall;
    // The server stalls halfway through the archive, so the download stays running.
    stall.stallAfterBytes = downloadroad::fixture().archiveSize / 2;
    server().setDownloadFileRoute(stall);
    const QString id = manager->startDownload(entry);
    ASSERT_TRUE(waitUntil([&] { return manager->task(id) && manager->task(id)->bytesReceived > 0; }, 60000));

    // Running: paused first, then asked with Paused; "no" keeps the paused download.
    actions->handleAction(entry.entryId, "stop-download");
    // The running download was paused before the question, which is asked with Paused (3). The
    // declined answer keeps it paused.
    EXPECT_EQ(calls, QStringList{"confirmStop(3)"});
    EXPECT_TRUE(waitForStatus(id, Paused));
    // Releases the stall and restores normal serving so later steps are not held.
    server().tls().releaseStalls();
    server().setDownloadFileRoute(tarsilon::test::FileRoute{});

    // A pause that is not possible only tells that the download is being saved.
    calls.clear();
    // An entry without a task cannot be paused, so only the notice runs.
    actions->handleAction("named:nothing", "stop-download");
    EXPECT_EQ(calls, QStringList{"beingSaved"});

    // A retry while a discard is pending finishes the discard instead.
    calls.clear();
    // Marks the paused task as awaiting a discard; the retry then completes the discard, and the
    // deletion report is the only call.
    manager->task(id)->discardRequested = true;
    actions->handleAction(entry.entryId, "retry-download");
    ASSERT_TRUE(waitUntil([&] { return calls.join(' ').contains("deleted("); }, 30000));
    EXPECT_EQ(calls.size(), 1) << calls.join(' ').toStdString();
}

TEST_F(ActionControllerTest, DeletionBatchReportsTheDeletedNamesOnce)
{
    auto actions = make(&session);
    // The base leaves a download paused halfway.
    const QString paused = pausedAtHalf();
    // A task in Verifying whose deletion fails; it is the failure that must stay out of the
    // report.
    fakeTask("named:Saving", Verifying);
    Entry named = entry;
    named.name = "Scene";
    callbacks.findEntry = {};
    // The old action controller is destroyed before findEntry is replaced, and a new one is built
    // with the new callback.
    actions.reset();
    // The fixture's entry is named "Scene" here; every other id is named after its six-character
    // prefix.
    callbacks.findEntry = [&](const QString& id) {
        if (id == entry.entryId)
            return named;
        Entry e;
        e.entryId = id;
        e.name = id.mid(6);
        return e;
    };
    actions = make(&session);
    // The batch holds a duplicate, the paused download and the failing task.
    actions->requestConfirmedActiveDownloadsDelete({"named:Gone", entry.entryId, "named:Saving", "named:Gone"});
    // Nothing is reported while the paused download's discard still runs.
    EXPECT_TRUE(calls.isEmpty()) << "the discard of the paused download is still running";
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 30000));
    tarsilon::test::spin(50);
    // "Gone" appears once despite the duplicate. The paused download is named by its progress
    // ("scene.zip"), not by the entry name "Scene", and the failing task is left out.
    EXPECT_EQ(calls, QStringList{"deleted(Gone,scene.zip)"}) << "the progress names the discarded download";
    // The paused task is either gone from the manager or Canceled.
    EXPECT_TRUE(!manager->task(paused) || manager->task(paused)->status == Canceled);

    // Only failures: no report.
    calls.clear();
    // A batch whose only item fails reports nothing.
    actions->requestConfirmedActiveDownloadsDelete({"named:Saving"});
    tarsilon::test::spin(50);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ActionControllerTest, ASecondRepairQuestionForOneAttemptIsDeclinedWithoutADialog)
{
    auto actions = make(&session);
    // A failed fake task with an attempt token, a repair plan and a pending confirmation.
    auto task = fakeTask("named:Broken", Failed);
    task->attemptToken = "attempt-1";
    task->repairPlan = QJsonObject{{"directory", "/somewhere"}};
    task->repairConfirmationPending = true;
    emit manager->repairConfirmationRequested(task->entryId, task->attemptToken, task->repairPlan);
    // The same question is sent twice for one attempt.
    emit manager->repairConfirmationRequested(task->entryId, task->attemptToken, task->repairPlan);
    tarsilon::test::spin(50);
    // Only the first question reaches the dialog callback.
    EXPECT_EQ(calls, QStringList{"confirmRepair"});
    // The declined answer clears the pending flag.
    EXPECT_FALSE(task->repairConfirmationPending);
}

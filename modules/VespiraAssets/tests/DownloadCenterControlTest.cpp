// The Download Center's task actions through the cloud page's real download action controller and download
// manager, wired as the module wires them, against the loopback cloud server.
#include "DownloadCenterActionWiring.h"
#include "DownloadCenterItems.h"
#include "DownloadFilterProxyModel.h"
#include "DownloadRoadFixture.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterVespiraView.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxStyleButton.h>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;
using downloadroad::server;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

// Fixture: a signed-in cloud page and a shown Download Center, joined by the progress signal and
// the action wiring, so that clicks in the center reach the page's download manager.
class DownloadCenterControlTest : public DownloadRoadTest
{
protected:
    void SetUp() override
    {
        // The application is initialised once per process, while SetUp runs for every test.
        if (!UxApplication::isInitialized())
            UxApplication::init();
        DownloadRoadTest::SetUp();
        // When the base setup has failed fatally, the rest is skipped; gtest then skips the test
        // body, and TearDown still runs on null pointers.
        if (HasFatalFailure())
            return;
        page = std::make_unique<ResourceCenterVespiraView>();
        // Points the session at the loopback server's API so every later request stays local.
        page->sessionAdapter()->setServiceEndpoint(China, server().apiBaseUrl(), false);
        ASSERT_TRUE(signIn(*page->sessionAdapter()));
        // The snapshot's region and account scope go to the center below, so the center shows the
        // tasks of this account.
        const SessionSnapshot s = page->sessionAdapter()->sessionSnapshot();

        // As the module wires the Download Center to the cloud page.
        center = std::make_unique<ResourceCenterDownloadCenterView>();
        center->resize(1100, 700);
        center->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(center.get()));
        ASSERT_TRUE(waitUntil([&] { return center->historyLoaded(); }));
        center->setAccountContext(true, ServiceRegion(s.serviceRegion), s.accountScopeId);
        // Progress from the page reaches the center only through this connection, and the rows the
        // tests select come from that progress.
        QObject::connect(page.get(), &ResourceCenterVespiraView::downloadProgressChanged, center.get(),
                         &ResourceCenterDownloadCenterView::applyDownloadProgress);
        // Pause and resume requests raised by the center are sent on to the page's controller.
        connectDownloadCenterActions(center.get(), page->downloadActionController());
    }
    void TearDown() override
    {
        // Stalls are released first so that no transfer is still held when the page and its
        // manager are destroyed; the center goes before the page it listens to.
        server().tls().releaseStalls();
        center.reset();
        page.reset();
        DownloadRoadTest::TearDown();
    }

    // A result of its own data set (so its own task and folder) served by the one download route.
    Entry result(const QString& name) const
    {
        // Starting from the session's entry keeps its region and account scope; only ids and names
        // change, so every name gives a separate task.
        Entry e = downloadroad::entryFor(page->sessionAdapter()->sessionSnapshot());
        e.kind = 2;
        e.entryId = QStringLiteral("entry-") + name;
        e.dataSetId = QStringLiteral("ds-") + name;
        e.dataSetName = QStringLiteral("Data ") + name;
        // The download file must name the same data set as the entry.
        e.downloadFile.dataSetId = e.dataSetId;
        e.name = name;
        return e;
    }
    CloudDownloadManager* downloads() const { return page->downloadManager(); }
    int statusOf(const QString& taskId) const
    {
        const auto task = downloads()->task(taskId);
        // -1 when the manager knows no task with that id.
        return task ? task->status : -1;
    }
    QModelIndex rowOf(const QString& taskId) const
    {
        // Rows in the item table are keyed "task:" plus the task id; the source index is mapped
        // into the active proxy because the list shows the proxy.
        return center->activeProxy()->mapFromSource(
            center->sourceModel()->index(center->itemTable().rowOf(QStringLiteral("task:") + taskId), 0));
    }
    void select(const QStringList& taskIds)
    {
        // Cleared first so that afterwards exactly the given rows are selected.
        center->activeList()->selectionModel()->clearSelection();
        for (const QString& id : taskIds)
            center->activeList()->selectionModel()->select(rowOf(id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void doubleClick(const QString& taskId)
    {
        const QModelIndex index = rowOf(taskId);
        // Scrolled into view first so the row's rect lies inside the viewport.
        center->activeList()->scrollTo(index);
        const QRect rect = center->activeList()->visualRect(index);
        // A point inside the row, 60 px from its left edge and 24 px below its top.
        const QPoint at(rect.left() + 60, rect.top() + 24);
        QTest::mouseClick(center->activeList()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(center->activeList()->viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<ResourceCenterVespiraView> page;
    std::unique_ptr<ResourceCenterDownloadCenterView> center;
};

TEST_F(DownloadCenterControlTest, PauseResumeAndDoubleClicksReachTheManager)
{
    // A failed task: the download information is refused.
    tarsilon::test::RouteFault refused;
    refused.status = 503;
    // The 503 answer on the download-info route makes this task end as Failed; faults are cleared
    // afterwards so the later tasks, and the retry at the end, get their information.
    server().tls().setFault(tarsilon::test::LoopbackCloudServer::downloadInfoPath(), refused);
    const Entry failedEntry = result("failed");
    const QString failed = downloads()->startDownload(failedEntry);
    ASSERT_FALSE(failed.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return statusOf(failed) == Failed; }, 60000)) << statusOf(failed);
    server().tls().clearFaults();

    // A running task held half way, and a paused one.
    tarsilon::test::FileRoute stall;
    // The transfer stops at half the archive, so the running task stays Downloading with some
    // bytes received and never completes.
    stall.stallAfterBytes = downloadroad::fixture().archiveSize / 2;
    server().setDownloadFileRoute(stall);
    const Entry runningEntry = result("running");
    const QString running = downloads()->startDownload(runningEntry);
    ASSERT_FALSE(running.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return downloads()->task(running) && downloads()->task(running)->bytesReceived > 0; }, 60000));
    const Entry pausedEntry = result("paused");
    const QString paused = downloads()->startDownload(pausedEntry);
    ASSERT_FALSE(paused.isEmpty());
    // Pausing goes by entry id, not by task id.
    ASSERT_TRUE(downloads()->pauseDownload(pausedEntry.entryId));
    ASSERT_TRUE(waitUntil([&] { return statusOf(paused) == Paused && statusOf(running) == Downloading; }, 30000))
        << statusOf(paused) << " " << statusOf(running);
    center->showDownloadingPage();
    // The failed, running and paused tasks all appear on the downloading page.
    ASSERT_TRUE(waitUntil([&] { return center->activeProxy()->rowCount() == 3; }));

    QSignalSpy pauses(center.get(), &ResourceCenterDownloadCenterView::pauseDownloadRequested);
    QSignalSpy resumes(center.get(), &ResourceCenterDownloadCenterView::resumeDownloadsRequested);

    // Pause Selected over the running and the paused task: one pause, and the running task stops.
    select({running, paused});
    center->pauseSelectedButton()->click();
    EXPECT_EQ(pauses.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return statusOf(running) == Paused; }, 30000)) << statusOf(running);
    EXPECT_EQ(statusOf(paused), Paused);

    // Resume Selected: one list, and both go on.
    select({running, paused});
    center->resumeSelectedButton()->click();
    ASSERT_EQ(resumes.count(), 1);
    // The first argument of the first emission holds the entry ids; it is sorted because the
    // emitted order is not checked.
    QStringList resumed = resumes.first().first().toStringList();
    resumed.sort();
    EXPECT_EQ(resumed, QStringList({pausedEntry.entryId, runningEntry.entryId}));
    // Any status other than Paused counts as resumed.
    ASSERT_TRUE(waitUntil([&] { return statusOf(running) != Paused && statusOf(paused) != Paused; }, 30000));

    // Double clicks. A verifying row that names the paused task's entry resumes nothing.
    ASSERT_TRUE(downloads()->pauseDownload(pausedEntry.entryId));
    ASSERT_TRUE(waitUntil([&] { return statusOf(paused) == Paused; }, 30000));
    CloudDownloadProgress verifying;
    verifying.filled = true;
    // A made-up row with its own task id but the paused task's entry id; double-clicking it must
    // not resume the paused task through that entry.
    verifying.taskId = QStringLiteral("verifying-task");
    verifying.entryId = pausedEntry.entryId;
    verifying.serviceRegion = pausedEntry.serviceRegion;
    verifying.accountScopeId = pausedEntry.accountScopeId;
    verifying.displayName = QStringLiteral("Verifying.ply");
    verifying.status = Verifying;
    center->applyDownloadProgress(verifying);
    ASSERT_TRUE(waitUntil([&] { return center->itemTable().contains(QStringLiteral("task:verifying-task")); }));
    doubleClick(QStringLiteral("verifying-task"));
    // Gives a wrongly sent resume time to act before the paused task's status is checked.
    spin(300);
    EXPECT_EQ(statusOf(paused), Paused);

    // A paused task resumes; a failed one is tried again.
    doubleClick(paused);
    EXPECT_TRUE(waitUntil([&] { return statusOf(paused) != Paused; }, 30000)) << statusOf(paused);
    doubleClick(failed);
    // The faults are gone, so the retried task can get its download information.
    EXPECT_TRUE(waitUntil([&] { return statusOf(failed) != Failed; }, 30000)) << statusOf(failed);
}

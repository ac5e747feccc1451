/*
 * Drives the Download Center page end to end: the fixture's real download manager fetches an entry
 * from a loopback server, and the page turns each progress snapshot into rows. SetUp builds the
 * page, waits for its history to load, gives it the session's account context and then connects
 * two slots to the manager's progress signal. Qt runs slots in the order they were connected, so
 * the page's own handler updates the row before the recorder samples that row's percent. Tests
 * start or stop downloads through the manager and poll the page's item table and its active and
 * completed proxies until the expected rows appear or vanish.
 */
#include "DownloadFilterProxyModel.h"
#include "DownloadRoadFixture.h"
#include "ResourceCenterDownloadCenterView.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>

#include <QApplication>
#include <QStandardItemModel>

using namespace ResourceCenterVespira;
using namespace ResourceCenterDownloadCenter;
using namespace downloadroad;
using tarsilon::test::waitUntil;

namespace {

// The page fed by the real download manager against the loopback server.
class DownloadCenterRoadTest : public DownloadRoadTest
{
protected:
    void SetUp() override
    {
        // The application singleton is created once per process; later fixtures reuse it instead
        // of initialising again.
        if (!UxApplication::isInitialized())
            UxApplication::init();
        // Base setup runs first because the page and the connections below use its manager and
        // session.
        DownloadRoadTest::SetUp();
        page = std::make_unique<ResourceCenterDownloadCenterView>();
        // If the history never loads, this fatal assertion ends SetUp and gtest skips the test
        // body.
        ASSERT_TRUE(waitUntil([&] { return page->historyLoaded(); }));
        const SessionSnapshot s = session.sessionSnapshot();
        // The active list shows task rows only for a concrete region and a matching trimmed scope,
        // so without this call the task row would stay hidden.
        page->setAccountContext(true, ServiceRegion(s.serviceRegion), s.accountScopeId);
        QObject::connect(manager.get(), &CloudDownloadManager::downloadProgressChanged, page.get(),
                         &ResourceCenterDownloadCenterView::applyDownloadProgress);
        // Connected after the page's slot, so the row already holds the new snapshot's percent
        // when this runs. Snapshots that are not Downloading or carry no task id are skipped.
        QObject::connect(manager.get(), &CloudDownloadManager::downloadProgressChanged, page.get(),
                         [this](const CloudDownloadProgress& p) {
                             if (p.status == Downloading && !p.taskId.isEmpty()) {
                                 const QModelIndex row = rowOf(QStringLiteral("task:") + p.taskId);
                                 if (row.isValid())
                                     seenPercents << row.data(PercentRole).toInt();
                             }
                         });
    }
    void TearDown() override
    {
        // The page is destroyed while the manager it is connected to still exists.
        page.reset();
        DownloadRoadTest::TearDown();
    }
    QModelIndex rowOf(const QString& key) const
    {
        // A negative row from the item table becomes an invalid index, which the recorder checks
        // before reading data.
        const int row = page->itemTable().rowOf(key);
        return row < 0 ? QModelIndex() : page->sourceModel()->index(row, 0);
    }

    std::unique_ptr<ResourceCenterDownloadCenterView> page;
    // Percents read from the task row in signal order; the first test checks that they never
    // decrease.
    QList<int> seenPercents;
};

TEST_F(DownloadCenterRoadTest, ADownloadFillsOneTaskRowThatBecomesItsHistoryRow)
{
    const QString id = manager->startDownload(entry);
    ASSERT_FALSE(id.isEmpty());
    const QString taskKey = QStringLiteral("task:") + id;
    // The task row appears asynchronously, once the page has handled the manager's first snapshot.
    ASSERT_TRUE(waitUntil([&] { return page->itemTable().contains(taskKey); }));
    EXPECT_EQ(page->activeProxy()->rowCount(), 1);
    // Waits up to 120000 ms for Downloaded, then runs pending events before the row checks.
    ASSERT_TRUE(waitForStatus(id, Downloaded, 120000));
    QApplication::processEvents();

    // The row followed the snapshots (percent never went back) and is now the stored record's row.
    for (int i = 1; i < seenPercents.size(); ++i)
        EXPECT_GE(seenPercents.at(i), seenPercents.at(i - 1));
    // The task row is removed rather than renamed; the completed list gets its own row, keyed
    // "history:...".
    EXPECT_FALSE(page->itemTable().contains(taskKey));
    EXPECT_EQ(page->activeProxy()->rowCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return page->completedProxy()->rowCount() == 1; }));
    const QModelIndex row = page->completedProxy()->index(0, 0);
    EXPECT_TRUE(row.data(KeyRole).toString().startsWith(QStringLiteral("history:")));
    // The history refresh that the Downloaded snapshot started brings the record's availability.
    EXPECT_TRUE(waitUntil([&] {
        return page->completedProxy()->index(0, 0).data(AvailabilityRole).toString() == QStringLiteral("Available");
    }));
    // After the refresh, the page reports exactly one ready materialization for the stored record.
    EXPECT_EQ(page->readyMaterializations().size(), 1);

    // Downloading it again into the same folder hides the completed row from Resolving on.
    const QString again = manager->startDownload(entry);
    // The second start may return an empty id; the hide-and-stop check runs only when a second
    // download actually started.
    if (!again.isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return page->completedProxy()->rowCount() == 0; }));
        // Stopping goes by entry id, not task id, so the new download is ended before teardown.
        manager->stopDownload(entry.entryId);
        waitForStatus(again, -1);
    }
}

TEST_F(DownloadCenterRoadTest, CanceledRemovesTheRow)
{
    const QString id = manager->startDownload(entry);
    ASSERT_FALSE(id.isEmpty());
    const QString taskKey = QStringLiteral("task:") + id;
    ASSERT_TRUE(waitUntil([&] { return page->itemTable().contains(taskKey); }));
    // Stop is addressed by entry id; the row keyed by the task id must then leave the table.
    ASSERT_TRUE(manager->stopDownload(entry.entryId));
    ASSERT_TRUE(waitUntil([&] { return !page->itemTable().contains(taskKey); }));
    EXPECT_EQ(page->activeProxy()->rowCount(), 0);
}

} // namespace

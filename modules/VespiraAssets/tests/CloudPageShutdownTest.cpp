// The cloud page going away while it prepares local data: queued materialisations are dropped, the
// running one is waited for within the page's bound, and nothing queued starts afterwards.
#include "MaterializationFixture.h"
#include "MaterializationPublication.h"
#include "ResourceCenterVespiraView.h"
#include "VespiraNavigationLog.h"

#include "TestSupport.h"

#include <AppSettingsManager.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <thread>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

QByteArray navigationLog()
{
    QFile f(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool begun(int operation)
{
    return navigationLog().contains("materialization.begin operationId=vespira-materialize-" + QByteArray::number(operation)
                                    + ' ');
}

bool canceled(int operation)
{
    return navigationLog().contains("operationId=vespira-materialize-" + QByteArray::number(operation)
                                    + " event=REQUEST_CANCELED");
}

} // namespace

class CloudPageShutdownTest : public MaterializationFixture
{
protected:
    void SetUp() override
    {
        MaterializationFixture::SetUp();
        // An explicit region: no detection runs against the default hosts.
        AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("china"));
        QFile::remove(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
        for (const char* name : {"first", "second", "third"})
            roots << downloaded(name, "model.zip", {testarchives::file("scene.ply", "ply")});
    }

    // A downloaded entry the page can open.
    static ResourceCenterVespira::Entry openable(const QString& root)
    {
        ResourceCenterVespira::Entry e = entryFor(root);
        e.downloadState = 5;
        return e;
    }

    // The page runs the first open (held at its result folder by `gate`) and queues the other two.
    std::unique_ptr<ResourceCenterVespiraView> pageWithQueuedOpens()
    {
        auto page = std::make_unique<ResourceCenterVespiraView>();
        page->openLocalResult(openable(roots[0]));
        EXPECT_TRUE(waitUntil([] { return begun(1); }));
        page->openLocalResult(openable(roots[1]));
        page->openLocalResult(openable(roots[2]));
        EXPECT_EQ(page->materializationService()->activeOperationCount(), 3);
        return page;
    }

    QStringList roots;
};

TEST_F(CloudPageShutdownTest, DestructionDropsQueuedOpensAndWaitsForTheRunningOne)
{
    auto gate = std::make_unique<VespiraMaterialization::MaterializationPathGate>(roots[0]);
    auto page = pageWithQueuedOpens();
    ASSERT_FALSE(HasFailure());

    // The gate opens from another thread while the destructor waits.
    std::atomic_bool released{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        gate.reset();
    });
    page.reset();
    const bool releasedBeforeReturn = released;
    opener.join();
    EXPECT_TRUE(releasedBeforeReturn) << "the destructor returned while the open still ran";
    EXPECT_TRUE(canceled(1)) << "the running open ended (at its cancellation flag) before the page went";

    spin(300);
    EXPECT_FALSE(begun(2));
    EXPECT_FALSE(begun(3));
    EXPECT_FALSE(QFileInfo::exists(roots[0] + "/.extracting"));
}

TEST_F(CloudPageShutdownTest, DestructionGivesUpOnAStuckOpenAfterItsBound)
{
    auto gate = std::make_unique<VespiraMaterialization::MaterializationPathGate>(roots[0]);
    auto page = pageWithQueuedOpens();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(page->materializationService()->shutdownWaitMsec(), ResourceCenterVespiraView::MaterializationWaitMsec);
    page->materializationService()->setShutdownWaitMsec(300);

    QElapsedTimer timer;
    timer.start();
    page.reset();
    EXPECT_LT(timer.elapsed(), 10000) << "the destructor waits a bounded time";
    EXPECT_FALSE(canceled(1)) << "the open is still held";

    // The abandoned open ends on its own once released; the queued ones never start.
    gate.reset();
    ASSERT_TRUE(waitUntil([] { return canceled(1); }));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(base + "/Org/.locks"); }));
    spin(300);
    EXPECT_FALSE(begun(2));
    EXPECT_FALSE(begun(3));
}

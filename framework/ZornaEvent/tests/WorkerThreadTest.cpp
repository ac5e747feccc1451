/*
 * Tests the bus's worker routes: each payload arrives in send order on a single thread per route
 * kind, and reserved and pool threads differ from each other and from the GUI thread. A pool route
 * for id 2000 is dropped with a critical record, while the other routes of that send still
 * deliver.
 */
#include "BusTestSupport.h"
#include "MessageCapture.h"
#include "TestSupport.h"

#include <mutex>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Handlers append from worker threads while the test thread polls size(), so both go through the
// mutex.
struct Seen {
    std::mutex mutex;
    QList<int> values;
    QSet<QThread*> threads;
    void add(int v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values << v;
        threads << QThread::currentThread();
    }
    int size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
};

// The handler keeps a reference to seen, so each test removes its routes before its Seen objects
// leave scope; an empty payload list records 0.
int recordOn(ZornaEventType id, EventThreadType thread, Seen& seen)
{
    return ZornaEventManager::registerEvent(
        id, [&seen](const QVariant& payload) { seen.add(payload.toList().value(0).toInt()); }, nullptr, thread);
}

} // namespace

TEST(BusWorkers, WorkerRoutesRunInOrderOnTheirOwnThread)
{
    Seen reserved, pool, gui;
    const ZornaEventType id = testEvent(301);
    const int r = recordOn(id, EventThreadType::ReservedSubThread, reserved);
    const int p = recordOn(id, EventThreadType::PoolThread, pool);
    const int g = recordOn(id, EventThreadType::GuiThread, gui);
    for (int i = 0; i < 50; ++i)
        ZornaEventManager::sendEvent(id, i);
    ASSERT_TRUE(waitUntil([&] { return reserved.size() == 50 && pool.size() == 50 && gui.size() == 50; }));

    QList<int> expected;
    for (int i = 0; i < 50; ++i)
        expected << i;
    EXPECT_EQ(reserved.values, expected);
    EXPECT_EQ(pool.values, expected);
    EXPECT_EQ(gui.values, expected);
    // ASSERT rather than EXPECT because the checks below dereference begin(), which an empty set
    // would not allow.
    ASSERT_EQ(reserved.threads.size(), 1);
    ASSERT_EQ(pool.threads.size(), 1);
    QThread* const guiThread = QCoreApplication::instance()->thread();
    EXPECT_NE(*reserved.threads.begin(), guiThread);
    EXPECT_NE(*pool.threads.begin(), guiThread);
    EXPECT_NE(*reserved.threads.begin(), *pool.threads.begin());
    EXPECT_EQ(gui.threads, QSet<QThread*>{guiThread});
    for (int rid : {r, p, g})
        ZornaEventManager::removeEvent(rid);
}

TEST(BusWorkers, PoolRoutesServeIdsBelow2000Only)
{
    MessageCapture capture;
    Seen low, high, gui;
    const int a = recordOn(ZornaEventType(1999), EventThreadType::PoolThread, low);
    const int b = recordOn(ZornaEventType(2000), EventThreadType::PoolThread, high);
    const int c = recordOn(ZornaEventType(2000), EventThreadType::GuiThread, gui);
    ZornaEventManager::sendEvent(ZornaEventType(1999), 1);
    ZornaEventManager::sendEvent(ZornaEventType(2000), 2);
    ASSERT_TRUE(waitUntil([&] { return low.size() == 1 && gui.size() == 1; }));
    // After the expected deliveries have arrived, a short pause gives a wrongly delivered pool
    // route for 2000 time to show up.
    spin(30);
    EXPECT_EQ(high.size(), 0);
    EXPECT_EQ(gui.values, QList<int>{2}) << "the other groups of the send are still delivered";
    EXPECT_EQ(capture.texts(QtCriticalMsg), QStringList{"Pool msg thread not found! Type: 2000 TargetIndex: 2"});
    for (int rid : {a, b, c})
        ZornaEventManager::removeEvent(rid);
}

/*
 * Checks that once aboutToQuit has fired, a send to an event with a reserved-sub-thread route and
 * a pool route reaches neither handler and instead leaves one critical record per dropped route.
 */
#include "BusTestSupport.h"
#include "MessageCapture.h"
#include "TestSupport.h"

#include <QAtomicInt>
#include <gtest/gtest.h>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

// Runs in its own process: after aboutToQuit the bus's workers are gone for good.
TEST(BusWorkers, AfterAboutToQuitWorkerRoutesAreDroppedWithACriticalRecord)
{
    QAtomicInt calls;
    const ZornaEventType id = testEvent(350);
    ZornaEventManager::registerEvent(id, [&](const QVariant&) { calls.fetchAndAddOrdered(1); }, nullptr,
                                     EventThreadType::ReservedSubThread);
    ZornaEventManager::registerEvent(id, [&](const QVariant&) { calls.fetchAndAddOrdered(1); }, nullptr,
                                     EventThreadType::PoolThread);
    ZornaEventManager::sendEvent(id);
    // Both routes must have run once before quitting, so the count of 2 checked later shows that
    // no handler ran afterwards.
    ASSERT_TRUE(waitUntil([&] { return calls.loadAcquire() == 2; }));

    // DirectConnection emits the signal on this thread before the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // Created after the quit so that only records from the second send are compared.
    MessageCapture capture;
    ZornaEventManager::sendEvent(id);
    spin(50);
    EXPECT_EQ(calls.loadAcquire(), 2);
    EXPECT_EQ(capture.texts(QtCriticalMsg),
              QStringList({"Target thread index 0 not found!",
                           QString("Pool msg thread not found! Type: %1 TargetIndex: 1").arg(int(id))}));
}

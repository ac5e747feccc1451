#include "BusTestSupport.h"
#include "TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

// Several threads register, send and remove routes of every kind at once (through ids, receivers
// and scopes) while the GUI thread delivers. Built with -DTARSILON_SANITIZE=thread this is the
// race detector's test of the bus.
TEST(BusConcurrency, RegisterSendAndRemoveFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    const ZornaEventType shared = testEvent(501);     // every thread competes for its one sync route
    const ZornaEventType gatherId = testEvent(502);
    std::atomic<int> delivered{0};
    std::atomic<int> syncWins{0};
    std::atomic<int> finished{0};

    auto work = [&](int t) {
        const ZornaEventType own = testEvent(510 + t);
        for (int round = 0; round < kRounds; ++round) {
            const quint64 scope = ZornaEventManager::createRegistrationScope();
            const bool scoped = round % 3 == 0 && ZornaEventManager::enterRegistrationScope(scope);
            auto receiver = std::make_unique<QObject>();
            QList<int> ids;
            for (EventThreadType thread : {EventThreadType::GuiThread, EventThreadType::ReservedSubThread,
                                           EventThreadType::PoolThread}) {
                ids << ZornaEventManager::registerEvent(
                    own, [&delivered](const QVariant&) { delivered.fetch_add(1); },
                    round % 2 ? receiver.get() : nullptr, thread);
            }
            const int sync = ZornaEventManager::registerSyncEvent(
                shared, [](const QVariant& p) { return p; }, round % 2 ? receiver.get() : nullptr);
            if (sync > 0) {
                syncWins.fetch_add(1);
                ids << sync;
            }
            // Without a receiver: other threads' answers would carry QPointers to it, whose
            // reference counting happens inside Qt where the race detector cannot follow it.
            ids << ZornaEventManager::registerGatherEvent(gatherId, [](const QVariant&) { return QVariant(1); }, nullptr);
            if (scoped)
                ZornaEventManager::leaveRegistrationScope(scope);

            ZornaEventManager::sendEvent(own, round);
            ZornaEventManager::sendEvent(shared, round);
            ZornaEventManager::sendSyncEvent(shared, round);
            ZornaEventManager::sendGatherEvent(gatherId, round);
            // Routes are removed right after their sends, so a starved delivery thread can miss them
            // all: the first round keeps its routes until something was delivered.
            if (round == 0) {
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (delivered.load() == 0 && std::chrono::steady_clock::now() < bound)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }

            switch (round % 3) {
            case 0:
                ZornaEventManager::removeRegistrationScope(scope);
                break;
            case 1:
                receiver.reset();
                break;
            default:
                break;
            }
            for (int id : ids)
                ZornaEventManager::removeEvent(id);
            ZornaEventManager::removeRegistrationScope(scope);
        }
        finished.fetch_add(1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    ASSERT_TRUE(waitUntil([&] { return finished.load() == kThreads; }, 120000));
    for (auto& thread : threads)
        thread.join();
    spin(100); // let queued deliveries drain

    EXPECT_GT(syncWins.load(), 0);
    EXPECT_GT(delivered.load(), 0);
    // Nothing is left behind: the contested sync route is free and no gather route answers.
    const int again = ZornaEventManager::registerSyncEvent(shared, [](const QVariant&) { return QVariant(); }, nullptr);
    EXPECT_GT(again, 0);
    EXPECT_TRUE(ZornaEventManager::sendGatherEvent(gatherId).isEmpty());
    ZornaEventManager::removeEvent(again);
    const int before = delivered.load();
    for (int t = 0; t < kThreads; ++t)
        ZornaEventManager::sendEvent(testEvent(510 + t));
    spin(50);
    EXPECT_EQ(delivered.load(), before);
}

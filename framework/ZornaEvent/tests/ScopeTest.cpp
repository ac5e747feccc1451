/*
 * Tests registration scopes. A scope id is entered on one thread, and routes registered on that
 * thread while it is entered belong to the scope. removeRegistrationScope removes the scope's
 * routes and returns how many it removed. The tests cover which routes are counted, that entering
 * is bound to one thread and does not nest, that handler copies are released on removal, and what
 * describeRegistrationScope lists.
 */
#include "BusTestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

QVariant none(const QVariant&)
{
    return QVariant();
}

// Registers one handler-free route of each kind (asynchronous on the GUI thread, synchronous,
// gather) and returns how many got a positive id, so 3 means all succeeded. The synchronous one
// fails if its event already has a synchronous route.
int registerAllKinds(ZornaEventType async, ZornaEventType sync, ZornaEventType gather, QObject* receiver = nullptr)
{
    int ok = 0;
    ok += ZornaEventManager::registerEvent(async, [](const QVariant&) {}, receiver, EventThreadType::GuiThread) > 0;
    ok += ZornaEventManager::registerSyncEvent(sync, none, receiver) > 0;
    ok += ZornaEventManager::registerGatherEvent(gather, none, receiver) > 0;
    return ok;
}

} // namespace

TEST(RegistrationScope, IdsAreNonZeroAndIncreasing)
{
    const quint64 a = ZornaEventManager::createRegistrationScope();
    const quint64 b = ZornaEventManager::createRegistrationScope();
    EXPECT_GT(a, 0u);
    // Scope ids come from a counter, so consecutive calls give a and a+1. Removing a scope that
    // holds no routes returns 0.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(a), 0);
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(b), 0);
}

TEST(RegistrationScope, EnteringAndLeavingAreBoundToOneThreadAndDoNotNest)
{
    const quint64 a = ZornaEventManager::createRegistrationScope();
    const quint64 b = ZornaEventManager::createRegistrationScope();
    // Neither 0 nor an id never created can be entered.
    EXPECT_FALSE(ZornaEventManager::enterRegistrationScope(0));
    EXPECT_FALSE(ZornaEventManager::enterRegistrationScope(987654321));
    ASSERT_TRUE(ZornaEventManager::enterRegistrationScope(a));
    // While a is entered on this thread, neither a again nor b can be entered, and b cannot be
    // left because it was never entered.
    EXPECT_FALSE(ZornaEventManager::enterRegistrationScope(a));
    EXPECT_FALSE(ZornaEventManager::enterRegistrationScope(b));
    EXPECT_FALSE(ZornaEventManager::leaveRegistrationScope(b));

    bool enteredElsewhere = true, leftElsewhere = true, otherScopeElsewhere = false;
    // On another thread, a (entered here) can be neither entered nor left. b is entered nowhere,
    // so that thread can enter and leave it.
    std::thread([&] {
        enteredElsewhere = ZornaEventManager::enterRegistrationScope(a);
        leftElsewhere = ZornaEventManager::leaveRegistrationScope(a);
        otherScopeElsewhere = ZornaEventManager::enterRegistrationScope(b)
            && ZornaEventManager::leaveRegistrationScope(b);
    }).join();
    EXPECT_FALSE(enteredElsewhere);
    EXPECT_FALSE(leftElsewhere);
    EXPECT_TRUE(otherScopeElsewhere);

    // Removing a while it is entered removes nothing and returns 0. The scope survives this: it is
    // left and entered again afterwards.
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(a), 0) << "an entered scope is not removed";
    EXPECT_TRUE(ZornaEventManager::leaveRegistrationScope(a));
    EXPECT_FALSE(ZornaEventManager::leaveRegistrationScope(a));
    EXPECT_TRUE(ZornaEventManager::enterRegistrationScope(a)) << "a scope can be entered again";
    EXPECT_TRUE(ZornaEventManager::leaveRegistrationScope(a));
    ZornaEventManager::removeRegistrationScope(a);
    ZornaEventManager::removeRegistrationScope(b);
}

TEST(RegistrationScope, RemovalTakesExactlyItsOwnRoutesAndCountsThem)
{
    const ZornaEventType async = testEvent(201), sync = testEvent(202), gather = testEvent(203);
    const ZornaEventType sync2 = testEvent(204), sync3 = testEvent(205), sync4 = testEvent(206);
    const ZornaEventType sync5 = testEvent(207);
    const quint64 scope = ZornaEventManager::createRegistrationScope();

    // These routes are made before entering, so they are outside the scope. They use sync2 so the
    // scope's own synchronous route on sync can still be accepted.
    ASSERT_EQ(registerAllKinds(async, sync2, gather), 3); // before entering
    ASSERT_TRUE(ZornaEventManager::enterRegistrationScope(scope));
    ASSERT_EQ(registerAllKinds(async, sync, gather), 3);
    const int byId = ZornaEventManager::registerEvent(async, [](const QVariant&) {}, nullptr, EventThreadType::GuiThread);
    auto receiver = std::make_unique<QObject>();
    ASSERT_GT(ZornaEventManager::registerSyncEvent(sync5, none, receiver.get()), 0);
    int otherThread = 0;
    // A route registered on another thread while this thread is in the scope does not join it.
    std::thread([&] { otherThread = ZornaEventManager::registerSyncEvent(sync3, none, nullptr); }).join();
    ASSERT_GT(otherThread, 0);

    // Removal is refused while the scope is entered, so every route is still in place for the
    // count below.
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(scope), 0);
    ASSERT_TRUE(ZornaEventManager::leaveRegistrationScope(scope));
    ASSERT_GT(ZornaEventManager::registerSyncEvent(sync4, none, nullptr), 0); // after leaving

    EXPECT_TRUE(ZornaEventManager::removeEvent(byId));
    receiver.reset();
    // The scope made six routes. byId was removed by id and the sync5 route died with its
    // receiver, leaving the three from the second registerAllKinds call: 3. A second removal finds
    // none.
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(scope), 3);
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(scope), 0);

    // The scope's synchronous route is gone; the others' are still there.
    EXPECT_GT(ZornaEventManager::registerSyncEvent(sync, none, nullptr), 0);
    EXPECT_EQ(ZornaEventManager::registerSyncEvent(sync2, none, nullptr), -1);
    EXPECT_EQ(ZornaEventManager::registerSyncEvent(sync3, none, nullptr), -1);
    EXPECT_EQ(ZornaEventManager::registerSyncEvent(sync4, none, nullptr), -1);
    EXPECT_EQ(ZornaEventManager::sendGatherEvent(gather).size(), 1);
}

TEST(RegistrationScope, RemovalReleasesHandlerCopiesOfQueuedDeliveries)
{
    // A handler's captured state must go while the code that made it is still loaded: removing a
    // scope (as a plug-in's unload does) releases it even when a delivery is still queued.
    auto released = std::make_shared<bool>(false);
    struct Marker {
        std::shared_ptr<bool> flag;
        ~Marker() { if (flag) *flag = true; }
    };
    // Marker sets the shared flag when the last copy of the handler, which owns it, is destroyed.
    const quint64 scope = ZornaEventManager::createRegistrationScope();
    ASSERT_TRUE(ZornaEventManager::enterRegistrationScope(scope));
    {
        auto marker = std::make_shared<Marker>();
        marker->flag = released;
        int calls = 0;
        ZornaEventManager::registerEvent(ZornaEventType::ShowCloudDownloads,
                                         [marker, &calls](const QVariant&) { ++calls; }, nullptr,
                                         EventThreadType::GuiThread);
        marker.reset(); // the route's handler holds the only reference now
        ZornaEventManager::leaveRegistrationScope(scope);
        ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
        // Removal counts the one route and has already destroyed the handler, including the copy
        // the posted delivery was waiting with. Running the queue afterwards calls nothing.
        EXPECT_EQ(ZornaEventManager::removeRegistrationScope(scope), 1);
        EXPECT_TRUE(*released);
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
    }
}

TEST(RegistrationScope, DescribesItsLiveRoutesInRegistrationOrder)
{
    // An unknown scope is described as an empty list.
    EXPECT_TRUE(ZornaEventManager::describeRegistrationScope(987654321).isEmpty()) << "unknown scope";
    QObject receiver;
    const quint64 scope = ZornaEventManager::createRegistrationScope();
    ASSERT_TRUE(ZornaEventManager::enterRegistrationScope(scope));
    // Each of the three routes is given &receiver, which every description must report back.
    ASSERT_EQ(registerAllKinds(ZornaEventType(9101), ZornaEventType(9102), ZornaEventType(9103), &receiver), 3);
    const int removed =
        ZornaEventManager::registerEvent(ZornaEventType(9104), [](const QVariant&) {}, nullptr, EventThreadType::GuiThread);
    ASSERT_TRUE(ZornaEventManager::leaveRegistrationScope(scope));
    ZornaEventManager::registerEvent(ZornaEventType(9105), [](const QVariant&) {}, nullptr, EventThreadType::GuiThread);
    ASSERT_TRUE(ZornaEventManager::removeEvent(removed));

    const QList<ZornaRouteDescription> routes = ZornaEventManager::describeRegistrationScope(scope);
    ASSERT_EQ(routes.size(), 3) << "a removed route and one made outside the scope are not listed";
    const std::pair<int, ZornaRouteDescription::Kind> expected[] = {
        {9101, ZornaRouteDescription::Async}, {9102, ZornaRouteDescription::Sync}, {9103, ZornaRouteDescription::Gather}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(routes[i].eventId, expected[i].first) << i;
        EXPECT_EQ(routes[i].kind, expected[i].second) << i;
        EXPECT_EQ(routes[i].receiver, &receiver) << i;
    }
    // The list is in registration order, which matches ascending registration ids.
    EXPECT_LT(routes[0].registrationId, routes[1].registrationId);
    EXPECT_EQ(ZornaEventManager::removeRegistrationScope(scope), 3);
    // Once removed, the scope describes nothing.
    EXPECT_TRUE(ZornaEventManager::describeRegistrationScope(scope).isEmpty());
}

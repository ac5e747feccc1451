/*
 * Tests the asynchronous route kind. Handlers registered with registerEvent run later on the GUI
 * thread, and routes of one event run in registration order. addRecorder turns each call into a
 * "tag:payload" log line, so the order and thread of delivery can be compared. waitUntil and spin
 * pump the event loop so posted deliveries get to run, and each test removes its routes at the
 * end.
 */
#include "BusTestSupport.h"
#include "TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Registers a GUI-thread route that appends "tag:first argument" to log, adding "!off-gui" if it
// ever runs on another thread. The payload arrives as a list, so value(0) is the first argument
// and gives an empty string when there is none. log is captured by reference and must outlive the
// route.
int addRecorder(ZornaEventType id, QStringList& log, const QString& tag, QObject* receiver = nullptr)
{
    return ZornaEventManager::registerEvent(
        id,
        [&log, tag](const QVariant& payload) {
            log << tag + QLatin1Char(':') + payload.toList().value(0).toString() + (onGuiThread() ? "" : "!off-gui");
        },
        receiver, EventThreadType::GuiThread);
}

} // namespace

TEST(EventBus, AsyncHandlersRunLaterOnTheGuiThreadInRegistrationOrder)
{
    const ZornaEventType id = testEvent(1);
    QStringList log;
    QList<int> ids;
    for (const char* tag : {"a", "b", "c"})
        ids << addRecorder(id, log, tag);
    // Registration ids are positive and grow with each registration, so the three ids are strictly
    // ordered.
    EXPECT_GT(ids[0], 0);
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);

    ZornaEventManager::sendEvent(id, QStringLiteral("1"));
    ZornaEventManager::sendEvent(id, QStringLiteral("2"));
    // The log is still empty right after both sends, so delivery is posted for later rather than
    // made inside sendEvent.
    EXPECT_TRUE(log.isEmpty()) << "a handler ran inside the send";
    ASSERT_TRUE(waitUntil([&] { return log.size() == 6; }));
    // All three routes get "1" before any gets "2": one send's deliveries finish before the next
    // send's begin.
    EXPECT_EQ(log, QStringList({"a:1", "b:1", "c:1", "a:2", "b:2", "c:2"}));

    for (int rid : ids)
        EXPECT_TRUE(ZornaEventManager::removeEvent(rid));
}

TEST(EventBus, TheSameHandlerTwiceGivesTwoIdsAndTwoCalls)
{
    const ZornaEventType id = testEvent(2);
    int calls = 0;
    auto handler = [&calls](const QVariant&) { ++calls; };
    const int first = ZornaEventManager::registerEvent(id, handler, nullptr, EventThreadType::GuiThread);
    const int second = ZornaEventManager::registerEvent(id, handler, nullptr, EventThreadType::GuiThread);
    EXPECT_NE(first, second);
    ZornaEventManager::sendEvent(id);
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    // Spinning after the wait checks that no third call arrives, so the same handler registered
    // twice makes two routes, not one merged route.
    spin(20);
    EXPECT_EQ(calls, 2);
    ZornaEventManager::removeEvent(first);
    ZornaEventManager::removeEvent(second);
}

TEST(EventBus, ChangesMadeByHandlersDuringADeliveryApplyFromTheNextOne)
{
    const ZornaEventType id = testEvent(3);
    QStringList log;
    int removedLater = -1;
    int addedLater = -1;
    const int first = ZornaEventManager::registerEvent(
        id,
        [&](const QVariant&) {
            log << "first";
            ZornaEventManager::removeEvent(removedLater);
            // The guard adds the "added" route only on the first delivery; without it every
            // delivery would register one more route.
            if (addedLater < 0)
                addedLater = addRecorder(id, log, "added");
        },
        nullptr, EventThreadType::GuiThread);
    removedLater = addRecorder(id, log, "removed");

    ZornaEventManager::sendEvent(id, QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return !log.isEmpty(); }));
    spin(20);
    // After "x" only "first" is logged. The route removed inside the handler is skipped even in
    // this same delivery, and the route added inside it is not called yet.
    EXPECT_EQ(log, QStringList({"first"}));

    ZornaEventManager::sendEvent(id, QStringLiteral("y"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 3; }));
    // On "y" the added route runs after "first" because it was registered later, and the removed
    // route stays gone.
    EXPECT_EQ(log, QStringList({"first", "first", "added:y"}));
    ZornaEventManager::removeEvent(first);
    ZornaEventManager::removeEvent(addedLater);
}

TEST(EventBus, RoutesDieWithTheirReceiverAlsoAfterASendIsQueued)
{
    const ZornaEventType id = testEvent(4);
    QStringList log;
    auto receiver = std::make_unique<QObject>();
    const int dying = addRecorder(id, log, "dying", receiver.get());
    const int staying = addRecorder(id, log, "staying");

    ZornaEventManager::sendEvent(id, QStringLiteral("1"));
    // The receiver dies after the send has posted its delivery but before that delivery runs. Its
    // call is dropped rather than run, and its route is already removed.
    receiver.reset(); // before the posted call runs
    ASSERT_TRUE(waitUntil([&] { return log.size() == 1; }));
    spin(20);
    EXPECT_EQ(log, QStringList({"staying:1"}));
    EXPECT_FALSE(ZornaEventManager::removeEvent(dying)) << "the route should be gone with its receiver";

    // A route without a receiver stays until it is removed: true once, then false.
    EXPECT_TRUE(ZornaEventManager::removeEvent(staying));
    EXPECT_FALSE(ZornaEventManager::removeEvent(staying));
    // An id that was never issued is refused the same way as one already removed.
    EXPECT_FALSE(ZornaEventManager::removeEvent(999999));
}

TEST(EventBus, EventsWithoutRoutesAndUnknownThreadTypesDeliverNothing)
{
    ZornaEventManager::sendEvent(testEvent(5), 1); // no route at all
    int calls = 0;
    // EventThreadType(7) is none of the named thread types. Registration still returns a positive
    // id, but sends to it reach no handler.
    const int odd = ZornaEventManager::registerEvent(
        testEvent(6), [&calls](const QVariant&) { ++calls; }, nullptr, EventThreadType(7));
    EXPECT_GT(odd, 0);
    const int removed = ZornaEventManager::registerEvent(
        testEvent(5), [&calls](const QVariant&) { ++calls; }, nullptr, EventThreadType::GuiThread);
    // testEvent(5) is sent once before any route exists and once after its only route was removed;
    // both sends must give zero calls.
    ZornaEventManager::removeEvent(removed);
    ZornaEventManager::sendEvent(testEvent(6));
    ZornaEventManager::sendEvent(testEvent(5));
    spin(50);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ZornaEventManager::removeEvent(odd));
}

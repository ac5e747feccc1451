/*
 * Tests synchronous routes and gather routes. A synchronous route allows one route per event, and
 * sendSyncEvent returns that handler's reply on the caller's thread. sendGatherEvent calls every
 * route of the event in registration order and returns one ZornaGatherResult per answer, with its
 * registration id and receiver. answer builds a handler that ignores the payload and returns a
 * fixed value.
 */
#include "BusTestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// The value is captured by copy, so the handler keeps returning it after the caller's argument is
// gone.
std::function<QVariant(const QVariant&)> answer(const QVariant& value)
{
    return [value](const QVariant&) { return value; };
}

} // namespace

TEST(SyncEvent, AnswersOnTheSendersThreadBeforeTheSendReturns)
{
    const ZornaEventType id = testEvent(101);
    // With no route the reply is an invalid QVariant.
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(id).isValid()) << "no route: an invalid reply";

    const int rid = ZornaEventManager::registerSyncEvent(
        id,
        [](const QVariant& payload) {
            // The reply is twice the first argument, plus 1000 off the GUI thread. 21 sent from
            // the GUI thread gives 42, and 1 sent from a worker gives 2 + 1000 = 1002.
            return QVariant(payload.toList().value(0).toInt() * 2 + (onGuiThread() ? 0 : 1000));
        },
        nullptr);
    ASSERT_GT(rid, 0);
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(id, 21).toInt(), 42);

    int fromWorker = 0;
    std::thread([&] { fromWorker = ZornaEventManager::sendSyncEvent(id, 1).toInt(); }).join();
    EXPECT_EQ(fromWorker, 1002) << "the handler must run on the sending thread";
    ZornaEventManager::removeEvent(rid);
}

TEST(SyncEvent, ASecondRouteIsRefusedUntilTheFirstIsGone)
{
    // Each Removal is one way a synchronous route can end: by id, by destroying its receiver, or
    // by removing its scope. Every round uses a fresh event id, receiver and scope.
    struct Removal {
        const char* how;
        std::function<void(int id, std::unique_ptr<QObject>& receiver, quint64 scope)> remove;
    };
    const QList<Removal> removals = {
        {"by id", [](int id, std::unique_ptr<QObject>&, quint64) { EXPECT_TRUE(ZornaEventManager::removeEvent(id)); }},
        {"by receiver", [](int, std::unique_ptr<QObject>& r, quint64) { r.reset(); }},
        {"by scope", [](int, std::unique_ptr<QObject>&, quint64 s) { EXPECT_EQ(ZornaEventManager::removeRegistrationScope(s), 1); }},
    };
    int n = 0;
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.how);
        const ZornaEventType id = testEvent(110 + n++);
        auto receiver = std::make_unique<QObject>();
        const quint64 scope = ZornaEventManager::createRegistrationScope();
        ASSERT_TRUE(ZornaEventManager::enterRegistrationScope(scope));
        // The first route is made inside the scope and with the receiver, so each of the three
        // removals applies to it.
        const int first = ZornaEventManager::registerSyncEvent(id, answer(1), receiver.get());
        ASSERT_TRUE(ZornaEventManager::leaveRegistrationScope(scope));
        ASSERT_GT(first, 0);
        // A second synchronous route is refused with -1 whether or not it has a receiver, and the
        // first route still answers 1.
        EXPECT_EQ(ZornaEventManager::registerSyncEvent(id, answer(2), receiver.get()), -1);
        EXPECT_EQ(ZornaEventManager::registerSyncEvent(id, answer(2), nullptr), -1);
        EXPECT_EQ(ZornaEventManager::sendSyncEvent(id).toInt(), 1);

        removal.remove(first, receiver, scope);
        // After removal no route answers, and a new registration is accepted with a larger id than
        // the first.
        EXPECT_FALSE(ZornaEventManager::sendSyncEvent(id).isValid());
        const int second = ZornaEventManager::registerSyncEvent(id, answer(2), nullptr);
        EXPECT_GT(second, first);
        EXPECT_EQ(ZornaEventManager::sendSyncEvent(id).toInt(), 2);
        ZornaEventManager::removeEvent(second);
        // By this point the scope holds no route, since the first route was removed in one of the
        // three ways.
        ZornaEventManager::removeRegistrationScope(scope);
    }
}

TEST(SyncEvent, HandlersMayCallTheBusAgain)
{
    const ZornaEventType id = testEvent(120);
    const ZornaEventType other = testEvent(121);
    int otherId = -1;
    const int rid = ZornaEventManager::registerSyncEvent(
        id,
        [&](const QVariant& payload) -> QVariant {
            const int depth = payload.toList().value(0).toInt();
            if (depth == 0)
                return 0;
            if (otherId < 0)
                otherId = ZornaEventManager::registerSyncEvent(other, answer(7), nullptr);
            return ZornaEventManager::sendSyncEvent(id, depth - 1).toInt() + 1;
        },
        nullptr);
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(id, 5).toInt(), 5);
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(other).toInt(), 7);
    ZornaEventManager::removeEvent(rid);
    ZornaEventManager::removeEvent(otherId);
}

TEST(GatherEvent, CollectsEveryAnswerInRegistrationOrder)
{
    const ZornaEventType id = testEvent(130);
    EXPECT_TRUE(ZornaEventManager::sendGatherEvent(id).isEmpty());

    QObject receiver;
    // The results come back in registration order. a reports &receiver, b reports no receiver, and
    // c appends "c" to the first argument, so "x" gives "xc".
    const int a = ZornaEventManager::registerGatherEvent(id, answer("a"), &receiver);
    const int b = ZornaEventManager::registerGatherEvent(id, answer("b"), nullptr);
    const int c = ZornaEventManager::registerGatherEvent(
        id, [](const QVariant& payload) { return QVariant(payload.toList().value(0).toString() + "c"); }, nullptr);
    const QList<ZornaGatherResult> results = ZornaEventManager::sendGatherEvent(id, QStringLiteral("x"));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].registrationId, a);
    EXPECT_EQ(results[0].receiver.data(), &receiver);
    EXPECT_EQ(results[0].value.toString(), "a");
    EXPECT_EQ(results[1].registrationId, b);
    EXPECT_TRUE(results[1].receiver.isNull());
    EXPECT_EQ(results[2].registrationId, c);
    EXPECT_EQ(results[2].value.toString(), "xc");
    for (int rid : {a, b, c})
        EXPECT_TRUE(ZornaEventManager::removeEvent(rid));
    // After all three routes are removed, sending gathers nothing.
    EXPECT_TRUE(ZornaEventManager::sendGatherEvent(id).isEmpty());
}

TEST(GatherEvent, ARouteRemovedDuringTheSendContributesNothing)
{
    const ZornaEventType id = testEvent(131);
    auto victim = std::make_unique<QObject>();
    // The first handler destroys the second route's receiver during the send, so that route is
    // gone before its turn. Only the first and third routes answer.
    const int first = ZornaEventManager::registerGatherEvent(
        id, [&victim](const QVariant&) { victim.reset(); return QVariant(1); }, nullptr);
    ZornaEventManager::registerGatherEvent(id, answer(2), victim.get());
    const int third = ZornaEventManager::registerGatherEvent(id, answer(3), nullptr);
    const QList<ZornaGatherResult> results = ZornaEventManager::sendGatherEvent(id);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].registrationId, first);
    EXPECT_EQ(results[1].registrationId, third);
    ZornaEventManager::removeEvent(first);
    ZornaEventManager::removeEvent(third);
}

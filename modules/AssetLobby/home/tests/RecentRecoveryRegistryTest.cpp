// The registry of recovery actions offered on recent cards.
#include "RecentRecoveryRegistry.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <memory>

using TarsilonRecentRecovery::ActionRegistration;
using TarsilonRecentRecovery::RequestResult;
using namespace TarsilonUiContribution;

namespace {

// Builds a registration that is valid in every field: default order 200, kind 0, and a handler
// that returns RequestResult{2}. Each refused case below breaks one field of it.
ActionRegistration action(const QString& id, QObject* receiver, int order = 200, int kind = 0)
{
    ActionRegistration r;
    r.stableId = id;
    r.kind = kind;
    r.order = order;
    r.translationContext = "ResourceCenterHomeView";
    r.sourceText = "Download Again";
    r.receiver = receiver;
    r.handler = [](const TarsilonRecentRecovery::Request&) { return RequestResult{2}; };
    return r;
}

TEST(RecentRecoveryRegistry, RegistrationStatuses)
{
    RecentRecoveryRegistry registry;
    QObject a, b, c;
    QThread other;
    QObject elsewhere;
    // Moving `elsewhere` gives it a thread affinity different from the test's thread. The thread
    // `other` is never started, and only the object's affinity differs.
    elsewhere.moveToThread(&other);

    struct Case
    {
        const char* label;
        ActionRegistration registration;
        int status;
    };
    // Takes a copy of a registration, applies one change and returns the copy, so a single field
    // can be made invalid while the rest stay valid.
    auto without = [](ActionRegistration r, auto change) {
        change(r);
        return r;
    };
    // All cases run in order against one registry, so later rows depend on earlier ones. Once
    // "order 9999" has registered "Id" with receiver `a`, the same id with `b` is a
    // DuplicateStableId, and a new id with `a` is a DuplicateOwner. The identical registration
    // repeated is reported as DuplicateOwner rather than accepted. Orders -1 and 10000 are refused
    // while 0 and 9999 pass.
    const Case cases[] = {
        {"leading blank", action(" Id", &a), InvalidStableId},
        {"empty id", action("", &a), InvalidStableId},
        {"order 10000", action("Id", &a, 10000), InvalidOrder},
        {"order -1", action("Id", &a, -1), InvalidOrder},
        {"no receiver", action("Id", nullptr), InvalidArgument},
        {"receiver on another thread", action("Id", &elsewhere), InvalidArgument},
        {"no handler", without(action("Id", &a), [](ActionRegistration& r) { r.handler = nullptr; }), InvalidArgument},
        {"blank context", without(action("Id", &a), [](ActionRegistration& r) { r.translationContext = " "; }),
         InvalidArgument},
        {"blank text", without(action("Id", &a), [](ActionRegistration& r) { r.sourceText = ""; }), InvalidArgument},
        {"order 9999", action("Id", &a, 9999), Registered},
        {"same id, other receiver", action("Id", &b), DuplicateStableId},
        {"receiver owns one already", action("Other", &a), DuplicateOwner},
        {"same registration again", action("Id", &a, 9999), DuplicateOwner},
        {"kind 1 is stored", action("Kind1", &c, 5, 1), Registered},
    };
    for (const Case& k : cases) {
        const OperationResult result = registry.registerAction(k.registration);
        EXPECT_EQ(result.status, k.status) << k.label;
        // The stable id is echoed back exactly as given, even for refused registrations such as "
        // Id".
        EXPECT_EQ(result.stableId, k.registration.stableId) << k.label;
    }
    // Only "Id" (order 9999) and "Kind1" were accepted, hence 2.
    EXPECT_EQ(registry.count(), 2);

    EXPECT_EQ(registry.unregisterAction("Missing").status, NotFound);
    // Trailing blanks are refused as an invalid id rather than trimmed to match "Id".
    EXPECT_EQ(registry.unregisterAction("Id  ").status, InvalidStableId);
    EXPECT_EQ(registry.unregisterAction("Id").status, Unregistered);
    EXPECT_EQ(registry.unregisterAction("Id").status, NotFound);

    // Off the application thread both calls are refused.
    const auto offThread = QtConcurrent::run([&] {
        // QtConcurrent runs the lambda on a pool thread and result() waits for it. Both calls are
        // refused there, so "Kind1" remains and the count stays 1.
        return std::make_pair(registry.registerAction(action("Late", &b)).status, registry.unregisterAction("Kind1").status);
    }).result();
    EXPECT_EQ(offThread.first, WrongThread);
    EXPECT_EQ(offThread.second, WrongThread);
    EXPECT_EQ(registry.count(), 1);
}

TEST(RecentRecoveryRegistry, OffersTheLowestOrderOfALiveKindZeroAction)
{
    RecentRecoveryRegistry registry;
    QList<QString> offers;
    // Records every stable id the observer reports; an empty id stands for no offer.
    registry.setOfferObserver([&](const RecentRecoveryRegistry::OfferedAction& offered) {
        offers.append(offered.registration.stableId);
    });
    auto high = std::make_unique<QObject>();
    auto low = std::make_unique<QObject>();
    QObject kindOne;

    ASSERT_EQ(registry.registerAction(action("High", high.get(), 300)).status, Registered);
    ASSERT_EQ(registry.registerAction(action("Low", low.get(), 100)).status, Registered);
    // Kind 1 with order 0 is lower than both others, yet it is never offered: only kind 0
    // competes.
    ASSERT_EQ(registry.registerAction(action("AAA", &kindOne, 0, 1)).status, Registered);
    EXPECT_EQ(registry.offeredAction().registration.stableId, "Low");
    EXPECT_EQ(registry.offeredAction().receiver.data(), low.get());

    // Destroying the receiver removes its registration, so the count drops from 3 to 2 and the
    // offer falls back to "High".
    low.reset(); // its action goes without any event
    EXPECT_EQ(registry.count(), 2);
    EXPECT_EQ(registry.offeredAction().registration.stableId, "High");

    // Equal orders: the lower stable id.
    QObject tie;
    // "Alpha" and "High" both have order 300; "Alpha" wins because it compares lower as a string.
    ASSERT_EQ(registry.registerAction(action("Alpha", &tie, 300)).status, Registered);
    EXPECT_EQ(registry.offeredAction().registration.stableId, "Alpha");

    registry.removeAll();
    EXPECT_EQ(registry.count(), 0);
    const auto none = registry.offeredAction();
    EXPECT_TRUE(none.registration.stableId.isEmpty());
    EXPECT_FALSE(none.receiver);
    EXPECT_FALSE(bool(none.registration.handler));
    EXPECT_EQ(offers.last(), QString());
    // The observer is called even when the offered id does not change, as the repeated "Low"
    // shows. removeAll ends the list with an empty id.
    EXPECT_EQ(offers.mid(0, 4), (QList<QString>{"High", "Low", "Low", "High"}));
}

} // namespace

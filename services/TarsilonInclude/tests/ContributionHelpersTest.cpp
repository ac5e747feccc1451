// The contributor-side helpers against test routes on the real event bus.
#include "MessageCapture.h"
#include "TarsilonCanvasBottomContribution.h"
#include "TarsilonRecentRecoveryContribution.h"
#include "TarsilonResourceCenterHeaderContribution.h"
#include "TarsilonResourceCenterNavigationContribution.h"
#include "TarsilonTitleBarRightContribution.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;

namespace {

// A host for one register/unregister pair: answers with the scripted statuses and keeps what came in.
struct TestHost
{
    // Serves as the context object of both routes; each loop iteration builds a new host and so a
    // new one.
    QObject routes;
    // By default the host accepts both calls; tests change these to script refusals or unconfirmed
    // removals.
    int registerStatus = Registered;
    int unregisterStatus = Unregistered;
    int registerCalls = 0;
    int unregisterCalls = 0;
    // Holds the first element of the payload list, the registration record, still wrapped in a
    // QVariant.
    QVariant lastRegistration;
    QString lastUnregistered;

    TestHost(ZornaEventType registerEvent, ZornaEventType unregisterEvent)
    {
        // Both families' meta types are registered before any payload is built, since every record
        // crosses the bus inside a QVariant.
        TarsilonUiContribution::registerMetaTypes();
        TarsilonRecentRecovery::registerMetaTypes();
        ZornaEventManager::registerSyncEvent(
            registerEvent,
            [this](const QVariant& payload) {
                ++registerCalls;
                lastRegistration = payload.toList().value(0);
                // The reply's id is a fixed "x"; only the status is scripted.
                return QVariant::fromValue(OperationResult(QStringLiteral("x"), registerStatus));
            },
            &routes);
        ZornaEventManager::registerSyncEvent(
            unregisterEvent,
            [this](const QVariant& payload) {
                ++unregisterCalls;
                lastUnregistered = payload.toList().value(0).toString();
                // Echoes the id it was asked to remove, together with the scripted status.
                return QVariant::fromValue(OperationResult(lastUnregistered, unregisterStatus));
            },
            &routes);
    }
};

// One helper kind under test: how to build it around a widget and how to read the widget it sent.
struct HelperKind
{
    const char* name;
    ZornaEventType registerEvent;
    ZornaEventType unregisterEvent;
    // The exact warning logged when the host refuses a registration; the tests append the status
    // number to it.
    const char* refusedText;
    // The exact warning logged when the host does not confirm a removal, again followed by the
    // status number.
    const char* unconfirmedText;
    std::function<std::function<void(bool)>(QWidget*)> make; // callable: true registers, false unregisters
    // Pulls the widget pointer out of the record the host received, so it can be compared with the
    // widget the helper was given.
    std::function<QObject*(const QVariant&)> sentWidget;
};

template <typename Helper>
std::function<void(bool)> drive(std::shared_ptr<Helper> helper)
{
    // The lambda holds the shared_ptr, so the helper lives as long as the callable; true registers
    // and false unregisters.
    return [helper](bool reg) { reg ? helper->registerContribution() : helper->unregisterContribution(); };
}

std::vector<HelperKind> kinds()
{
    return {
        {"canvas bottom", ZornaEventType::RegisterCanvasBottomItem, ZornaEventType::UnregisterCanvasBottomItem,
         "[Owner] Canvas Bottom contribution registration failed; plugin capability remains active. status=",
         "[Owner] Canvas Bottom contribution unregistration did not reach the host. status=",
         [](QWidget* w) {
             return drive(std::make_shared<CanvasBottomItemContribution>("Item", CanvasStatusRight, 300, w, "Owner"));
         },
         [](const QVariant& v) { return v.value<CanvasBottomItemRegistration>().widget; }},
        {"title bar", ZornaEventType::RegisterTitleBarRightItem, ZornaEventType::UnregisterTitleBarRightItem,
         "[Owner] TitleBar Right contribution registration failed; module capability remains active. status=",
         "[Owner] TitleBar Right contribution unregistration did not reach the host. status=",
         [](QWidget* w) { return drive(std::make_shared<TitleBarRightItemContribution>("Item", 50, w, "Owner")); },
         [](const QVariant& v) { return v.value<TitleBarRightItemRegistration>().widget; }},
        {"header", ZornaEventType::RegisterResourceCenterHeader, ZornaEventType::UnregisterResourceCenterHeader,
         "[Owner] Resource Center Header contribution registration failed; module capability remains active. "
         "stableId=Item status=",
         "[Owner] Resource Center Header contribution unregistration did not reach the host. stableId=Item status=",
         [](QWidget* w) { return drive(std::make_shared<ResourceCenterHeaderContribution>("Item", 50, w, "Owner")); },
         [](const QVariant& v) { return v.value<ResourceCenterHeaderRegistration>().widget; }},
        {"navigation", ZornaEventType::RegisterResourceCenterNavigationNode,
         ZornaEventType::UnregisterResourceCenterNavigationNode,
         "[Owner] Resource Center Navigation contribution registration failed; module capability remains active. "
         "stableId=Item status=",
         "[Owner] Resource Center Navigation contribution unregistration did not reach the host. stableId=Item "
         "status=",
         [](QWidget* w) {
             ResourceCenterNavigationNodeRegistration r;
             r.stableId = "Item";
             // pageWidget and owner both point at the widget, so sentWidget can tell that both
             // arrived intact.
             r.pageWidget = w;
             r.owner = w;
             return drive(std::make_shared<ResourceCenterNavigationNodeContribution>(r, "Owner"));
         },
         [](const QVariant& v) {
             const auto r = v.value<ResourceCenterNavigationNodeRegistration>();
             // Both null also gives nullptr, since null equals null, which lets the
             // destroyed-widget test expect nullptr here as well.
             return r.pageWidget == r.owner ? r.owner : nullptr; // both come from their guards
         }},
        {"recovery", ZornaEventType::RegisterRecentRecoveryAction, ZornaEventType::UnregisterRecentRecoveryAction,
         "[Owner] Recent recovery contribution registration failed. stableId=Item status=",
         "[Owner] Recent recovery contribution unregistration did not reach the host. stableId=Item status=",
         [](QWidget* w) {
             TarsilonRecentRecovery::ActionRegistration r;
             r.stableId = "Item";
             r.receiver = w;
             return drive(std::make_shared<TarsilonRecentRecovery::ActionContribution>(r, "Owner"));
         },
         [](const QVariant& v) { return v.value<TarsilonRecentRecovery::ActionRegistration>().receiver; }},
    };
}

TEST(ContributionHelpers, RegisterOnceAndUnregisterOnlyWhatWasAccepted)
{
    for (const HelperKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        TestHost host(kind.registerEvent, kind.unregisterEvent);
        QWidget widget;
        auto helper = kind.make(&widget);

        // Calling register twice must reach the host only once, because the helper remembers that
        // it was accepted.
        helper(true);
        helper(true);
        EXPECT_EQ(host.registerCalls, 1) << "one registration however often asked";
        EXPECT_EQ(kind.sentWidget(host.lastRegistration), &widget);

        // The capture starts after registering, so only warnings from unregistering are checked;
        // an Unregistered answer must log none.
        MessageCapture capture;
        helper(false);
        helper(false);
        EXPECT_EQ(host.unregisterCalls, 1);
        EXPECT_EQ(host.lastUnregistered, "Item");
        EXPECT_TRUE(capture.texts(QtWarningMsg).isEmpty());
    }
}

TEST(ContributionHelpers, RefusalsAreLoggedWithTheirStatus)
{
    for (const HelperKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        TestHost host(kind.registerEvent, kind.unregisterEvent);
        QWidget widget;
        auto helper = kind.make(&widget);

        MessageCapture capture;
        // Any status other than Registered is taken as a refusal, and the number itself goes into
        // the warning.
        host.registerStatus = 5;
        helper(true);
        // Nothing was accepted, so unregistering must send nothing.
        helper(false);
        EXPECT_EQ(host.unregisterCalls, 0) << "a refused registration is never unregistered";
        EXPECT_EQ(capture.texts(QtWarningMsg), QStringList{QString::fromUtf8(kind.refusedText) + "5"});

        // A refusal leaves the helper free to try again.
        capture.clear();
        host.registerStatus = Registered;
        // A NotFound answer to the removal counts as unconfirmed; the expected warning ends in 6,
        // so the test relies on NotFound being 6.
        host.unregisterStatus = NotFound;
        helper(true);
        // The count reaches 2: the refused call and this accepted one.
        EXPECT_EQ(host.registerCalls, 2);
        helper(false);
        helper(false);
        EXPECT_EQ(host.unregisterCalls, 1) << "the flag clears whatever the answer";
        EXPECT_EQ(capture.texts(QtWarningMsg), QStringList{QString::fromUtf8(kind.unconfirmedText) + "6"});
    }
}

TEST(ContributionHelpers, DestroyedWidgetsAreSentAsNull)
{
    for (const HelperKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        TestHost host(kind.registerEvent, kind.unregisterEvent);
        auto widget = std::make_unique<QWidget>();
        auto helper = kind.make(widget.get());
        // The widget is destroyed before registering; the host must then receive null rather than
        // a pointer to a deleted widget.
        widget.reset();
        helper(true);
        ASSERT_EQ(host.registerCalls, 1);
        EXPECT_EQ(kind.sentWidget(host.lastRegistration), nullptr);
    }
}

TEST(ContributionHelpers, NoHostCountsAsARefusal)
{
    MessageCapture capture;
    // The test relies on no route for the title bar events being registered at this point.
    TitleBarRightItemContribution helper("Lonely", 10, nullptr, "Owner");
    helper.registerContribution();
    EXPECT_FALSE(helper.isRegistered());
    // With no host answering, the status stays 0 and the helper reports itself unregistered,
    // logging the same refusal warning.
    EXPECT_EQ(helper.lastStatus(), 0);
    EXPECT_EQ(capture.count(QtWarningMsg, "[Owner] TitleBar Right contribution registration failed"), 1);
}

TEST(ContributionHelpers, NavigationActivationOnlyWhenRegistered)
{
    TestHost host(ZornaEventType::RegisterResourceCenterNavigationNode,
                  ZornaEventType::UnregisterResourceCenterNavigationNode);
    // Serves as the context object of the activation route.
    QObject activation;
    int activations = 0;
    ZornaEventManager::registerSyncEvent(
        ZornaEventType::ActivateResourceCenterNavigationNode,
        [&](const QVariant& payload) {
            ++activations;
            const auto request = payload.toList().value(0).value<ResourceCenterNavigationNodeActivationRequest>();
            return QVariant::fromValue(OperationResult(request.stableId, Activated));
        },
        &activation);
    ResourceCenterNavigationNodeRegistration r;
    r.stableId = "Node";
    ResourceCenterNavigationNodeContribution helper(r, "Owner");
    // Before registration, requestActivation answers NotHandled itself and sends no event, as the
    // zero count shows.
    EXPECT_EQ(helper.requestActivation(), OperationResult("Node", NotHandled));
    EXPECT_EQ(activations, 0);
    helper.registerContribution();
    // Once registered, the host's own answer is passed back as it came.
    EXPECT_EQ(helper.requestActivation(), OperationResult("Node", Activated));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(helper.lastStatus(), Registered) << "activation leaves the status alone";
}

} // namespace

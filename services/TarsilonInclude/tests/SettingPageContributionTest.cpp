// The settings-page contract's notifier and the contributor helper against test routes on the real bus.
#include "MessageCapture.h"

#include <TarsilonSettingPage.h>
#include <TarsilonSettingPageContribution.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;

namespace {

class NullController : public SettingPageControllerBase
{
public:
    void loadFromSettings() override {}
    void applyToSettings() override {}
    void restoreDefaults() override {}
    void setSettingSignalsBlocked(bool) override {}
    bool hasPendingChanges() const override { return false; }
};

// Answers the two page routes with fixed statuses and records what arrives.
struct PageHost : QObject
{
    int registerStatus = Registered;
    int unregisterStatus = Unregistered;
    QList<SettingPageRegistration> registrations;
    QStringList unregistered;
    PageHost()
    {
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::RegisterSettingPage,
            [this](const QVariant& p) {
                registrations << p.toList().value(0).value<SettingPageRegistration>();
                return QVariant::fromValue(OperationResult(registrations.last().stableId, registerStatus));
            },
            this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::UnregisterSettingPage,
            [this](const QVariant& p) {
                unregistered << p.toList().value(0).toString();
                return QVariant::fromValue(OperationResult(unregistered.last(), unregisterStatus));
            },
            this);
    }
};

} // namespace

TEST(SettingPageController, NotifierRunsWhileItsOwnerLivesAndIsDroppedAfter)
{
    NullController controller;
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    controller.bindChangeNotifier(owner.get(), [&calls] { ++calls; });
    controller.notifySettingChanged();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller.getChangeNotifierOwner(), owner.get());
    EXPECT_TRUE(controller.canApply());
    EXPECT_TRUE(controller.prepareForApply());
    EXPECT_FALSE(controller.hasDetailedDiscardWarning());

    owner.reset();
    controller.notifySettingChanged();
    EXPECT_EQ(calls, 1);
    // A later owner binds a fresh notifier; a null owner clears it.
    QObject second;
    controller.bindChangeNotifier(&second, [&calls] { calls += 10; });
    controller.notifySettingChanged();
    EXPECT_EQ(calls, 11);
    controller.bindChangeNotifier(nullptr, [&calls] { calls += 100; });
    controller.notifySettingChanged();
    EXPECT_EQ(calls, 11);
}

TEST(SettingPageContribution, RegistersOnceUnregistersOnlyWhenRegisteredAndLogsRefusals)
{
    registerSettingPageMetaTypes();
    registerMetaTypes();
    PageHost host;
    QWidget page;
    NullController controller;
    SettingPageContribution contribution(QStringLiteral("SettingPanel.Test"), QStringLiteral("SettingPanel"),
                                         QStringLiteral("Test"), 300, &page, &controller, QStringLiteral("Owner"));
    contribution.registerContribution();
    contribution.registerContribution();
    ASSERT_EQ(host.registrations.size(), 1);
    const SettingPageRegistration sent = host.registrations.first();
    EXPECT_EQ(sent.stableId, QStringLiteral("SettingPanel.Test"));
    EXPECT_EQ(sent.translationContext, QStringLiteral("SettingPanel"));
    EXPECT_EQ(sent.title, QStringLiteral("Test"));
    EXPECT_EQ(sent.order, 300);
    EXPECT_EQ(sent.page, &page);
    EXPECT_EQ(sent.controller, &controller);
    EXPECT_TRUE(contribution.isRegistered());

    MessageCapture capture;
    host.unregisterStatus = NotFound;
    contribution.unregisterContribution();
    contribution.unregisterContribution();
    EXPECT_EQ(host.unregistered, QStringList{QStringLiteral("SettingPanel.Test")});
    EXPECT_FALSE(contribution.isRegistered());
    EXPECT_EQ(capture.count(QtWarningMsg,
                            QStringLiteral("[Owner] Setting Page contribution unregistration did not reach the host. status=6")),
              1);

    // A refusal stays unregistered, is logged, and a later unregister sends nothing.
    host.registerStatus = DuplicateStableId;
    contribution.registerContribution();
    EXPECT_FALSE(contribution.isRegistered());
    EXPECT_EQ(contribution.getLastStatus(), DuplicateStableId);
    EXPECT_EQ(capture.count(QtWarningMsg, QStringLiteral("[Owner] Setting Page contribution registration failed; module "
                                                         "capability remains active. status=5")),
              1);
    contribution.unregisterContribution();
    EXPECT_EQ(host.unregistered.size(), 1);
}

TEST(SettingPageContribution, DestroyedObjectsAreSentAsNull)
{
    registerSettingPageMetaTypes();
    PageHost host;
    auto page = std::make_unique<QWidget>();
    auto controller = std::make_unique<NullController>();
    SettingPageContribution contribution(QStringLiteral("SettingPanel.Gone"), QStringLiteral("SettingPanel"),
                                         QStringLiteral("Gone"), 200, page.get(), controller.get(), QStringLiteral("Owner"));
    page.reset();
    controller.reset();
    contribution.registerContribution();
    ASSERT_EQ(host.registrations.size(), 1);
    EXPECT_EQ(host.registrations.first().page, nullptr);
    EXPECT_EQ(host.registrations.first().controller, nullptr);
}

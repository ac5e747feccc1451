// Loads the built window frame module and drives it over the event bus, as the host and the other
// modules do.
#include "TestSupport.h"

#include <TarsilonLayoutIds.h>
#include <TarsilonResourceOpen.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>
#include <ZornaModule/IZornaModule.h>

#include <QApplication>
#include <QLabel>
#include <QPluginLoader>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;
using tarsilon::test::waitUntil;

namespace {

// Records what the module sends.
struct BusRecorder : QObject {
    QList<TarsilonResourceOpen::OpenTarget> opened;
    QList<bool> resourceCenterActive;
    BusRecorder()
    {
        ZornaEventManager::registerEvent(
            ZornaEventType::OpenResource,
            [this](const QVariant& p) { opened << p.toList().value(0).value<TarsilonResourceOpen::OpenTarget>(); },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::ResourceCenterActiveChanged,
            [this](const QVariant& p) { resourceCenterActive << p.toList().value(0).toBool(); }, this,
            EventThreadType::GuiThread);
    }
};

template <typename R, typename... Args>
R sendSync(ZornaEventType type, const Args&... args)
{
    return ZornaEventManager::sendSyncEventValue<R>(type, args...);
}

} // namespace

class MainChromeModule : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs on a display of its own as MainChromeModuleTestsOwnDisplay";
        registerMetaTypes();
        TarsilonResourceOpen::registerMetaType();
        loader = new QPluginLoader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/libMainChrome.so"));
        module = qobject_cast<IZornaModule*>(loader->instance());
        ASSERT_NE(module, nullptr) << loader->errorString().toStdString();
        recorder = new BusRecorder;
        const QMap<QString, QVariant> context{{"Tarsilon.StartupUseNormalWindow", true},
                                              {"Tarsilon.StartupAvailableGeometry", QRect(0, 0, 1920, 1040)},
                                              {"Tarsilon.StartupCascadeIndex", 0}};
        ASSERT_TRUE(module->preInitialize(context));
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->postInitialize());
    }
    void SetUp() override
    {
        if (!module)
            GTEST_SKIP();
    }
    static void TearDownTestSuite()
    {
        delete recorder;
        recorder = nullptr;
    }

    static QWidget* window() { return sendSync<QWidget*>(ZornaEventType::GetMainWindowWidget); }
    static ZornaLayoutWindowController* controller()
    {
        return ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    }
    static QPluginLoader* loader;
    static IZornaModule* module;
    static BusRecorder* recorder;
};

QPluginLoader* MainChromeModule::loader = nullptr;
IZornaModule* MainChromeModule::module = nullptr;
BusRecorder* MainChromeModule::recorder = nullptr;

TEST_F(MainChromeModule, IdentityAndNormalStartupWindow)
{
    const QJsonObject meta = loader->metaData();
    EXPECT_EQ(meta.value("IID").toString(), "com.zorna.framework.IModule");
    EXPECT_EQ(meta.value("className").toString(), "MainChrome");
    EXPECT_EQ(module->getMetadata().moduleName, "MainChrome");
    EXPECT_EQ(module->getMetadata().moduleType, 0);

    QWidget* host = window();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(qobject_cast<UxFramelessWidget*>(host));
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(sendSync<bool>(ZornaEventType::ShowStartupWindow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    EXPECT_FALSE(host->isMaximized());
    EXPECT_EQ(host->geometry(), QRect(240, 70, 1440, 900));
    EXPECT_EQ(host->minimumSize(), QSize(960, 720));
    EXPECT_EQ(host->windowTitle(), "Tarsilon");
    EXPECT_TRUE(host->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(controller()->getCurrentPageId(), TarsilonLayoutIds::ResourceCenterPageId);
    ASSERT_TRUE(waitUntil([] { return !recorder->resourceCenterActive.isEmpty(); }));
    EXPECT_TRUE(recorder->resourceCenterActive.last());
}

TEST_F(MainChromeModule, ContributionRoutes)
{
    // Without the title bar's areas the title-bar routes find no host.
    auto* settingsButton = new QLabel("settings");
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterTitleBarRightItem,
                                        TitleBarRightItemRegistration{"Settings.Button", 100, settingsButton}),
              OperationResult("Settings.Button", NotHandled));
    EXPECT_EQ(settingsButton->parentWidget(), nullptr);
    delete settingsButton;

    // Resource centre: the status table of navigation node registrations.
    QWidget owner;
    auto* page = new QWidget(&owner);
    auto node = [&](const QString& id, int provider, bool isDefault, QWidget* pageWidget, QObject* nodeOwner,
                    int order = 200) {
        ResourceCenterNavigationNodeRegistration r;
        r.stableId = id;
        r.provider = ResourceCenterNavigationNodeProvider(provider);
        r.textContext = "ResourceCenterNavigation";
        r.sourceText = id;
        r.order = order;
        r.pageWidget = pageWidget;
        r.owner = nodeOwner;
        r.defaultNode = isDefault;
        return r;
    };
    QWidget otherOwner;
    auto* otherPage = new QWidget(&otherOwner);
    struct Case {
        const char* what;
        ResourceCenterNavigationNodeRegistration r;
        int status;
    };
    const Case cases[] = {
        {"invalid id", node(" Home", Home, true, page, &owner), InvalidStableId},
        {"order", node("My.Node", Generic, false, page, &owner, 10000), InvalidOrder},
        {"reserved settings id", node("ResourceCenter.Settings", Home, true, page, &owner), ReservedStableId},
        {"home without default flag", node("ResourceCenter.Home", Home, false, page, &owner), ReservedStableId},
        {"home provider with a cloud id", node("ResourceCenter.Downloads", Home, true, page, &owner), ReservedStableId},
        {"missing page", node("My.Node", Generic, false, nullptr, &owner), InvalidArgument},
        {"home", node("ResourceCenter.Home", Home, true, page, &owner), Registered},
        {"duplicate id", node("ResourceCenter.Home", Home, true, otherPage, &otherOwner), DuplicateStableId},
        {"duplicate page", node("My.Node", Generic, false, page, &otherOwner), DuplicateWidget},
        {"duplicate owner", node("My.Node", Generic, false, otherPage, &owner), DuplicateOwner},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode, c.r).status, c.status)
            << c.what;
    // Registered after start-up with nothing current, the home node became current at once.
    EXPECT_EQ(page->parentWidget()->parentWidget()->inherits("QStackedWidget"), true);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::ActivateResourceCenterNavigationNode,
                                        ResourceCenterNavigationNodeActivationRequest{"ResourceCenter.Home"})
                  .status,
              Activated);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode, QString(" x")).status,
              InvalidStableId);
    OperationResult fromWorker;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        fromWorker = sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                               QString("ResourceCenter.Home"));
    }));
    worker->start();
    worker->wait();
    EXPECT_EQ(fromWorker.status, WrongThread);
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                        QString("ResourceCenter.Home"))
                  .status,
              Unregistered);
    EXPECT_EQ(page->parentWidget(), &owner); // handed back to its former parent
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode,
                                        QString("ResourceCenter.Home"))
                  .status,
              NotFound);

    // A node whose owner dies is removed without a word.
    ASSERT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode,
                                        node("Other.Node", Generic, false, otherPage, &otherOwner))
                  .status,
              Registered);
    auto* leaving = new QObject;
    auto* leavingPage = new QWidget;
    ASSERT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterResourceCenterNavigationNode,
                                        node("Leaving.Node", Generic, false, leavingPage, leaving))
                  .status,
              Registered);
    delete leaving;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UpdateResourceCenterNavigationNodeBadge,
                                        ResourceCenterNavigationNodeBadgeUpdate{"Leaving.Node", 3})
                  .status,
              NotFound);
    EXPECT_EQ(leavingPage->parentWidget(), nullptr);
    delete leavingPage;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterNavigationNode, QString("Other.Node")).status,
              Unregistered);
}

TEST_F(MainChromeModule, OpenPathsAsksForANewWindow)
{
    const int before = recorder->opened.size();
    ZornaEventManager::sendEvent(ZornaEventType::OpenPaths, QStringList());
    ASSERT_TRUE(waitUntil([&] { return recorder->opened.size() == before + 1; }));
    EXPECT_EQ(recorder->opened.last().openMode, 1);
    EXPECT_EQ(recorder->opened.last().source, 1);
    EXPECT_TRUE(recorder->opened.last().paths.isEmpty());

}

TEST_F(MainChromeModule, ShutdownRequestClosesWithoutAsking)
{
    QPointer<QWidget> host = window();
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationShutdownRequest, QString("maintenance"));
    ASSERT_TRUE(waitUntil([&] { return !host; }));
    ASSERT_TRUE(module->preStop());
    ASSERT_TRUE(module->stop());
    // Without the window and its hosts, the routes answer with nothing handled.
    auto* widget = new QLabel;
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::RegisterTitleBarRightItem,
                                        TitleBarRightItemRegistration{"late", 100, widget}),
              OperationResult("late", NotHandled));
    EXPECT_EQ(sendSync<OperationResult>(ZornaEventType::UnregisterResourceCenterHeader, QString("late")),
              OperationResult("late", NotHandled));
    EXPECT_EQ(sendSync<QWidget*>(ZornaEventType::GetMainWindowWidget), nullptr);
    delete widget;
}

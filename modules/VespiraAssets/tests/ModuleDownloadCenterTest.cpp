// The cloud module's wiring of its Download Center over the real download-storage port: the usage route
// and the start of the in-use markers, and a shutdown pause while a preparation runs.
#include "DownloadFilterProxyModel.h"
#include "JournalFixture.h"
#include "MaterializationPublication.h"
#include "ResourceCenterDownloadCenterView.h"
#include "VespiraAssets.h"

#include <AppSettingsManager.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDir>

#include <memory>

using namespace ResourceCenterVespira;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

const QString kScope = QStringLiteral("scope-1");

class ModuleDownloadCenter : public JournalTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        JournalTest::SetUp();
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(root);
        routes = std::make_unique<QObject>();
        // The host's side: the storage port of the resource index and the in-use questions.
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::GetDownloadStoragePort, [this](const QVariant&) { return QVariant::fromValue(direct); },
            routes.get());
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::IsResourcePathOpen,
            [this](const QVariant&) {
                ++openQuestions;
                return QVariant(false);
            },
            routes.get());
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::IsResourcePathInUse, [](const QVariant&) { return QVariant(false); }, routes.get());
        module = std::make_unique<VespiraAssets>();
    }
    void TearDown() override
    {
        if (module)
            module->stop();
        module.reset();
        routes.reset();
        AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QString());
        JournalTest::TearDown();
    }

    // Starts the module and shows the signed-in account's completed rows.
    void start(int rows)
    {
        ASSERT_TRUE(module->preInitialize({}));
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->postInitialize());
        ResourceCenterDownloadCenterView* center = module->downloadCenterView();
        ASSERT_NE(center, nullptr);
        center->setAccountContext(true, Europe, kScope);
        ASSERT_TRUE(waitUntil([&] { return center->historyLoaded() && center->completedProxy()->rowCount() == rows; }))
            << center->completedProxy()->rowCount();
    }

    std::unique_ptr<QObject> routes;
    std::unique_ptr<VespiraAssets> module;
    int openQuestions = 0;
};

} // namespace

TEST_F(ModuleDownloadCenter, UsageRouteRefreshesTheDownloadCenterWhileItLives)
{
    addCompleted(QStringLiteral("Alpha"), QStringLiteral("res-Alpha"));
    start(1);
    EXPECT_TRUE(module->downloadCenterView()->usageMonitoringActive()) << "started by postInitialize";

    const int before = openQuestions;
    ZornaEventManager::sendEvent(ZornaEventType::ResourceUsageChanged);
    ASSERT_TRUE(waitUntil([&] { return openQuestions > before; }));

    // Gone with the page: the event reaches no handler of it.
    ASSERT_TRUE(module->preStop());
    ASSERT_TRUE(module->stop());
    const int after = openQuestions;
    ZornaEventManager::sendEvent(ZornaEventType::ResourceUsageChanged);
    spin(100);
    EXPECT_EQ(openQuestions, after);
}

TEST_F(ModuleDownloadCenter, APauseWhileAPreparationRunsCancelsNothing)
{
    const QString a = addCompleted(QStringLiteral("Alpha"), QStringLiteral("res-Alpha"));
    const QString b = addCompleted(QStringLiteral("Beta"), QStringLiteral("res-Beta"));
    const QString c = addCompleted(QStringLiteral("Gamma"), QStringLiteral("res-Gamma"));
    start(3);
    ResourceCenterDownloadCenterView* center = module->downloadCenterView();

    // Alpha's preparation runs and waits at its lock; Beta's and Gamma's wait in the queue.
    auto gate = std::make_unique<VespiraMaterialization::MaterializationPathGate>(
        QDir(root).filePath(QStringLiteral("Alpha")));
    for (const QString& key : {a, b, c})
        center->handleItemAction(key, QStringLiteral("open"));
    for (const QString& key : {a, b, c})
        ASSERT_FALSE(center->preparationOperationId(key).isEmpty()) << key.toStdString();
    ASSERT_TRUE(waitUntil([&] { return center->materializationService()->runningOperationCount() == 1; }));

    // Finalising work is never cut short: asking answers false and pauses or cancels nothing.
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::HasFinalizingCloudDownloads));
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads));
    EXPECT_EQ(center->materializationService()->activeOperationCount(), 3);
    for (const QString& key : {a, b, c})
        EXPECT_FALSE(center->preparationOperationId(key).isEmpty()) << key.toStdString();
    EXPECT_FALSE(module->preStop());
    EXPECT_NE(module->downloadCenterView(), nullptr) << "a refused preStop leaves the pages";

    // Once the three have finished (their results reach the page), nothing is left to wait for.
    gate.reset();
    ASSERT_TRUE(waitUntil(
        [&] {
            return center->materializationService()->activeOperationCount() == 0
                   && center->preparationOperationId(a).isEmpty() && center->preparationOperationId(b).isEmpty()
                   && center->preparationOperationId(c).isEmpty();
        },
        15000));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads));
}

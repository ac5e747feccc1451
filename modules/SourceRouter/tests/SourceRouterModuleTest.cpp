// The built SourceRouter module through the module manager: its routes exist after start-up and are
// gone after stop.
#include "TestFiles.h"
#include "TestSupport.h"

#include <TarsilonDataLoadRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QDir>

#include <gtest/gtest.h>

class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

namespace {

bool writeManifest(const QString& path)
{
    return tarsilon::test::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
                                           "  <module>\n    <moduleName>SourceRouter</moduleName>\n"
                                           "    <moduleType>core</moduleType>\n"
                                           "    <moduleEnable>true</moduleEnable>\n"
                                           "    <moduleLoadPriority>200</moduleLoadPriority>\n"
                                           "  </module>\n</Modules>\n");
}

TEST(SourceRouterModule, LifeCycleOwnsTheRoutes)
{
    const QString manifest = QDir(tarsilon::test::tempRoot()).filePath("SourceRouterModules.xml");
    ASSERT_TRUE(writeManifest(manifest));
    ZornaModuleManager manager;
    ASSERT_TRUE(manager.startup(ZornaBootstrap::key(), manifest, QStringLiteral(TARSILON_BIN_DIR "/Modules/Core"),
                                QStringLiteral(TARSILON_BIN_DIR "/Modules/Plugins"), {{"BaseDelayMs", 100}}));
    IZornaModule* module = manager.getRegistry().value("SourceRouter").instance;
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getMetadata().moduleName, "SourceRouter");

    const QVariant id = ZornaEventManager::sendSyncEvent(ZornaEventType::GetActiveDataContextId);
    ASSERT_TRUE(id.isValid());
    EXPECT_EQ(id.toULongLong(), 0u);
    const auto stale = ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(
        ZornaEventType::AdvanceDataLoadTransaction, QStringLiteral("none"));
    ASSERT_TRUE(stale.userMessage.reason);
    EXPECT_EQ(stale.userMessage.reason->reason, 15);

    // Nothing was loaded, so shutting the adapter down succeeds.
    EXPECT_TRUE(module->preStop());
    EXPECT_TRUE(module->stop());
    EXPECT_TRUE(module->preStop()) << "no controller any more";
    for (ZornaEventType t : {ZornaEventType::GetActiveDataContextId, ZornaEventType::BeginDataLoadTransaction,
                             ZornaEventType::AdvanceDataLoadTransaction, ZornaEventType::CancelDataLoadTransaction,
                             ZornaEventType::FinishDataLoadTransaction, ZornaEventType::SubmitRenderUserOverrides})
        EXPECT_FALSE(ZornaEventManager::sendSyncEvent(t, QStringLiteral("x")).isValid()) << int(t);

    // initialize alone brings the controller and its routes back.
    EXPECT_TRUE(module->initialize());
    EXPECT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::GetActiveDataContextId).isValid());
    manager.shutdown(ZornaBootstrap::key());
}

} // namespace

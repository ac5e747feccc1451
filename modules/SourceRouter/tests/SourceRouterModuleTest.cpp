// The built SourceRouter module through the module manager: its routes exist after start-up and are
// gone after stop; preStop reports a data plug-in that fails to shut down; a stop while a Begin's
// documents are still read ends cleanly.
#include "CanvasModuleFrame.h"
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <ScenePane/CanvasPointerMetaTypes.h>
#include <TarsilonDataOpenUserMessagePolicy.h>
#include <TarsilonDataLoadRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

bool writeManifest(const QString& path, bool withCanvas)
{
    return tarsilon::test::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
                                               + (withCanvas ? sourcerouter::test::canvasModuleManifestEntry().toUtf8() : QByteArray())
                                               + "  <module>\n    <moduleName>SourceRouter</moduleName>\n"
                                           "    <moduleType>core</moduleType>\n"
                                           "    <moduleEnable>true</moduleEnable>\n"
                                           "    <moduleLoadPriority>200</moduleLoadPriority>\n"
                                           "  </module>\n</Modules>\n");
}

// Starts the manager with the SourceRouter module, alone or after the canvas module; the module, null
// when it did not start.
IZornaModule* startModule(ZornaModuleManager& manager, bool withCanvas = false)
{
    const QString manifest = QDir(tarsilon::test::tempRoot()).filePath("SourceRouterModules.xml");
    if (!writeManifest(manifest, withCanvas)
        || !manager.startup(ZornaBootstrap::key(), manifest, QStringLiteral(TARSILON_BIN_DIR "/Modules/Core"),
                            QStringLiteral(TARSILON_BIN_DIR "/Modules/Plugins"), {{"BaseDelayMs", 100}}))
        return nullptr;
    return manager.getRegistry().value("SourceRouter").instance;
}

TEST(SourceRouterModule, LifeCycleOwnsTheRoutes)
{
    ZornaModuleManager manager;
    IZornaModule* module = startModule(manager);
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

// The modules stop while a Begin's documents are still being read, as on a signal or a close during an
// open: Begin has answered before, the stop ends the reading through the plug-in's shutdown, and the
// reading's late end reaches nothing. (Before, Begin waited for the reading in an event loop that ran
// the stop, and returned into the deleted controller.)
TEST(SourceRouterModule, AStopWhileTheDocumentsAreReadAheadEndsCleanly)
{
    sourcerouter::test::ScriptedDataPlugin* plugin = sourcerouter::test::scriptedPlugin("RadianceLoader");
    ASSERT_NE(plugin, nullptr);
    plugin->reset();
    sourcerouter::test::CanvasModuleFrame frame;
    ZornaModuleManager manager;
    IZornaModule* module = startModule(manager, true);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(frame.showCanvas());
    const QString file = tarsilon::test::freshDir(QStringLiteral("module-stop-reading")) + QStringLiteral("/a.ply");
    ASSERT_TRUE(tarsilon::test::writeFile(file));

    plugin->holdDataSizePaths(true);
    int stops = 0;
    bool inBegin = true;
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        EXPECT_TRUE(module->preStop());
        EXPECT_TRUE(module->stop());
        ++stops;
        // As the host's shutdown on a signal quits the application, which ends every event loop.
        if (inBegin)
            QCoreApplication::exit(0);
    });
    stopper.start(50);
    const auto begun = ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(
        ZornaEventType::BeginDataLoadTransaction, DataLoadTransactionRequest{QStringLiteral("s"), file});
    inBegin = false;
    EXPECT_EQ(stops, 0) << "the stop ran inside Begin";
    EXPECT_EQ(begun.state, DataLoadTransactionState::InProgress)
        << TarsilonDataOpenUserMessagePolicy::plainText(begun.userMessage).toStdString();
    EXPECT_EQ(begun.requestId, "s");

    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return stops == 1; }));
    EXPECT_EQ(plugin->dataSizeCallsWaiting(), 0) << "the reading ended with the plug-ins";
    tarsilon::test::spin(100);
    const sourcerouter::test::DataPluginJournal journal = plugin->journal();
    EXPECT_EQ(journal.count(sourcerouter::test::PluginCall::Probe), 0);
    EXPECT_EQ(journal.count(sourcerouter::test::PluginCall::Load), 0);
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::AdvanceDataLoadTransaction, QStringLiteral("s"))
                     .isValid())
        << "the routes went with the controller";
    EXPECT_TRUE(module->initialize()) << "back for the manager's own shutdown";
    manager.shutdown(ZornaBootstrap::key());
    plugin->reset();
}

TEST(SourceRouterModule, PreStopFailsWhenAPluginsUnloaderThrows)
{
    // Without a manifest beside the executable the adapter uses the built-in list, the scripted
    // "RadianceLoader" in this process.
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/data_plugins.json"));
    sourcerouter::test::ScriptedDataPlugin* plugin = sourcerouter::test::scriptedPlugin("RadianceLoader");
    ASSERT_NE(plugin, nullptr);
    sourcerouter::test::DataPluginScript script;
    script.throws[sourcerouter::test::PluginCall::Unloader] = sourcerouter::test::Throw::StdException;
    plugin->setScript(script);

    sourcerouter::test::CanvasModuleFrame frame;
    ZornaModuleManager manager;
    IZornaModule* module = startModule(manager, true);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(frame.showCanvas());

    // A Begin loads the plug-in into the canvas's scene.
    const QString file = tarsilon::test::freshDir(QStringLiteral("module-prestop")) + QStringLiteral("/a.ply");
    ASSERT_TRUE(tarsilon::test::writeFile(file));
    ZornaEventManager::sendSyncEvent(ZornaEventType::BeginDataLoadTransaction,
                                     QVariant::fromValue(DataLoadTransactionRequest{QStringLiteral("p"), file}));
    EXPECT_FALSE(module->preStop());
    EXPECT_EQ(plugin->journal().unloaderCalls, 1);
    EXPECT_FALSE(module->preStop()) << "the answer stays";
    EXPECT_EQ(plugin->journal().unloaderCalls, 1);
    manager.shutdown(ZornaBootstrap::key());
    plugin->reset();
}

} // namespace

// What a Begin's reading ahead kept, through the controller, the real data adapter and the real splat
// plug-in: a transaction cancelled before its load started, or a stop of the adapter, gives it back,
// also when the reading ends only afterwards. A scripted plug-in listed beside the splat plug-in holds
// the reading where a case needs it held (its data-size call waits until released or unloaded).
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include "DataAdapterController.h"

#include <RadianceLoader/GaussianSplatPlugin.h>
#include <RadianceLoader/TilesetDocument.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <SceneBridge/PluginManager.h>
#include <SceneBridge/Scene.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

namespace sourcerouter::test {
namespace {

using tarsilon::test::spin;
using tarsilon::test::waitUntil;
namespace sb = mervik::SceneBridge;

constexpr const char* kSplat = "SplatUnderTest";

QByteArray tileset(const QByteArray& content)
{
    return "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":8,\"root\":{\"boundingVolume\":{\"box\":"
           "[0,0,0,1,0,0,0,1,0,0,0,1]},\"geometricError\":4,\"refine\":\"ADD\",\"content\":{\"uri\":\""
           + content + "\"}}}";
}

// A tileset whose payload lies two nested documents down: three documents kept once read.
QString writeModel(const QString& folder)
{
    const bool written = QFile::copy(QStringLiteral(TARSILON_SOURCE_DIR "/tests/fixtures/outside/small-sh3.glb"),
                                     folder + "/a.glb")
                         && tarsilon::test::writeFile(folder + "/d2.json", tileset("a.glb"))
                         && tarsilon::test::writeFile(folder + "/d1.json", tileset("d2.json"))
                         && tarsilon::test::writeFile(folder + "/tileset.json", tileset("d1.json"));
    return written ? folder + "/tileset.json" : QString();
}

std::size_t kept() { return radiance::keptDocumentFileCount(); }

DataLoadTransactionResult send(ZornaEventType type, const QVariant& payload)
{
    return ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(type, payload);
}

class ReadAheadRelease : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sb::PluginManager::registerStaticPluginFactory(
            kSplat, [] { return static_cast<sb::Plugin*>(new radiance::GaussianSplatPlugin()); },
            [](sb::Plugin* plugin) { delete static_cast<radiance::GaussianSplatPlugin*>(plugin); });
    }

    void SetUp() override
    {
        m_scene = makeScene();
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::GetCanvasScene, [this](const QVariant&) { return QVariant::fromValue(m_scene); },
            &m_routes);
        m_held = scriptedPlugin("alpha");
        ASSERT_NE(m_held, nullptr);
        m_model = writeModel(tarsilon::test::freshDir(QStringLiteral("read-ahead-release")));
        ASSERT_FALSE(m_model.isEmpty());
        radiance::forgetDocumentFiles();
    }

    void TearDown() override { endCase(); }

    // Each case ends with its controller stopped and gets a new splat plug-in, since a stopped one takes
    // no further loads.
    void endCase()
    {
        m_held->holdDataSizePaths(false);
        m_controller.reset();
        sb::PluginManager::getInstance().unloadPlugin(kSplat);
        m_held->reset();
        radiance::forgetDocumentFiles();
    }

    // A controller over the plug-ins listed, in that order, and Begin of the model; then, with `hold`,
    // until the scripted plug-in holds the reading, else until the reading has ended. True when Begin
    // answered that it reads ahead and the wait ended.
    bool begin(const QStringList& plugins, bool hold)
    {
        m_controller = std::make_unique<DataAdapterController>(nullptr, writeManifest(plugins));
        m_controller->registerRoutes();
        m_held->holdDataSizePaths(hold);
        const auto begun = send(ZornaEventType::BeginDataLoadTransaction,
                                QVariant::fromValue(DataLoadTransactionRequest{QStringLiteral("r"), m_model}));
        if (begun.state != DataLoadTransactionState::InProgress || !m_controller->isReadingAhead())
            return false;
        return waitUntil([&] { return hold ? m_held->dataSizeCallsWaiting() == 1 : !m_controller->isReadingAhead(); },
                         10000);
    }

    QObject m_routes;
    std::shared_ptr<sb::Scene> m_scene;
    ScriptedDataPlugin* m_held = nullptr;
    QString m_model;
    std::unique_ptr<DataAdapterController> m_controller;
};

TEST_F(ReadAheadRelease, ACancelBeforeTheLoadGivesBackWhatTheReadingKept)
{
    const struct
    {
        const char* label;
        QStringList plugins;
        bool hold;          // the scripted plug-in holds the reading until after the Cancel
        bool keptAtCancel;  // the splat plug-in had read the documents when the Cancel came
    } cases[] = {
        {"after the reading ended", {kSplat}, false, true},
        {"while the reading went on after the splat plug-in's", {kSplat, "alpha"}, true, true},
        {"while the reading had not reached the splat plug-in", {"alpha", kSplat}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(begin(c.plugins, c.hold));
        EXPECT_EQ(kept() != 0, c.keptAtCancel);
        EXPECT_EQ(send(ZornaEventType::CancelDataLoadTransaction, QStringLiteral("r")).state,
                  DataLoadTransactionState::Canceled);
        m_held->holdDataSizePaths(false);
        EXPECT_TRUE(waitUntil([&] { return m_held->dataSizeCallsWaiting() == 0 && kept() == 0; }, 10000))
            << kept() << " documents kept";
        // A reading that ends late must not fill the cache again.
        spin(300);
        EXPECT_EQ(kept(), 0u);
        endCase();
    }
}

TEST_F(ReadAheadRelease, AStopGivesBackWhatTheReadingKeptAlsoWhenItEndsAfterTheStop)
{
    const struct
    {
        const char* label;
        QStringList plugins;
        bool hold;
    } cases[] = {
        {"after the reading ended", {kSplat}, false},
        {"while the reading went on", {kSplat, "alpha"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(begin(c.plugins, c.hold));
        ASSERT_NE(kept(), 0u);
        // The module's stop: the adapter shuts the plug-ins down (the held call is released by it) and
        // waits for its pool.
        EXPECT_TRUE(m_controller->adapter()->shutdown());
        EXPECT_EQ(m_held->dataSizeCallsWaiting(), 0);
        EXPECT_EQ(kept(), 0u);
        spin(300);
        EXPECT_EQ(kept(), 0u);
        endCase();
    }
}

TEST_F(ReadAheadRelease, TheLoadThatFollowsTheReadingParsesNothingAgain)
{
    // The reading is the load's once the load starts: its documents stay for the load's calls.
    ASSERT_TRUE(begin({kSplat}, false));
    const std::uint64_t parses = radiance::documentFileParseCount();
    const auto started = send(ZornaEventType::AdvanceDataLoadTransaction, QStringLiteral("r"));
    EXPECT_EQ(started.state, DataLoadTransactionState::InProgress);
    EXPECT_EQ(radiance::documentFileParseCount(), parses);
    EXPECT_NE(kept(), 0u);
}

} // namespace
} // namespace sourcerouter::test

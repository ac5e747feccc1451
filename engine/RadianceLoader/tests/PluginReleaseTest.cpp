// What a model holds once its load is cancelled, at each stage of a large open, over the real engine in an
// offscreen viewer that draws no frame after the cancel (the canvas of a cancelled open is hidden): no
// parsed tile, no listed tile, no engine voxel, no payload byte and no splat in the renderer's buffers is
// left, also when thousands of leaves share one payload. And a model whose tile tree would pass the tree
// budget is refused with its reason.
#include "SplatModelFixtures.h"

#include <RadianceLoader/GaussianSplatPlugin.h>
#include <RadianceLoader/TilesetDocument.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include "Register/LodRuntimeRegistry.h"
#include "hexar/CanvasFixture.h"

#include <hexar/hxr3d.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <sstream>

extern "C" mervik::SceneBridge::Plugin* CreatePlugin();
extern "C" void DestroyPlugin(mervik::SceneBridge::Plugin* plugin);

namespace pluginrelease {
namespace {

namespace sb = mervik::SceneBridge;
using radiance::GaussianSplatPlugin;
using Stage = TarsilonDataLoadStage;

constexpr int kWaitMs = 90000;

struct LoadedPlugin
{
    LoadedPlugin() : object(CreatePlugin()), plugin(dynamic_cast<GaussianSplatPlugin*>(object)) {}
    ~LoadedPlugin() { DestroyPlugin(object); }
    sb::Plugin* object;
    GaussianSplatPlugin* plugin;
};

// A chain of `documents` tileset documents in folder ("d0.json" the model): each root names the next
// document first, then holds `tiles` flat tiles, one in fifty drawing small-sh3.glb. Returns the model's
// path, or "" on a write failure.
std::string writeChain(const std::string& folder, int documents, int tiles)
{
    if (!splatmodels::copyFixture("small-sh3.glb", folder, "p.glb"))
        return {};
    const std::vector<double> b = splatmodels::plyBounds();
    for (int d = documents - 1; d >= 0; --d) {
        std::vector<std::string> children;
        if (d + 1 < documents)
            children.push_back(splatmodels::tileJson(b, "d" + std::to_string(d + 1) + ".json", {}, 4.0));
        for (int t = 0; t < tiles; ++t)
            children.push_back(splatmodels::tileJson(b, t % 50 == 0 ? "p.glb" : "", {}, 0.0));
        const std::string path = folder + "/d" + std::to_string(d) + ".json";
        if (!ksxwriter::writeText(path, splatmodels::tilesetJson(splatmodels::tileJson(b, {}, children, 8.0))))
            return {};
    }
    return folder + "/d0.json";
}

// A root of `branches` tiles of `leaves` leaves each, every leaf naming the same "p.glb" (small-sh3.glb).
// Returns the model's path, or "" on a write failure.
std::string writeWide(const std::string& folder, int branches, int leaves)
{
    if (!splatmodels::copyFixture("small-sh3.glb", folder, "p.glb"))
        return {};
    const std::vector<double> b = splatmodels::plyBounds();
    const std::string leaf = splatmodels::tileJson(b, "p.glb", {}, 0.0);
    const std::vector<std::string> leafTiles(std::size_t(leaves), leaf);
    const std::vector<std::string> branchTiles(std::size_t(branches), splatmodels::tileJson(b, {}, leafTiles, 4.0));
    const std::string path = folder + "/wide.json";
    return ksxwriter::writeText(path, splatmodels::tilesetJson(splatmodels::tileJson(b, {}, branchTiles, 8.0)))
               ? path
               : std::string();
}

std::uint32_t payloadCacheMiB()
{
    std::uint32_t used = 0, capacity = 0;
    hxr3dGetLruCacheUsage(&used, &capacity);
    return used;
}

// What the plug-in and the engine hold of models, as one line.
std::string held()
{
    std::ostringstream out;
    out << "voxels " << hxr3dLodLiveVoxelCount() << ", payload MiB " << payloadCacheMiB() << ", splat renderer bytes "
        << hxr3dSplatRendererHeldBytes() << ", tree bytes " << radiance::treeMemoryHeld() << ", kept documents "
        << radiance::keptDocumentFileCount();
    return out.str();
}

// Whether LOD results of the executors wait for a frame to apply them.
bool resultsWaitForAFrame()
{
    return sb::LodRuntimeRegistry::instance().resultsWaiting();
}

bool nothingHeld()
{
    return hxr3dLodLiveVoxelCount() == 0 && payloadCacheMiB() == 0 && hxr3dSplatRendererHeldBytes() == 0 &&
           radiance::treeMemoryHeld() == 0 && radiance::keptDocumentFileCount() == 0;
}

// A stage of a large open, reached once the condition holds.
struct CancelStage
{
    const char* label;
    std::function<bool()> reached;
};

class PluginRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(canvas.ready());
        ASSERT_NE(loaded.plugin, nullptr);
        radiance::forgetDocumentFiles();
        ASSERT_TRUE(tarsilon::test::waitUntil(nothingHeld, kWaitMs)) << held();
    }
    void TearDown() override { radiance::setTreeMemoryBudget(0); }

    // The host's order: the documents are read ahead on a worker, then the load starts.
    TarsilonDataLoadResult open(const std::string& path)
    {
        loaded.plugin->readSourceAhead({path, false});
        return loaded.plugin->load({{path, false}, canvas.scene, {}});
    }

    // Each stage draws until it is reached, then the load is cancelled (the session unloaded) and no
    // frame is drawn any more: nothing of the model is left.
    template <std::size_t N>
    void cancelAtEachStage(const std::string& model, const CancelStage (&stages)[N])
    {
        for (const auto& stage : stages) {
            SCOPED_TRACE(stage.label);
            const TarsilonDataLoadResult result = open(model);
            ASSERT_TRUE(result.success) << result.feedback.code << " " << result.feedback.diagnostic;
            ASSERT_TRUE(tarsilon::test::waitUntil(
                [&] {
                    if (stage.reached())
                        return true;
                    canvas.draw();
                    return false;
                },
                kWaitMs))
                << held();
            loaded.plugin->unload(result.sessionId);
            EXPECT_TRUE(tarsilon::test::waitUntil(nothingHeld, kWaitMs)) << held();
        }
    }

    sb::test::Canvas canvas;
    LoadedPlugin loaded;
    QTemporaryDir dir;
};

TEST_F(PluginRelease, ACancelAtEachStageOfALargeOpenLeavesNothingBehindWithoutAFrame)
{
    const std::string model = writeChain(dir.path().toStdString(), 3, 20000);
    ASSERT_FALSE(model.empty());
    const CancelStage stages[] = {
        {"as the load starts (the root document's tree is set up)", [] { return true; }},
        {"while the root's children are listed and applied", [] { return hxr3dLodLiveVoxelCount() > 1000; }},
        {"once payloads are decoded and uploaded", [] { return payloadCacheMiB() > 0; }},
        {"while the second document's tiles are applied",
         [] { return hxr3dLodLiveVoxelCount() > 21000; }},
        {"while the third document's tiles and their payloads are applied",
         [] { return hxr3dLodLiveVoxelCount() > 60000 && payloadCacheMiB() > 40; }},
    };
    cancelAtEachStage(model, stages);
}

TEST_F(PluginRelease, ACancelOfManyLeavesSharingOnePayloadLeavesNothingBehind)
{
    // 10,000 leaves naming one file: the leaves hold one decoded payload between them.
    const std::string model = writeWide(dir.path().toStdString(), 100, 100);
    ASSERT_FALSE(model.empty());
    const CancelStage stages[] = {
        {"as the load starts", [] { return true; }},
        {"while the leaves are listed", [] { return hxr3dLodLiveVoxelCount() > 1000; }},
        {"once the shared payload is decoded and uploaded", [] { return payloadCacheMiB() > 0; }},
        {"while thousands of leaves show the shared payload",
         [] { return hxr3dLodLiveVoxelCount() > 2000 && payloadCacheMiB() > 100; }},
    };
    cancelAtEachStage(model, stages);
}

// Results delivered for the model but not yet applied, because no frame came since, go with the cancel:
// the tree's root before the first frame, and the rest of the root's 20,000 children that the frames
// apply a part at a time.
TEST_F(PluginRelease, ACancelDropsWhatWaitsForAFrameAtOnce)
{
    const std::string model = writeChain(dir.path().toStdString(), 2, 20000);
    ASSERT_FALSE(model.empty());
    for (const bool drawn : {false, true}) {
        SCOPED_TRACE(drawn ? "the root's children applied in part" : "the root delivered, no frame drawn");
        const TarsilonDataLoadResult result = open(model);
        ASSERT_TRUE(result.success) << result.feedback.code << " " << result.feedback.diagnostic;
        ASSERT_TRUE(tarsilon::test::waitUntil(
            [&] {
                if ((!drawn || hxr3dLodLiveVoxelCount() > 1000) && resultsWaitForAFrame())
                    return true;
                if (drawn)
                    canvas.draw();
                return false;
            },
            kWaitMs))
            << held();
        loaded.plugin->unload(result.sessionId);
        EXPECT_FALSE(resultsWaitForAFrame()) << "results of the cancelled model wait for a frame";
        EXPECT_TRUE(tarsilon::test::waitUntil(nothingHeld, kWaitMs)) << held();
    }
}

TEST_F(PluginRelease, AModelWhoseTreePassesTheBudgetIsRefusedWithItsReason)
{
    const std::string model = writeChain(dir.path().toStdString(), 3, 20000);
    ASSERT_FALSE(model.empty());
    // 20,000 parsed tiles take about 3 MiB, their listing about 15 MiB.
    const struct
    {
        const char* label;
        std::uint64_t budgetMiB;
        bool probed; // the documents parse: the load starts and its streaming fails
    } cases[] = {
        {"no room for the documents", 4, false},
        {"no room for the listed tiles", 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        radiance::forgetDocumentFiles();
        radiance::setTreeMemoryBudget(c.budgetMiB << 20);
        const std::string shown = "too many tiles for the memory allowed (" + std::to_string(c.budgetMiB) + " MiB)";
        const std::string chinese = "瓦片过多，超出允许的内存（" + std::to_string(c.budgetMiB) + " MiB）";
        loaded.plugin->readSourceAhead({model, false});
        const TarsilonDataProbeResult probe = loaded.plugin->probe({model, false});
        ASSERT_EQ(probe.supported, c.probed) << probe.feedback.diagnostic;
        TarsilonDataFeedback feedback = probe.feedback;
        if (!c.probed)
            loaded.plugin->dropSourceReadAhead({model, false}); // the open ends before its load
        if (c.probed) {
            const TarsilonDataLoadResult result = loaded.plugin->load({{model, false}, canvas.scene, {}});
            ASSERT_TRUE(result.success) << result.feedback.code << " " << result.feedback.diagnostic;
            TarsilonDataLoadProgress progress;
            EXPECT_TRUE(tarsilon::test::waitUntil(
                [&] {
                    canvas.draw();
                    return !loaded.plugin->queryProgress(result.sessionId, progress) ||
                           progress.loadStage == Stage::Failed;
                },
                kWaitMs));
            EXPECT_EQ(progress.loadStage, Stage::Failed);
            EXPECT_EQ(progress.feedback.code, "gaussian-tree-memory-budget-exceeded");
            feedback = progress.feedback;
            loaded.plugin->unload(result.sessionId);
        }
        EXPECT_TRUE(radiance::isTreeBudgetFailure(feedback.diagnostic)) << feedback.diagnostic;
        EXPECT_NE(feedback.message.text.find(shown), std::string::npos) << feedback.message.text;
        const auto translated = feedback.message.translations.find("zh_CN");
        ASSERT_NE(translated, feedback.message.translations.end());
        EXPECT_NE(translated->second.find(chinese), std::string::npos) << translated->second;
        EXPECT_TRUE(tarsilon::test::waitUntil(nothingHeld, kWaitMs)) << held();
    }
    // With room again the model loads: a refusal for want of room is not remembered.
    radiance::setTreeMemoryBudget(0);
    EXPECT_TRUE(loaded.plugin->probe({model, false}).supported);
}

} // namespace
} // namespace pluginrelease

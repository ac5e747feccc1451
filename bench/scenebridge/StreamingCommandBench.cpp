// Streaming commands on the real engine: 1,000 CreateObject commands, each in its own batch with a root
// voxel carrying 4,096 splats (224 KiB), pumped frame by frame under the viewer's default payload budget
// (32 MiB, the budget before the first frame and after fast ones). Reports the frames needed and the
// pump time per frame.
#include "lod/LodFixtures.h"

#include "Register/LodRuntimeRegistry.h"
#include "View/FrameStep.h"

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/StreamingCommands.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace mervik::SceneBridge;

// Each object is created by its own CreateObject command in its own batch.
constexpr int kObjects = 1000;
constexpr std::uint32_t kSplats = 4096;

LodVoxelPayload splatPayload()
{
    // The three attributes carry 3, 4 and 7 floats per splat, 14 floats or 56 bytes: 56 × 4,096 =
    // 229,376 bytes, which is 224 KiB per root voxel.
    const LodMeshInfo info = test::splatInfo(0);
    LodVoxelPayload p;
    p.attributes = {test::attribute(info.attributes[0], test::bytesOf(test::sequence(kSplats * 3))),
                    test::attribute(info.attributes[1], test::bytesOf(std::vector<float>(kSplats * 4, 0.5f))),
                    test::attribute(info.attributes[2], test::bytesOf(std::vector<float>(kSplats * 7, 0.1f)))};
    return p;
}

void BM_PumpThousandCreateObjectsUnderTheDefaultBudget(benchmark::State& state)
{
    auto& runtime = LodRuntimeRegistry::instance();
    // Computed once; every pump call in this benchmark, including the teardown pump, uses the same
    // budget.
    const std::uint64_t budget = framestep::streamingPayloadBudget(0.0);
    // Built once and copy-assigned into each root voxel, so no iteration pays for generating the
    // data.
    const LodVoxelPayload payload = splatPayload();
    auto executor = std::make_shared<test::ScriptedExecutor>();
    executor->info = test::splatInfo(0);
    // One material and one executor are shared by all 1,000 commands.
    auto material = std::make_shared<GaussianMaterial>(IdManager::getInstance().getId(), GaussianMaterialConfig{});
    double frames = 0, pumpSeconds = 0;
    for (auto _ : state) {
        // Scene creation, registration and pushing the 1,000 batches are all excluded from the
        // timing.
        state.PauseTiming();
        auto scene = std::make_shared<Scene>(IdManager::getInstance().getId(), SceneType::Scene3d);
        // The scene is registered before any command naming its id is pushed.
        runtime.registerScene(scene);
        const auto parent = scene->createNode();
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < kObjects; ++i) {
            StreamingCommand c;
            c.type = StreamingCommandType::CreateObject;
            c.sceneId = scene->getId();
            c.parentSceneNodeId = parent->getId();
            c.lodMeshId = IdManager::getInstance().getId();
            c.executor = executor;
            c.material = material;
            LodVoxel root = test::makeVoxel(1);
            root.payload = payload;
            c.voxels.push_back(std::move(root));
            ids.push_back(c.lodMeshId);
            // The batch ids run from 0 to 999, each batch holding one command.
            StreamingCommandBatch batch{std::uint64_t(i), {}};
            batch.commands.push_back(std::move(c));
            pushStreamingCommands(std::move(batch));
        }
        state.ResumeTiming();
        std::size_t created = 0;
        // streamingObjectCount covers the whole runtime, so objects left from an earlier iteration
        // would end this loop early; the untimed destroy pass below runs before the next
        // iteration.
        while (created < ids.size()) {
            // Only the pump call is accumulated into pumpSeconds; every call counts as one frame.
            const auto start = std::chrono::steady_clock::now();
            runtime.pumpStreamingCommands(budget);
            pumpSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
            created = runtime.streamingObjectCount();
        }
        state.PauseTiming();
        // A single batch holds 1,000 DestroyObject commands that set only lodMeshId, pumped once
        // before the scene is dropped, all untimed.
        StreamingCommandBatch destroy;
        for (const std::uint64_t id : ids) {
            StreamingCommand c;
            c.type = StreamingCommandType::DestroyObject;
            c.lodMeshId = id;
            destroy.commands.push_back(std::move(c));
        }
        pushStreamingCommands(std::move(destroy));
        runtime.pumpStreamingCommands(budget);
        scene.reset();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    // frames is averaged per iteration (e.g. 40 frames over 2 runs gives 20), while ms_per_frame
    // divides over all frames and reports 0 if none ran.
    state.counters["frames"] = frames / runs;
    state.counters["ms_per_frame"] = frames > 0 ? pumpSeconds * 1000.0 / frames : 0;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PumpThousandCreateObjectsUnderTheDefaultBudget)->Unit(benchmark::kMillisecond);

} // namespace

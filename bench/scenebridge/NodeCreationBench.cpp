// Creating 100,000 scene nodes in a 3D scene over the real engine, with every write through a
// writer of its own and with all of them inside one write batch.
#include "SceneGraphic/SceneWriteBatchScope.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace mervik::SceneBridge;

constexpr int kNodes = 100000;

void createNodes(benchmark::State& state, bool batched)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(IdManager::getInstance().getId(), SceneType::Scene3d);
        scene->resizeNode(kNodes);
        std::vector<std::shared_ptr<SceneNode>> nodes;
        nodes.reserve(kNodes);
        state.ResumeTiming();
        {
            std::unique_ptr<SceneWriteBatchScope> batch;
            if (batched)
                batch = std::make_unique<SceneWriteBatchScope>(scene->getId());
            for (int i = 0; i < kNodes; ++i)
                nodes.push_back(scene->createNode());
        }
        state.PauseTiming();
        nodes.clear();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_CreateNodes(benchmark::State& state)
{
    createNodes(state, false);
}
BENCHMARK(BM_CreateNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CreateNodesInOneBatch(benchmark::State& state)
{
    createNodes(state, true);
}
BENCHMARK(BM_CreateNodesInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

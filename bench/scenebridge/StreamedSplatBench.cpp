// A synthetic splat model of a million splats streamed by the test data plug-in into an offscreen
// viewer at a fixed camera (the model's four clusters in view):
//  - BM_LoadToIdle: from loadBatch (which also generates the synthetic source) until streaming reports
//    nothing pending; the loader's own share is a counter;
//  - BM_IdleFrame: render and read back once nothing is pending;
//  - BM_ResidentBytesPerSplat: anonymous resident memory growth from loadBatch's return to idle, per
//    splat loaded, beside the copies that make it up: the plug-in's payload (120 B a splat, released
//    once the engine holds it), the engine's cache copy, and the GL buffer (system memory under a
//    software renderer).
// Run under a display (xvfb-run). The plug-in comes from the test binaries' folder.
#include "plugin/SplatTree.h"
#include "plugin/TestDataPlugin.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodStreaming.h>
#include <SceneBridge/PluginManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "View/CameraImpl.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace mervik::SceneBridge;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr std::uint64_t kSplats = 1u << 20;

std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

test::TestLodPlugin* plugin()
{
    static test::TestLodPlugin* loaded = [] {
        void* module = dlopen(TARSILON_TEST_BIN_DIR "/libTestDataPlugin.so", RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return static_cast<test::TestLodPlugin*>(nullptr);
        const auto create = reinterpret_cast<PluginManager::CreateFunction>(dlsym(module, "CreatePlugin"));
        const auto destroy = reinterpret_cast<PluginManager::DestroyFunction>(dlsym(module, "DestroyPlugin"));
        PluginManager::registerStaticPluginFactory("TestDataPlugin", create, destroy);
        return dynamic_cast<test::TestLodPlugin*>(PluginManager::getInstance().loadPlugin("TestDataPlugin"));
    }();
    return loaded;
}

std::int64_t rssAnonKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stoll(line.substr(8));
    return 0;
}

struct Rig
{
    Rig()
    {
        viewer.resize(kWidth, kHeight);
        scene->setBackground(Vector3d(0, 0, 0), 1.0f);
        camera->setViewMatrix3d(lookAtView(Point3d(0, -8, 0), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
        viewer.addStage(stage);
        stage->setPosition(0, 0);
        stage->setSize(kWidth, kHeight);
        option.setLoadOption(test::kSplatCountOption, LoadOption{std::to_string(kSplats)});
    }

    void frame()
    {
        viewer.render();
        viewer.readFrame(pixels.data(), kWidth, kHeight, kWidth * 4);
    }

    // Renders until a load was delivered and nothing is pending (bounded).
    bool untilIdle()
    {
        const auto give = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give) {
            frame();
            if (isStreamingLodReady(0) && loadedSplats() > 0)
                return true;
        }
        return false;
    }

    // Splats of the voxels loaded and not unloaded since.
    std::uint64_t loadedSplats() const
    {
        std::set<std::uint64_t> held;
        for (const auto& call : plugin()->splatModelCalls()) {
            if (call.kind == test::SplatModelCall::PushLoad)
                held.insert(call.ids.begin(), call.ids.end());
            else if (call.kind == test::SplatModelCall::Unload)
                for (std::uint64_t id : call.ids)
                    held.erase(id);
        }
        std::uint64_t n = 0;
        for (std::uint64_t id : held)
            n += tree().membersOf(id).size();
        return n;
    }

    static const test::SplatTree& tree()
    {
        static const test::SplatTree t(kSplats);
        return t;
    }

    Viewer viewer{freshId(), RenderViewerConfig{0, kWidth, kHeight}, false};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    std::shared_ptr<Camera> camera = std::make_shared<Camera>(
        scene->getId(), freshId(), PerspectiveProjectionParam{40, double(kWidth) / kHeight, 0.05, 100});
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(camera, scene);
    Option option;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4);
};

void BM_LoadToIdle(benchmark::State& state)
{
    if (!plugin()) {
        state.SkipWithError("no test data plug-in");
        return;
    }
    Rig::tree();
    double loaderSeconds = 0;
    for (auto _ : state) {
        Rig rig;
        rig.frame();
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = plugin()->loadBatch(&rig.option, &rig.viewer) != nullptr;
        loaderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!loaded || !rig.untilIdle()) {
            state.SkipWithError("the model did not stream");
            break;
        }
        state.counters["splatsLoaded"] = double(rig.loadedSplats());
        state.PauseTiming();
        plugin()->unloader();
        state.ResumeTiming();
    }
    state.counters["loaderMs"] = benchmark::Counter(loaderSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadToIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IdleFrame(benchmark::State& state)
{
    Rig rig;
    if (!plugin() || !plugin()->loadBatch(&rig.option, &rig.viewer) || !rig.untilIdle()) {
        state.SkipWithError("the model did not stream");
        return;
    }
    for (auto _ : state)
        rig.frame();
    state.counters["splatsLoaded"] = double(rig.loadedSplats());
    plugin()->unloader();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidentBytesPerSplat(benchmark::State& state)
{
    Rig::tree();
    for (auto _ : state) {
        Rig rig;
        rig.frame();
        if (!plugin() || !plugin()->loadBatch(&rig.option, &rig.viewer)) {
            state.SkipWithError("no model");
            return;
        }
        const std::int64_t before = rssAnonKiB(); // the synthetic source exists from here on
        if (!rig.untilIdle()) {
            state.SkipWithError("the model did not stream");
            return;
        }
        for (int i = 0; i < 5; ++i)
            rig.frame();
        const double splats = double(rig.loadedSplats());
        state.counters["splatsLoaded"] = splats;
        state.counters["rssAnonBytesPerSplat"] = double(rssAnonKiB() - before) * 1024.0 / splats;
        state.counters["engineCacheBytesPerSplat"] = double(GetLodLruCacheUsage().used) * 1048576.0 / splats;
        state.counters["payloadBytesPerSplat"] = double(test::SplatTree::kFloatsPerSplat * sizeof(float));
        plugin()->unloader();
    }
}
BENCHMARK(BM_ResidentBytesPerSplat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// One million SH3 splats in eight leaves, as a KSX container (SPZ payloads) and as a tileset (GLB
// payloads), written once into a temporary folder before any benchmark runs.
#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>
#include <RadianceLoader/GaussianKsxLodDataSource.h>

#include "GlbWriter.h"
#include "KsxWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

// Eight leaves of 125,000 splats make the million splats the items counters report per iteration.
constexpr int kLeaves = 8;
constexpr int kSplatsPerLeaf = 125'000;

const std::string& folder()
{
    // Made once with mkdtemp; when that fails the fixed /tmp/tarsilon-treeload path is used
    // instead.
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarsilon-treeload-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp/tarsilon-treeload");
    }();
    // The inputs go with the process.
    static const struct Remover
    {
        // Constructed after dir, so destroyed before it at exit and dir is still valid here; the
        // error_code overload keeps a failed removal from throwing during exit.
        ~Remover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } remover;
    return dir;
}

const std::string& ksxEntry()
{
    // Written on first use; the returned entry is what each KSX source is opened with.
    static const std::string entry = ksxwriter::writeContainer(folder() + "/ksx", kLeaves, kSplatsPerLeaf, 3);
    return entry;
}

const std::string& tilesetPath()
{
    static const std::string path = [] {
        const std::string dir = folder() + "/tiles";
        std::string children;
        for (int i = 0; i < kLeaves; ++i) {
            const std::string name = "leaf" + std::to_string(i) + ".glb";
            // Seed i + 1 gives each leaf different splats; every leaf gets the same box and
            // geometric error 0, below a root of error 1.
            ksxwriter::writeBytes(dir + "/" + name,
                                  glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(kSplatsPerLeaf, 3, unsigned(i + 1))));
            // A comma goes before each child but the first, so the children array stays valid
            // JSON.
            children += std::string(i ? "," : "") +
                        "{\"boundingVolume\":{\"box\":[0,0,0,10,0,0,0,10,0,0,0,10]},\"geometricError\":0,"
                        "\"content\":{\"uri\":\"" + name + "\"}}";
        }
        ksxwriter::writeText(dir + "/tileset.json",
                             "{\"root\":{\"boundingVolume\":{\"box\":[0,0,0,10,0,0,0,10,0,0,0,10]},"
                             "\"geometricError\":1,\"children\":[" + children + "]}}");
        return dir + "/tileset.json";
    }();
    return path;
}

// The comma expression calls both writers in order, KSX first, and yields true.
const bool kInputsWritten = (ksxEntry(), tilesetPath(), true);

std::shared_ptr<radiance::GaussianThreadPool> pool()
{
    // One pool, made on first use, serves the KSX expansion and every tileset load.
    static const auto shared = std::make_shared<radiance::GaussianThreadPool>(0);
    return shared;
}

void expandKsx(benchmark::State& state, bool withPool)
{
    for (auto _ : state) {
        // A new source each iteration, so nothing it holds carries over; expansion counts as
        // failed unless it yields eight children and the first has a payload.
        radiance::GaussianKsxLodDataSource source(ksxEntry(), withPool ? pool() : nullptr);
        radiance::GaussianSplatLodExpandData out;
        std::string error;
        if (!source.expandNode("#root", out, error) || out.children.size() != kLeaves || !out.children[0].payload)
            state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(out.children.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLeaves * kSplatsPerLeaf);
}

void BM_KsxExpandEightLeavesOnThePool(benchmark::State& state) { expandKsx(state, true); }
void BM_KsxExpandEightLeavesInline(benchmark::State& state) { expandKsx(state, false); }

// Eight loads of one tileset from pool tasks, as the executor issues them, or one after another.
void loadTileset(benchmark::State& state, bool atOnce)
{
    for (auto _ : state) {
        radiance::GaussianJsonTilesetLodDataSource source(tilesetPath());
        radiance::GaussianSplatLodExpandData root;
        std::string error;
        mervik::SceneBridge::LodMeshInfo info;
        if (!source.buildMeshInfo(info, error) || !source.expandNode("#root", root, error))
            state.SkipWithError("expansion failed");
        std::vector<std::future<bool>> loads;
        for (const auto& child : root.children) {
            // The task holds source by reference; it stays valid because every future is waited on
            // below before the iteration ends and source is destroyed.
            loads.push_back(pool()->enqueueWithPriority(radiance::GaussianTaskPriority::Low, [&source, key = child.key] {
                radiance::GaussianSplatLodLoadData loaded;
                std::string failure;
                return source.loadNode(key, loaded, failure) && loaded.hasVoxel;
            }));
            // Waiting here lets only one load be queued at a time; without the wait all eight are
            // queued and the pool's workers can run them together.
            if (!atOnce)
                loads.back().wait();
        }
        // In one-by-one mode the loads have already finished and get only collects their results.
        for (auto& load : loads)
            if (!load.get())
                state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLeaves * kSplatsPerLeaf);
}

void BM_TilesetLoadEightLeavesAtOnce(benchmark::State& state) { loadTileset(state, true); }
void BM_TilesetLoadEightLeavesOneByOne(benchmark::State& state) { loadTileset(state, false); }

BENCHMARK(BM_KsxExpandEightLeavesOnThePool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KsxExpandEightLeavesInline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesetLoadEightLeavesAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesetLoadEightLeavesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

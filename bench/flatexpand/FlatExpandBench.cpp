// A tileset of kTiles tiles under one root, written once into a temporary folder, expanded at the root
// by the executor over the tileset source. The program counts its own heap (every operator new) so
// that the expansion's peak can be told per child: the counter heapPeakBytesPerChild is the most the
// heap grew between the request and the answer reaching the sink, the answer included.
#include <RadianceLoader/GaussianJsonTilesetLodDataSource.h>
#include <RadianceLoader/GaussianSplatLodExecutor.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include <malloc.h>

namespace {

// Bytes currently held by operator new, counted with malloc_usable_size, so allocator rounding is
// included; g_peak is the highest value g_live has reached since it was last reset.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

// fetch_add returns the old total, so adding the size again gives the new one. The
// compare_exchange_weak loop reloads peak on each failure and ends once our total is stored or
// another thread has stored a higher one.
void noteAllocated(void* p)
{
    const std::int64_t now = g_live.fetch_add(std::int64_t(malloc_usable_size(p))) + std::int64_t(malloc_usable_size(p));
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// Replaces the global allocation so every operator new of the program is counted. A request for
// zero bytes gets one byte, so a non-null pointer comes back, and failure throws as the standard
// requires.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    noteAllocated(p);
    return p;
}

// The size is read before free, since it cannot be read afterwards. It is the same usable size
// that was added at allocation, so g_live returns to its earlier value.
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    g_live.fetch_sub(std::int64_t(malloc_usable_size(p)));
    std::free(p);
}

// Sized deallocations go through the same path, so they are subtracted too.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace sb = mervik::SceneBridge;

// Number of root children written to the tileset; every per-child counter is divided by it.
constexpr int kTiles = 200'000;

// The file is written on the first call only. If mkdtemp fails, a fixed folder is used instead.
const std::string& tilesetPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/tarsilon-flatexpand-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const std::string dir = made ? made : "/tmp/tarsilon-flatexpand";
        std::ofstream out(dir + "/tileset.json");
        const char* box = "{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]}";
        out << "{\"root\":{\"boundingVolume\":" << box << ",\"geometricError\":10,\"children\":[";
        for (int i = 0; i < kTiles; ++i)
            out << (i ? "," : "") << "{\"boundingVolume\":" << box << ",\"geometricError\":1}";
        out << "]}}";
        return dir + "/tileset.json";
    }();
    // Constructed after path, so it is destroyed before path at exit; the folder is removed while
    // path is still valid.
    static const struct Remover
    {
        ~Remover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        }
    } remover;
    return path;
}

// pushExpand runs under the mutex that the benchmark waits on, and sets answered before notifying.
struct Sinks : sb::LodInitResultSink, sb::LodExpandResultSink
{
    void pushInit(sb::LodTaskResult& r) override { initOk = r.success; }
    void pushExpand(sb::LodTaskResult& r) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        children = r.voxels.size();
        // Read while the answer's voxels are still held, so heapAtAnswer includes them; the clear
        // and shrink below then free them.
        heapAtAnswer = g_live.load();
        r.voxels.clear();
        r.voxels.shrink_to_fit();
        answered = true;
        changed.notify_all();
    }
    bool initOk = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::size_t children = 0;
    std::int64_t heapAtAnswer = 0;
};

void BM_FlatRootExpandThroughTheExecutor(benchmark::State& state)
{
    const std::string& path = tilesetPath();
    // One pool serves every iteration and is stopped after the loop.
    auto pool = std::make_shared<radiance::GaussianThreadPool>(2);
    double peakPerChild = 0, heldPerChild = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto executor = std::make_shared<radiance::GaussianSplatLodExecutor>(
            std::make_unique<radiance::GaussianJsonTilesetLodDataSource>(path), pool);
        executor->bindSceneNodeProgressHandle(std::make_shared<radiance::GaussianNodeProgressState>());
        Sinks sinks;
        const sb::LodTaskTicket ticket{1, 1};
        sb::LodMeshInfo info;
        // The document is parsed here, so that only the expansion is measured.
        if (!executor->buildMeshInfo(info) || !executor->submitInit(ticket, sinks) || !sinks.initOk) {
            state.SkipWithError("the root does not initialise");
            break;
        }
        const sb::LodNodeRequest root{1, info.rootId};
        const std::int64_t before = g_live.load();
        // Resetting the peak to the current heap makes g_peak minus before the growth during this
        // expansion alone.
        g_peak.store(before);
        state.ResumeTiming();
        if (!executor->submitExpand(ticket, &root, 1, sinks)) {
            state.SkipWithError("the expansion is refused");
            break;
        }
        {
            std::unique_lock<std::mutex> lock(sinks.mutex);
            // Waits at most 60 seconds. On timeout, children stays 0 and the check below skips the
            // run.
            sinks.changed.wait_for(lock, std::chrono::seconds(60), [&] { return sinks.answered; });
        }
        state.PauseTiming();
        if (sinks.children < std::size_t(kTiles)) { // the children, then the root's own state
            state.SkipWithError("the expansion did not list every tile");
            break;
        }
        // Example: a peak 40,000,000 bytes above before gives 200 bytes per child. Only the last
        // iteration's values reach the counters.
        peakPerChild = double(g_peak.load() - before) / kTiles;
        heldPerChild = double(sinks.heapAtAnswer - before) / kTiles;
        // Releasing before the next iteration keeps this executor's memory out of the next
        // baseline.
        executor->requestRelease();
        executor->waitForReleased();
        state.ResumeTiming();
    }
    pool->stop();
    state.counters["heapPeakBytesPerChild"] = peakPerChild;
    state.counters["heapAtAnswerBytesPerChild"] = heldPerChild;
    state.counters["answerVoxelBytes"] = double(sizeof(sb::LodVoxel));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kTiles);
}

BENCHMARK(BM_FlatRootExpandThroughTheExecutor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

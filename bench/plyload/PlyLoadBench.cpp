// One million SH3 splats in a PLY written here: the bounds scan alone, one leaf gathered and packed (or
// gathered in place into its payload), and the whole model (dataset build plus every leaf loaded) on
// the pool, against a 0.37 s budget.
#include <RadianceLoader/GaussianPlyLodDataSource.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One million vertices, which is also the number of splats the bounds scan reads on each
// iteration.
constexpr std::uint32_t kSplats = 1000000;
// There are 45 f_rest columns for SH3 splats: 15 higher coefficients for each of the three colour
// channels.
constexpr int kRest = 45;

// The file is written only on the first call, because the function-local static is built once, and
// later calls return the same path. The process id in the name keeps concurrent runs from writing
// to the same file.
const std::string& modelPath()
{
    static const std::string path = [] {
        const std::string p = "/tmp/tarsilon-plybench-" + std::to_string(::getpid()) + ".ply";
        std::ofstream out(p, std::ios::binary);
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << kSplats << "\n";
        // Each vertex has 14 fixed floats plus 45 rest floats, so 59 floats or 236 bytes. The
        // fixed floats are 3 position, 3 f_dc, opacity, 3 scale and 4 rot.
        const int columns = 14 + kRest;
        for (const char* n : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2"})
            out << "property float " << n << "\n";
        for (int i = 0; i < kRest; ++i)
            out << "property float f_rest_" << i << "\n";
        for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
            out << "property float " << n << "\n";
        out << "end_header\n";
        // A fixed seed makes every run write the same values.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // The buffer holds 4,096 rows and is refilled and written out for each chunk, so the whole
        // model never sits in memory.
        std::vector<float> row(std::size_t(columns) * 4096);
        for (std::uint32_t done = 0; done < kSplats; done += 4096) {
            // The last chunk is short: 1,000,000 = 244 × 4,096 + 576, so it writes 576 rows.
            const std::uint32_t n = std::min<std::uint32_t>(4096, kSplats - done);
            for (std::size_t i = 0; i < std::size_t(n) * columns; ++i)
                row[i] = value(random);
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(std::size_t(n) * columns * 4));
        }
        // The cleanup is registered inside the initializer. It calls modelPath() again, which by
        // exit time returns the finished static without writing anything.
        std::atexit([] { std::remove(modelPath().c_str()); });
        return p;
    }();
    return path;
}

// Maps the model and parses its header. If either step fails, it only prints the error to stderr
// and does not stop the benchmark.
struct Mapped
{
    radiance::PlyMappedFile file;
    radiance::PlyHeader header;
    Mapped()
    {
        std::string error;
        if (!file.open(modelPath(), error) || !radiance::parsePlyHeader(file, header, error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    // Points at the first vertex row, dataOffset bytes into the mapping, just past the text
    // header.
    const std::uint8_t* data() const { return file.view() + header.dataOffset; }
};

void BM_PlyBoundsScan(benchmark::State& state)
{
    Mapped m;
    for (auto _ : state) {
        // The box starts inverted, with the first three at +1e300 and the last three at -1e300, so
        // the first point scanned replaces every entry.
        double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        radiance::scanPlyBounds(m.header, m.data(), 0, kSplats, box, nullptr, nullptr);
        benchmark::DoNotOptimize(box);
    }
    // kIsRate divides the total by elapsed time. One million splats per iteration becomes splats
    // per second.
    state.counters["splats/s"] = benchmark::Counter(double(kSplats) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlyBoundsScan)->Unit(benchmark::kMillisecond);

// One leaf: the first vertices of the model in file order.
constexpr std::uint32_t kLeaf = 131072;
// Builds the identity order 0 … count-1, so the gather reads rows in file order as one sequential
// run.
std::vector<std::uint32_t> firstVertices(std::uint32_t count)
{
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i)
        order[i] = i;
    return order;
}

void BM_PlyLeafGatherAndPack(benchmark::State& state)
{
    Mapped m;
    // 131,072 (2^17) rows, about 13% of the model.
    const std::vector<std::uint32_t> order = firstVertices(kLeaf);
    for (auto _ : state) {
        radiance::GaussianSplatArrays arrays;
        std::string error;
        // This is a two-pass path: rows are first gathered into separate arrays, then packed into
        // a payload by buildVoxelPayload.
        radiance::gatherPlySplats(m.header, m.data(), order.data(), kLeaf, 3, arrays, nullptr, error);
        mervik::SceneBridge::LodVoxelPayload payload;
        // SkipWithError only marks the run; the loop here keeps going.
        if (!radiance::buildVoxelPayload(arrays, 3, payload))
            state.SkipWithError("payload refused");
        benchmark::DoNotOptimize(payload);
    }
    state.counters["splats/s"] = benchmark::Counter(double(kLeaf) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlyLeafGatherAndPack)->Unit(benchmark::kMillisecond);

// The same leaf gathered in place straight into the engine buffer, as the PLY source loads it.
void BM_PlyLeafGatherIntoPayload(benchmark::State& state)
{
    Mapped m;
    const std::vector<std::uint32_t> order = firstVertices(kLeaf);
    for (auto _ : state) {
        mervik::SceneBridge::LodVoxelPayload payload;
        std::string error;
        // buildFilledVoxelPayload hands the callback the payload's float buffer. The lambda
        // gathers rows straight into it, with no intermediate arrays, and the fill counts as
        // successful only when the gather returns Ok.
        if (!radiance::buildFilledVoxelPayload(kLeaf, 3, payload, [&](float* out) {
                return radiance::gatherPlyPayloadWords(m.header, m.data(), order.data(), kLeaf, 3, out, nullptr,
                                                       error) == radiance::PlyPassResult::Ok;
            }))
            state.SkipWithError("payload refused");
        benchmark::DoNotOptimize(payload);
    }
    state.counters["splats/s"] = benchmark::Counter(double(kLeaf) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlyLeafGatherIntoPayload)->Unit(benchmark::kMillisecond);

// The whole model on the pool: build (parallel scan) and every leaf loaded as its own pool task.
void BM_PlyWholeModelOnPool(benchmark::State& state)
{
    auto pool = std::make_shared<radiance::GaussianThreadPool>(0);
    // Writes the model before the loop. Otherwise the first iteration's build would include the
    // file write, through modelPath() in the source constructor.
    modelPath();
    // Keeps the fastest of the iterations, which is compared with the 0.37 s budget below.
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A fresh source each iteration, so the build and its scan are timed every time.
        radiance::GaussianPlyLodDataSource source(modelPath(), pool, {131072}, {});
        radiance::GaussianSplatLodRootData root;
        std::string error;
        if (!source.initRoot(root, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<std::future<bool>> loads;
        // Each leaf load is its own low-priority pool task. The source is captured by reference,
        // so every future must be waited on before the iteration ends and the source is destroyed.
        for (const auto& child : root.children)
            loads.push_back(pool->enqueueWithPriority(radiance::GaussianTaskPriority::Low, [&source, key = child.key] {
                radiance::GaussianSplatLodLoadData loaded;
                std::string e;
                return source.loadNode(key, loaded, e);
            }));
        // get() blocks until each task finishes. A failed leaf marks the error, but the remaining
        // futures are still waited on.
        for (auto& f : loads)
            if (!f.get())
                state.SkipWithError("leaf load failed");
        // The measured span covers the dataset build and every leaf load.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["splats/s"] = benchmark::Counter(double(kSplats) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["workers"] = double(pool->workerCount());
    std::printf("PLY whole model on the pool: best %.3f s against a budget of 0.37 s (%s)\n", best,
                best <= 0.37 ? "within" : "OVER");
}
// Fixed at five iterations because each one rebuilds and loads the full million-splat model.
BENCHMARK(BM_PlyWholeModelOnPool)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

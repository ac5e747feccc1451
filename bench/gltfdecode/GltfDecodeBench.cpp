// One million SH3 splats as GLB payloads held in memory: the ratified accessor form and a GSPK
// container decoded into splat arrays, and the probe that only reads the JSON chunk and the table.
#include <RadianceLoader/GaussianGlbDecoder.h>

#include "GlbWriter.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kSplats = 1'000'000;

const glbwriter::Bytes& ratified()
{
    static const glbwriter::Bytes bytes = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(kSplats, 3));
    return bytes;
}

const glbwriter::Bytes& gspk()
{
    static const glbwriter::Bytes bytes = [] {
        std::vector<float> positions(std::size_t(kSplats) * 3, 1.0f), ranges(90, 1.0f);
        std::vector<std::uint16_t> scales(std::size_t(kSplats) * 3, 30000);
        std::vector<std::uint32_t> words(kSplats, 0x12345678u), sh(std::size_t(kSplats) * 15, 0x9ABCDEF0u);
        return glbwriter::makeGspkGlb(
            kSplats, {{"positions", 0, glbwriter::bytesOf(positions)},
                      {"rgba", 3, glbwriter::bytesOf(words)},
                      {"scales", 2, glbwriter::bytesOf(scales)},
                      {"scales_range", 0, glbwriter::bytesOf(std::vector<float>{0.01f, 2.0f})},
                      {"rotations", 3, glbwriter::bytesOf(words)},
                      {"sh_coeffs", 3, glbwriter::bytesOf(sh)},
                      {"sh_ranges", 0, glbwriter::bytesOf(ranges)}});
    }();
    return bytes;
}

// Inputs are written before any benchmark runs, so no timing includes them.
const bool kInputsWritten = (ratified(), gspk(), true);

void decode(benchmark::State& state, const glbwriter::Bytes& bytes)
{
    for (auto _ : state) {
        radiance::GaussianSplatArrays arrays;
        if (!radiance::decodeGaussianGlb(bytes.data(), bytes.size(), arrays))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(arrays.splatCount);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSplats);
}

void BM_DecodeRatifiedGlb(benchmark::State& state) { decode(state, ratified()); }
void BM_DecodeGspkGlb(benchmark::State& state) { decode(state, gspk()); }

void BM_ProbeRatifiedGlb(benchmark::State& state)
{
    const glbwriter::Bytes& bytes = ratified();
    for (auto _ : state) {
        int degree = 0;
        benchmark::DoNotOptimize(radiance::probeGaussianGlb(bytes.data(), bytes.size(), degree));
    }
}

BENCHMARK(BM_DecodeRatifiedGlb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGspkGlb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeRatifiedGlb)->Unit(benchmark::kMicrosecond);

} // namespace

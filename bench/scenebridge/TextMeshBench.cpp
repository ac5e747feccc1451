// A 1,000-character paragraph (DejaVu Sans) built into a triangle mesh: whole (wrapped at a width
// limit, laid out by the library in one call) and glyph by glyph (one line), each cold (a font size
// no cache has seen) and cached (the same text again).
#include <SceneBridge/FontTypeManager.h>
#include <SceneBridge/TextPath.h>

#include "SceneResource/OwnedMeshConfig.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace mervik::SceneBridge;

std::uint32_t fontId()
{
    static const std::uint32_t id = [] {
        const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        FontTypeManager::getInstance().loadFont(path, false);
        return FontTypeManager::getInstance().getFontId(path);
    }();
    return id;
}

std::string paragraph()
{
    const std::string words = "Gaussian splats stream in by level of detail while the canvas stays responsive. ";
    std::string text;
    while (text.size() < 1000)
        text += words;
    text.resize(1000);
    return text;
}

TextPath makeText(bool whole, double fontSize)
{
    TextPath text(1, TextPathBackend::Mesh);
    text.setContent(paragraph());
    text.setFontType(fontId());
    text.setFontSize(fontSize);
    text.setWidthLimit(whole ? 150.0 : 0.0);
    return text;
}

// Builds once and frees the result; answers the vertex count.
std::uint32_t buildOnce(const TextPath& text)
{
    MeshConfig config;
    if (text.buildMesh(0.0, mervik::geometry::Vector3d::kZAxis, 0.0025, config, true) != ResultCode::Success)
        return 0;
    const OwnedMeshConfig owned = OwnedMeshConfig::adopt(config);
    return owned.positionCount / 3;
}

void run(benchmark::State& state, bool whole, bool cold)
{
    static double freshSize = 10.0;
    const TextPath cached = makeText(whole, 10.0);
    std::uint32_t vertices = buildOnce(cached);
    for (auto _ : state) {
        if (cold) {
            freshSize += 0.001; // a new key for every cache: text, glyphs and fill meshes
            const TextPath text = makeText(whole, freshSize);
            vertices = buildOnce(text);
        } else {
            vertices = buildOnce(cached);
        }
        if (vertices == 0)
            state.SkipWithError("the build failed");
    }
    state.counters["vertices"] = vertices;
    state.counters["chars/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParagraphWholeCold(benchmark::State& state) { run(state, true, true); }
void BM_ParagraphWholeCached(benchmark::State& state) { run(state, true, false); }
void BM_ParagraphPerGlyphCold(benchmark::State& state) { run(state, false, true); }
void BM_ParagraphPerGlyphCached(benchmark::State& state) { run(state, false, false); }

// Cold runs add cache entries that are never evicted: a few iterations only.
BENCHMARK(BM_ParagraphWholeCold)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ParagraphWholeCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphPerGlyphCold)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ParagraphPerGlyphCached)->Unit(benchmark::kMillisecond);

} // namespace

// The parse of one city-model tileset document (300,000 tiles, about 48 MB): the JSON tree alone, and
// the tile tree built from it.
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/TilesetDocument.h>

#include "TilesetWriter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& cityText()
{
    // Built on the first call and shared by both benchmarks, so generating the document stays
    // outside the timed loops.
    static const std::string text = [] {
        tilesetwriter::CityOptions options;
        options.tiles = 300000;
        return tilesetwriter::cityTilesetJson(options);
    }();
    return text;
}

void BM_CityTilesetJsonTree(benchmark::State& state)
{
    const std::string& text = cityText();
    for (auto _ : state) {
        radiance::JsonDocument document;
        std::string error;
        // A parse failure skips the benchmark with the parser's own message.
        if (!radiance::parseJsonDocument(text, document, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(document.valueCount());
    }
    // Bytes per second from the document's size, about 48 MB per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_CityTilesetDocument(benchmark::State& state)
{
    const std::string& text = cityText();
    for (auto _ : state) {
        // A fresh root per iteration, so each parse builds the whole tile tree again.
        radiance::TilesetNode root;
        if (!radiance::parseTilesetDocument(text, "/models/city/tileset.json", root))
            state.SkipWithError("the document does not parse");
        benchmark::DoNotOptimize(root.children.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

BENCHMARK(BM_CityTilesetJsonTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CityTilesetDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

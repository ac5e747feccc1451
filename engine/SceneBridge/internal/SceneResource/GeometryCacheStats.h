// Emptying the builders' process-wide caches and counting what they hold, for the memory snapshot.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

struct GeometryCacheStats
{
    std::uint64_t geomShapeCacheEntries = 0;
    std::uint64_t geomTextCacheEntries = 0;
    std::uint64_t geomSingleGlyphCacheEntries = 0;
    std::uint64_t geomGlyphFillCacheEntries = 0;
    std::uint64_t mathGeomWholeStringCompositeCurves = 0;
    std::uint64_t mathGeomWholeStringStrokeCurves = 0;
    std::uint64_t mathGeomSingleGlyphCompositeCurves = 0;
    std::uint64_t mathGeomSingleGlyphStrokeCurves = 0;
    std::uint64_t geomCacheBytes = 0; // shape path and glyph fill configs
};

// Empties the shape path, text outline, glyph outline and glyph fill caches.
void clearTextGlyphVectorizeCache();
GeometryCacheStats collectGeometryCacheStats();

} // namespace mervik::SceneBridge

/*
 * Clears and counts the builders' shared caches under the one geometry cache mutex.
 * collectGeometryCacheStats reads entry counts and byte sizes from the shape path, outline and
 * glyph fill caches. It then walks every cached outline and rebuilds its fill contours and stroke
 * curves just to count them, so its cost grows with the cached outlines and the lock is held
 * throughout.
 */
#include "SceneResource/GeometryCacheStats.h"

#include "SceneResource/GeometryCaches.h"
#include "SceneResource/RasterMeshBuilders.h"
#include "SceneResource/TextOutlineDecode.h"
#include "SceneResource/TextOutlineVectorize.h"
#include "SceneResource/TextPathMeshBuilder.h"

namespace mervik::SceneBridge {

void clearTextGlyphVectorizeCache()
{
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    // All three caches are cleared under one lock, so no other holder of the mutex sees them half
    // cleared.
    clearGlyphFillCacheLocked();
    clearOutlineCachesLocked();
    clearShapePathMeshCacheLocked();
}

GeometryCacheStats collectGeometryCacheStats()
{
    GeometryCacheStats s;
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    const ShapePathCacheStats shape = shapePathMeshCacheStatsLocked();
    s.geomShapeCacheEntries = shape.entries;
    outlineCacheSizesLocked(s.geomTextCacheEntries, s.geomSingleGlyphCacheEntries);
    std::uint64_t fillBytes = 0;
    glyphFillCacheStatsLocked(s.geomGlyphFillCacheEntries, fillBytes);
    s.geomCacheBytes = shape.bytes + fillBytes;
    // Both decoders run on every outline, whatever its stroke flag.
    forEachCachedOutlineLocked([&](bool wholeString, const TextOutlineCommands& outline) {
        const std::uint64_t contours = buildFillContourCurves(outline).size();
        const StrokeCurves strokes = buildStrokeCurves(outline);
        const std::uint64_t pieces = strokes.splines.size() + strokes.lines.size();
        (wholeString ? s.mathGeomWholeStringCompositeCurves : s.mathGeomSingleGlyphCompositeCurves) += contours;
        (wholeString ? s.mathGeomWholeStringStrokeCurves : s.mathGeomSingleGlyphStrokeCurves) += pieces;
    });
    return s;
}

} // namespace mervik::SceneBridge

/*
 * Reports memory use in two parts: readProcessMemoryFigures parses a Linux-style status file of
 * "Key: value kB" lines into process figures, and dumpMemorySnapshot gathers counters from the
 * mesh, scene-model, rasterize and geometry-cache stats together with those figures. It then
 * writes them all as one key=value line to stdout.
 */
#include <SceneBridge/SceneDiagnostics.h>

#include "Register/RasterizeMeshScheduler.h"
#include "SceneGraphic/SceneModelDataImpl.h"
#include "SceneResource/GeometryCacheStats.h"
#include "SceneResource/MeshImpl.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace mervik::SceneBridge {

// Reads the file line by line and keeps only the keys it knows; other keys, and any line without a
// colon or without a leading number, are skipped.
ProcessMemoryFigures readProcessMemoryFigures(const std::string& statusPath)
{
    ProcessMemoryFigures figures;
    std::ifstream in(statusPath);
    // An unreadable or missing file gives back the default-constructed figures rather than
    // failing.
    if (!in)
        return figures;
    std::uint64_t rssAnon = 0, vmData = 0;
    bool hasRssAnon = false;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        std::istringstream value(line.substr(colon + 1));
        std::uint64_t kb = 0;
        std::string unit;
        if (!(value >> kb))
            continue;
        value >> unit;
        // Values tagged kB are scaled to bytes and anything else is taken as is; for example
        // "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
        const std::uint64_t bytes = unit == "kB" ? kb * 1024 : kb;
        if (key == "VmRSS")
            figures.workingSetBytes = bytes;
        else if (key == "VmHWM")
            figures.peakWorkingSetBytes = bytes;
        else if (key == "RssAnon")
            rssAnon = bytes, hasRssAnon = true;
        else if (key == "VmData")
            vmData = bytes;
        else if (key == "VmSwap")
            figures.pagefileBytes = bytes;
    }
    // RssAnon is preferred whenever its line is present, even with a value of 0; VmData is used
    // only when no RssAnon line was seen.
    figures.privateBytes = hasRssAnon ? rssAnon : vmData;
    return figures;
}

void dumpMemorySnapshot(const char* tag)
{
    const MeshMemoryStats mesh = MeshImpl::memoryStats();
    const SceneModelDataImpl::MemoryStats model = SceneModelDataImpl::memoryStats();
    const RasterizeSchedulerStats raster = RasterizeMeshScheduler::instance().memoryStats();
    const RasterizeRegistryStats registry = RasterizeMeshRegistry::instance().memoryStats();
    const GeometryCacheStats geom = collectGeometryCacheStats();
    // Called without a path, so the declaration's default status path is read.
    const ProcessMemoryFigures process = readProcessMemoryFigures();

    std::ostringstream line;
    // A null tag prints as an empty tag; every figure goes on one line so each snapshot stays a
    // single record.
    line << "[MemorySnapshot] tag=" << (tag ? tag : "") << " meshImplAlive=" << mesh.meshImplAlive
         << " rasterMeshImplAlive=" << mesh.rasterMeshImplAlive << " meshConfigBytes=" << mesh.meshConfigBytes()
         << " meshRuntimeAlive=" << mesh.meshRuntimeAlive << " sceneModelAlive=" << model.alive
         << " sceneModelWithModel=" << model.withModel << " rasterStates=" << raster.rasterStates
         << " rasterStateCacheEntries=" << raster.rasterStateCacheEntries
         << " rasterStateCacheBytes=" << raster.rasterStateCacheBytes
         << " rasterReadyResults=" << raster.rasterReadyResults << " rasterReadyBytes=" << raster.rasterReadyBytes
         << " rasterRegisterEntries=" << registry.rasterRegisterEntries
         << " rasterRegisterLiveMeshes=" << registry.rasterRegisterLiveMeshes
         << " geomShapeCacheEntries=" << geom.geomShapeCacheEntries
         << " geomTextCacheEntries=" << geom.geomTextCacheEntries
         << " geomSingleGlyphCacheEntries=" << geom.geomSingleGlyphCacheEntries
         << " geomGlyphFillCacheEntries=" << geom.geomGlyphFillCacheEntries
         << " mathGeomWholeStringCompositeCurves=" << geom.mathGeomWholeStringCompositeCurves
         << " mathGeomWholeStringStrokeCurves=" << geom.mathGeomWholeStringStrokeCurves
         << " mathGeomSingleGlyphCompositeCurves=" << geom.mathGeomSingleGlyphCompositeCurves
         << " mathGeomSingleGlyphStrokeCurves=" << geom.mathGeomSingleGlyphStrokeCurves
         << " geomCacheBytes=" << geom.geomCacheBytes << " processWorkingSetBytes=" << process.workingSetBytes
         << " processPeakWorkingSetBytes=" << process.peakWorkingSetBytes
         << " processPrivateBytes=" << process.privateBytes << " processPagefileBytes=" << process.pagefileBytes
         << '\n';
    const std::string text = line.str();
    // The finished line goes out in one write and is flushed at once, so it is not held back in
    // the stdout buffer.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace mervik::SceneBridge

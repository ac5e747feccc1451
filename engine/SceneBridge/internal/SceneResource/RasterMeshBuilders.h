// Builders that turn 3D shape paths (plain or with a line type) and solid hatches into owned mesh
// configs on rasterize worker threads, the curve sampling they share, and the process-wide shape path
// mesh cache with its statistics.
#pragma once

#include "SceneResource/OwnedMeshConfig.h"
#include "SceneResource/RasterFrame.h"
#include "SceneResource/RasterSnapshots.h"

#include <SceneBridge/Types.h>

#include <ShapeKernel/Entity.h>
#include <ShapeKernel/Linetype.h>
#include <ShapeKernel/Polyline.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

// ---- Sampling ----------------------------------------------------------------------------------------

// Samples the curve within tolerance, doubling the buffer from 256 up to 2^20 points. False, with points
// empty, when the curve does not fit.
bool sampleCurvePoints(const geometry::Curve3d& curve, double tolerance, std::vector<geometry::Point3d>& points);
// All curves joined into one polyline, near points merged and thinned by the widths, closure detected.
bool buildCleanPolyline(const ShapePathSnapshot& path, double tolerance, geometry::Polyline3d& out);
// The unit normal from the sampled curves' turning; +Z when they do not decide it.
geometry::Vector3d estimatePlaneNormal(GeometryPtrList::const_iterator first, GeometryPtrList::const_iterator last,
                                       double tolerance);

// ---- Builders ----------------------------------------------------------------------------------------

// 0 success, 1 processing failed, 2 nothing to draw.
ResultCode buildShapePathMeshConfig(const ShapePathSnapshot& path, float tessellationRatio,
                                    std::shared_ptr<OwnedMeshConfig>& out);
// 0 success, 1 failure, 2 empty geometry.
ResultCode buildLineTypeMeshConfig(const ShapePathSnapshot& path, const LineTypeSnapshot& lineType,
                                   float tessellationRatio, std::shared_ptr<OwnedMeshConfig>& out);
// 0 success, 1 failure, 3 not a solid hatch.
ResultCode buildHatchMeshConfig(const HatchSnapshot& hatch, float tessellationRatio,
                                std::shared_ptr<OwnedMeshConfig>& out);

// A text or shape element attached to the dash in front of it.
using TextPartConfig = TextLineTypePatternConfig;
// 0 success, 2 nothing to build, 3 an entry of an unknown kind.
int buildLinetype(const LineTypeSnapshot& lineType, ::Linetype& out, std::vector<TextPartConfig>* textConfigs);

// 0 success, 1 a loop failed, 2 empty outer loop.
int sampleHatchLoops(const HatchSnapshot& hatch, std::vector<geometry::Point3d>& outer,
                     std::vector<std::vector<geometry::Point3d>>& holes, double tolerance);

// ---- Shape path mesh cache ---------------------------------------------------------------------------

// Widths, styles, ratio, frame, the curves' intervals and their sampled points; 0 disables caching.
std::uint64_t shapePathMeshKey(const ShapePathSnapshot& path, float tessellationRatio, const RasterFrame& frame);

struct ShapePathCacheStats
{
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};
// Both under the geometry cache mutex, which the caller holds.
ShapePathCacheStats shapePathMeshCacheStatsLocked();
void clearShapePathMeshCacheLocked();

} // namespace mervik::SceneBridge

/*
 * Turns rasterize snapshots into shared, owned mesh configs. Plain shape paths become either a
 * width ribbon or a line list, line-typed paths become dash meshes, and solid hatches become
 * filled meshes. Text paths are handed to the text mesh builder. The shape path, line type and
 * hatch builders each compute a raster frame, sample their curves at the frame's chord tolerance,
 * and pass the frame origin both to the mesh fill and to the OwnedMeshConfig. Plain shape path
 * meshes are kept in a process-wide map keyed by a hash of the path, frame and samples, and that
 * map is only touched under geometryCacheMutex. buildMeshConfigFromSnapshot picks the builder from
 * the snapshot's flags.
 */
#include "SceneResource/RasterMeshBuilders.h"

#include "SceneResource/GeometryCaches.h"

#include <SceneBridge/TextPath.h>

#include <ShapeKernel/CurveSamplingHints.h>
#include <ShapeKernel/HatchDiscretizer.h>
#include <ShapeKernel/LineWeightDiscretizer.h>
#include <ShapeKernel/LinetypeApplier.h>
#include <ShapeKernel/LinetypeLineWeightDiscretizer.h>
#include <ShapeKernel/PackedMesh.h>
#include <ShapeKernel/PipelineTiming.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace mervik::SceneBridge {

using geometry::Curve3d;
using geometry::Point3d;
using geometry::Vector3d;
using PointList = std::vector<Point3d>;

namespace {

// The sampling buffer starts at 256 points and doubles up to 2^20. That is 13 attempts at most
// (256, 512, …, 1048576) before a curve is given up on.
constexpr std::size_t kInitialSampleCapacity = 256;
constexpr std::size_t kMaxSampleCapacity = 1u << 20;
// Given to each builder's ScopedPipelineTiming as its millisecond threshold.
constexpr std::int64_t kSlowBuildMs = 2000;

// Distance under which successive samples count as one point. It is twice the tolerance, but never
// below 1e-4: tolerance 1e-5 gives 1e-4, and 0.01 gives 0.02.
double mergeDistance(double tolerance) { return std::max(1e-4, 2.0 * tolerance); }

// Zero, negative and NaN widths all become 0, since the comparison is false for NaN.
double clampWidth(float w) { return w > 0.0f ? double(w) : 0.0; }

// The samples of each entry of a list: false when an entry is not a curve or cannot be sampled.
bool sampleAll(const GeometryPtrList& list, double tolerance, std::vector<PointList>& samples)
{
    // Resetting every slot first means that on an early false return the entries after the failing
    // curve stay empty.
    samples.assign(list.size(), PointList{});
    // One scratch buffer at sampling capacity; each curve keeps only its exact samples.
    PointList scratch;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* curve = dynamic_cast<const Curve3d*>(list[i].get());
        if (!curve || !sampleCurvePoints(*curve, tolerance, scratch))
            return false;
        // sampleCurvePoints resizes scratch to the exact count on success, so only real samples
        // are copied.
        samples[i].assign(scratch.begin(), scratch.end());
    }
    return true;
}

// Cleans the samples in three passes and then detects closure. First the curves are joined,
// dropping points within the merge distance. Then points closer than the thinning distance to the
// last kept point are dropped. Then interior points near either neighbour are dropped. False when
// fewer than two points survive.
bool cleanPolylineFromSamples(const std::vector<PointList>& samples, float startWidth, float endWidth,
                              double tolerance, geometry::Polyline3d& out)
{
    const double merge = mergeDistance(tolerance);
    // Wide strokes are thinned more: the limit is a quarter of the larger width, but never less
    // than the merge distance. For widths 0.4 and 1.0 at tolerance 1e-3, merge is 0.002 and thin =
    // max(0.002, 0.25) = 0.25.
    const double thin = std::max(merge, 0.25 * std::max({double(startWidth), double(endWidth), 0.0}));
    PointList a;
    for (const PointList& s : samples) {
        // A curve with fewer than two samples adds no segment and is skipped entirely.
        if (s.size() < 2)
            continue;
        // After the first curve, each curve's first sample is skipped without a distance test,
        // because it is taken to repeat the previous curve's last point.
        for (std::size_t k = a.empty() ? 0 : 1; k < s.size(); ++k) {
            if (!a.empty() && s[k].distanceTo(a.back()) <= merge)
                continue;
            a.push_back(s[k]);
        }
    }
    if (a.size() < 2)
        return false;
    // The first point is always kept. Later points survive only if they are farther than the
    // thinning distance from the last kept one.
    PointList b{a.front()};
    for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i].distanceTo(b.back()) > thin)
            b.push_back(a[i]);
    // Only interior points are tested here. The endpoints of b are kept, so open ends do not move.
    if (b.size() > 2) {
        PointList c{b.front()};
        for (std::size_t i = 1; i + 1 < b.size(); ++i) {
            // An interior point is dropped when it sits near the last kept point or near the point
            // after it. This removes short jogs that a wide stroke would turn into artefacts.
            if (b[i].distanceTo(c.back()) <= thin || b[i].distanceTo(b[i + 1]) <= thin)
                continue;
            c.push_back(b[i]);
        }
        c.push_back(b.back());
        a.swap(c);
    } else {
        a.swap(b);
    }
    if (a.size() < 2)
        return false;
    bool closed = false;
    // A path whose end returns within the merge distance of its start is treated as closed. The
    // duplicate end point is removed, so the closing segment comes from setClosed instead.
    if (a.size() > 2 && a.front().distanceTo(a.back()) <= merge) {
        a.pop_back();
        closed = true;
    }
    out.setFitPoints(geometry::ArrayView<Point3d>(a));
    out.setClosed(closed);
    return true;
}

// Adds the cross product of each pair of successive edges into sum. For points turning
// counter-clockwise in the XY plane, every term points along +Z. Collinear points add nothing.
Vector3d normalFromSamples(const PointList& s, Vector3d& sum)
{
    for (std::size_t i = 2; i < s.size(); ++i)
        sum += (s[i - 1] - s[i - 2]).crossProduct(s[i] - s[i - 1]);
    return sum;
}

// Accumulates the turning of every list into one vector before normalizing, so long, strongly
// curved lists weigh more than short ones.
Vector3d planeNormalFromSamples(const std::vector<PointList>& samples)
{
    Vector3d sum{0.0, 0.0, 0.0};
    bool added = false;
    for (const PointList& s : samples) {
        // Three points are the fewest that give a pair of edges.
        if (s.size() < 3)
            continue;
        normalFromSamples(s, sum);
        added = true;
    }
    // A straight path, or turns that cancel out, leave the sum at zero. Such paths fall back to
    // +Z.
    if (!added || sum.isZeroLength())
        return Vector3d::kZAxis;
    return sum.normalize();
}

// Positions relative to origin and indices by the width rule; the config takes the arrays.
MeshConfig lineListConfig(const PointList& points, const std::vector<std::uint32_t>& indices, const Point3d& origin)
{
    MeshArrays arrays;
    // Three floats per point. Subtracting the origin before narrowing to float keeps small offsets
    // exact even when the world coordinates are large.
    arrays.positions.reset(new float[3 * points.size()]);
    float* p = arrays.positions.get();
    for (const Point3d& q : points) {
        *p++ = float(q.x - origin.x);
        *p++ = float(q.y - origin.y);
        *p++ = float(q.z - origin.z);
    }
    return makeMeshConfig(PrimitiveTopology::LineList, points.size(), std::move(arrays), indices.data(),
                          indices.size());
}

// Moves the config's arrays into a shared OwnedMeshConfig and records the origin the positions
// were made relative to.
std::shared_ptr<OwnedMeshConfig> adoptShared(MeshConfig& config, const Point3d& origin)
{
    auto owned = std::make_shared<OwnedMeshConfig>(OwnedMeshConfig::adopt(config));
    owned->origin = origin;
    return owned;
}

// A function-local static, created on first use. Entries are only removed by
// clearShapePathMeshCacheLocked, and callers are expected to hold geometryCacheMutex around every
// access.
std::unordered_map<std::uint64_t, std::shared_ptr<OwnedMeshConfig>>& shapePathMeshCache()
{
    static std::unordered_map<std::uint64_t, std::shared_ptr<OwnedMeshConfig>> cache;
    return cache;
}

// Each input is hashed in a fixed order, so any change in count, flag, width, style, ratio, frame
// origin, valid bounds, interval or sample point gives a different key.
std::uint64_t keyFromSamples(const ShapePathSnapshot& path, float ratio, const RasterFrame& frame,
                             const std::vector<PointList>& samples)
{
    std::uint64_t seed = path.geometry.size();
    seed = hashCombine(seed, path.fromDrawingPolyline ? 1 : 0);
    seed = hashCombine(seed, quantizeMicro(path.startWidth));
    seed = hashCombine(seed, quantizeMicro(path.endWidth));
    // The style enums go through int32 to int64 before the unsigned cast, so negative values are
    // sign-extended consistently.
    seed = hashCombine(seed, std::uint64_t(std::int64_t(std::int32_t(path.lineEndStyle))));
    seed = hashCombine(seed, std::uint64_t(std::int64_t(std::int32_t(path.lineJoinStyle))));
    seed = hashCombine(seed, quantizeMicro(ratio));
    for (double v : {frame.origin.x, frame.origin.y, frame.origin.z})
        seed = hashCombine(seed, quantizeMicro(v));
    // Bounds only join the key when valid, so an invalid frame's leftover corner values do not
    // split the cache.
    if (frame.bounds.valid) {
        const Point3d& lo = frame.bounds.minPoint;
        const Point3d& hi = frame.bounds.maxPoint;
        for (double v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
            seed = hashCombine(seed, quantizeMicro(v));
    }
    for (std::size_t i = 0; i < path.geometry.size(); ++i) {
        const auto* curve = dynamic_cast<const Curve3d*>(path.geometry[i].get());
        // Entries that are not curves add nothing beyond the count that seeded the hash.
        if (!curve)
            continue;
        geometry::Interval interval;
        curve->getInterval(interval);
        seed = hashCombine(seed, quantizeMicro(interval.lowerBound()));
        seed = hashCombine(seed, quantizeMicro(interval.upperBound()));
        // The curve's shape: two curves agreeing in interval and bounds may still differ.
        if (i < samples.size()) {
            seed = hashCombine(seed, samples[i].size());
            for (const Point3d& p : samples[i])
                for (double v : {p.x, p.y, p.z})
                    seed = hashCombine(seed, quantizeMicro(v));
        }
    }
    return seed;
}

} // namespace

// ---- Sampling ----------------------------------------------------------------------------------------

bool sampleCurvePoints(const Curve3d& curve, double tolerance, PointList& points)
{
    // Each pass refills the buffer and lets the sampler write into a fixed-size sink. When the
    // sampler cannot fit the curve it returns false, and the capacity doubles.
    for (std::size_t capacity = kInitialSampleCapacity; capacity <= kMaxSampleCapacity; capacity *= 2) {
        points.assign(capacity, Point3d{0.0, 0.0, 0.0});
        geometry::ArraySink<Point3d> sink(points.data(), points.size());
        if (geometry::appendCurveSamplesToLoop(curve, tolerance, sink, 1e-6)) {
            // Trims the buffer to the number of points actually written.
            points.resize(sink.count);
            return true;
        }
    }
    points.clear();
    return false;
}

// Short-circuits: an unsampleable or non-curve entry fails before any cleaning.
bool buildCleanPolyline(const ShapePathSnapshot& path, double tolerance, geometry::Polyline3d& out)
{
    std::vector<PointList> samples;
    return sampleAll(path.geometry, tolerance, samples)
           && cleanPolylineFromSamples(samples, path.startWidth, path.endWidth, tolerance, out);
}

Vector3d estimatePlaneNormal(GeometryPtrList::const_iterator first, GeometryPtrList::const_iterator last,
                             double tolerance)
{
    std::vector<PointList> samples;
    // Unlike sampleAll, entries that are not curves or cannot be sampled are skipped, not fatal. A
    // range that yields no samples gives +Z.
    for (auto it = first; it != last; ++it) {
        const auto* curve = dynamic_cast<const Curve3d*>(it->get());
        PointList points;
        if (curve && sampleCurvePoints(*curve, tolerance, points))
            samples.push_back(std::move(points));
    }
    return planeNormalFromSamples(samples);
}

// ---- Shape path --------------------------------------------------------------------------------------

std::uint64_t shapePathMeshKey(const ShapePathSnapshot& path, float tessellationRatio, const RasterFrame& frame)
{
    // Uses the same chord tolerance and key function as buildShapePathMeshConfig. For a frame
    // computed the same way, the key therefore matches the one the builder caches under.
    std::vector<PointList> samples;
    if (!sampleAll(path.geometry, frame.chordTolerance, samples))
        samples.clear();
    return keyFromSamples(path, tessellationRatio, frame, samples);
}

ResultCode buildShapePathMeshConfig(const ShapePathSnapshot& path, float tessellationRatio,
                                    std::shared_ptr<OwnedMeshConfig>& out)
{
    geometry::ScopedPipelineTiming timing("SceneBridge.buildShapePathMeshConfig", kSlowBuildMs);
    // Clearing first means every failing return leaves out null.
    out.reset();
    if (path.geometry.empty())
        return ResultCode::InvalidArgument;
    const RasterFrame frame = computeRasterFrame({&path.geometry}, tessellationRatio);

    // Every entry must be a curve that samples, on either path; the samples also key the cache.
    std::vector<PointList> samples;
    // The samples are taken once and used three times: for the cache key, for the polyline
    // cleaning and for the line list.
    if (!sampleAll(path.geometry, frame.chordTolerance, samples))
        return ResultCode::Failed;

    const std::uint64_t key = keyFromSamples(path, tessellationRatio, frame, samples);
    // A key of 0 bypasses the cache both when reading and when storing.
    if (key != 0) {
        // The lock is held only for the lookup and is released before the build. Two threads
        // missing on the same key both build, and the later store replaces the earlier one.
        std::lock_guard<std::mutex> lock(geometryCacheMutex());
        const auto it = shapePathMeshCache().find(key);
        if (it != shapePathMeshCache().end() && it->second) {
            geometry::PipelineTiming::incrementCounter("shape_path_mesh_cache.hit");
            out = it->second;
            return ResultCode::Success;
        }
        geometry::PipelineTiming::incrementCounter("shape_path_mesh_cache.miss");
    }

    MeshConfig config;
    // A placeholder topology. Both branches below overwrite the config with a real one.
    config.topology = PrimitiveTopology(0);
    // Any positive width takes the ribbon path. Otherwise the samples are drawn as plain line
    // segments.
    if (path.startWidth > 0.0f || path.endWidth > 0.0f) {
        geometry::Polyline3d polyline;
        if (!cleanPolylineFromSamples(samples, path.startWidth, path.endWidth, frame.chordTolerance, polyline))
            return ResultCode::Failed;
        const double start = clampWidth(path.startWidth);
        const double end = clampWidth(path.endWidth);
        geometry::LineWeightDiscretizer::Params params;
        // Drawing polylines get a constant width taken from the start width. Others taper. With
        // start 0.2 and end 0.6, a drawing polyline gets width, start and end all 0.2. Any other
        // path gets width 0.6, start 0.2 and end 0.6.
        params.width = path.fromDrawingPolyline ? start : std::max(start, end);
        params.startWidth = start;
        params.endWidth = path.fromDrawingPolyline ? start : end;
        params.endStyle = path.lineEndStyle;
        params.joinStyle = path.lineJoinStyle;
        params.miterLimit = 10.0;
        params.roundSegments = 16;
        params.closed = polyline.isClosed();
        params.segmentTolerance = frame.chordTolerance;
        // The ribbon is built in the plane the samples turn in, so a path standing in a vertical
        // plane is not flattened onto XY.
        params.normal = planeNormalFromSamples(samples);
        geometry::LineWeightDiscretizer::Mesh mesh;
        geometry::LineWeightDiscretizer::RenderMesh render;
        if (!geometry::LineWeightDiscretizer::discretizePolyline3dMesh(polyline, params, mesh)
            || !geometry::LineWeightDiscretizer::buildRenderMesh(mesh, params.normal, render, 1.0)
            || !fillConfigFromRenderMesh(render, frame.origin, config))
            return ResultCode::Failed;
    } else {
        // The total counts only lists that will emit segments. It sizes points exactly and bounds
        // the index count from above.
        std::size_t total = 0;
        for (const PointList& s : samples)
            total += s.size() >= 2 ? s.size() : 0;
        PointList points;
        points.reserve(total);
        std::vector<std::uint32_t> indices;
        indices.reserve(total * 2);
        for (const PointList& s : samples) {
            if (s.size() < 2)
                continue;
            // Each curve gets its own run of indices, and no segment joins the end of one curve to
            // the start of the next. Curves of 3 and 2 points give five points and the index pairs
            // (0,1), (1,2) and (3,4).
            const auto base = std::uint32_t(points.size());
            points.insert(points.end(), s.begin(), s.end());
            for (std::uint32_t k = 0; k + 1 < s.size(); ++k) {
                indices.push_back(base + k);
                indices.push_back(base + k + 1);
            }
        }
        // Every list had fewer than two samples, so there is nothing to draw.
        if (points.empty() || indices.empty())
            return ResultCode::InvalidArgument;
        config = lineListConfig(points, indices, frame.origin);
    }

    out = adoptShared(config, frame.origin);
    if (key != 0) {
        std::lock_guard<std::mutex> lock(geometryCacheMutex());
        // Stores the same shared config that is returned, so later hits share it with this caller.
        shapePathMeshCache()[key] = out;
    }
    return ResultCode::Success;
}

// Sums payloadBytes over the non-null entries only. Null entries still count toward entries.
ShapePathCacheStats shapePathMeshCacheStatsLocked()
{
    ShapePathCacheStats stats;
    stats.entries = shapePathMeshCache().size();
    for (const auto& [key, config] : shapePathMeshCache())
        if (config)
            stats.bytes += config->payloadBytes();
    return stats;
}

void clearShapePathMeshCacheLocked() { shapePathMeshCache().clear(); }

// ---- Line type ---------------------------------------------------------------------------------------

int buildLinetype(const LineTypeSnapshot& lineType, ::Linetype& out, std::vector<TextPartConfig>* textConfigs)
{
    if (textConfigs)
        textConfigs->clear();
    if (lineType.patterns.empty())
        return 2;
    std::vector<::LinetypeDash> dashes;
    double sum = 0.0;
    const auto& p = lineType.patterns;
    for (std::size_t i = 0; i < p.size();) {
        // A kind 1 entry reached here has no dash before it and is dropped.
        if (p[i].kind == 1) {
            ++i; // a text element without a pen in front of it
            continue;
        }
        if (p[i].kind != 0)
            return 3;
        ::LinetypeDash dash;
        dash.setLength(p[i].length);
        if (i + 1 < p.size() && p[i + 1].kind == 1) {
            const LineTypePatternEntry& e = p[i + 1];
            dash.setShapeScale(e.scale);
            dash.setShapeRotation(e.rotation);
            dash.setShapeOffset(e.offset.x, e.offset.y);
            std::uint16_t flags = 0;
            // rotationMode 1 and 2 set their flag. Any other mode leaves neither flag set.
            if (e.rotationMode == 1)
                flags |= ::LinetypeDash::kRotationAbsolute;
            else if (e.rotationMode == 2)
                flags |= ::LinetypeDash::kRotationUpright;
            // elementType 0 embeds a shape, and 1 or 2 embed text. Other values set no element
            // type and no embedded flag.
            if (e.elementType == 0) {
                flags |= ::LinetypeDash::kEmbeddedShape;
                dash.setElementType(::LinetypeDash::Shape);
            } else if (e.elementType == 1 || e.elementType == 2) {
                flags |= ::LinetypeDash::kEmbeddedTextString;
                dash.setElementType(::LinetypeDash::Text);
            }
            dash.setFlags(flags);
            dash.setTextString(e.textPath ? e.textPath->getContent() : std::string());
            if (textConfigs) {
                TextPartConfig part;
                part.elementType = e.elementType;
                part.textPath = e.textPath;
                part.scale = e.scale;
                part.offset = e.offset;
                part.rotation = e.rotation;
                part.rotationMode = e.rotationMode;
                textConfigs->push_back(std::move(part));
            }
            i += 2;
        } else {
            ++i;
        }
        // The pattern length is the sum of absolute dash lengths: lengths 0.5, -0.25 and 0 give
        // 0.75.
        sum += std::abs(double(dash.length()));
        dashes.push_back(std::move(dash));
    }
    // A pattern made only of orphaned kind 1 entries leaves no dash.
    if (dashes.empty())
        return 2;
    std::vector<::LinetypeDashView> views;
    // Views are made only after every dash is pushed, so no later push_back reallocates the dashes
    // behind them.
    views.reserve(dashes.size());
    for (const auto& dash : dashes)
        views.push_back(::makeLinetypeDashView(dash));
    out.setDashes(geometry::ArrayView<::LinetypeDashView>(views));
    out.setPatternLength(sum);
    return 0;
}

namespace {

using TextOutlineMap = std::unordered_map<std::string, TextPartConfig>;

// Passed to the outline resolver through the callback's userData pointer.
struct TextOutlineContext
{
    const TextOutlineMap* map = nullptr;
    double tolerance = 0.0;
};

bool resolveTextMarkerOutline(const ::LinetypeApplier::MarkerFrame& frame,
                              const ::LinetypeDashView& dash, const ::LinetypeApplier::TextStyleInfo*,
                              geometry::ArraySink<Point3d>& sink, ::LinetypeApplier::CallbackContext context)
{
    const auto* ctx = static_cast<const TextOutlineContext*>(context.userData);
    if (!ctx || !ctx->map)
        return false;
    // Looks up the dash's text by content, matching the keys that buildLineTypeMeshConfig builds
    // from each part's text path.
    const auto it = ctx->map->find(std::string(dash.textString));
    if (it == ctx->map->end() || !it->second.textPath)
        return false;
    const TextPath& text = *it->second.textPath;
    const auto& polylines = text.getLinetypeMarkerOutlinePolylines();
    if (polylines.empty())
        return false;
    // Outline coordinates are in font units. They are rescaled to the dash's shape scale, with
    // both values floored at 1e-12 to avoid dividing by zero. Scale 2.5 at font size 10 gives s =
    // 0.25, so outline point (4, 8) lands at origin + 1·xAxis + 2·yAxis.
    const double s = std::max(1e-12, std::abs(dash.shapeScale)) / std::max(1e-12, text.getFontSize());
    bool kept = false;
    for (const auto& line : polylines) {
        // Degenerate outline pieces are skipped. If every piece is skipped the result is false.
        if (line.size() < 2)
            continue;
        kept = true;
        for (const auto& q : line) {
            const Point3d p = frame.origin + frame.xAxis * (q.x * s) + frame.yAxis * (q.y * s);
            // A full sink aborts the whole marker rather than leaving a partial outline.
            if (!sink.append(p))
                return false;
        }
    }
    return kept;
}

// 0 on success, 2 when the dash segments cannot be packed.
int fillConfigFromDashSegments(const ::LinetypeApplier::Result& result, const Point3d& origin, MeshConfig& out)
{
    out.topology = PrimitiveTopology::LineList;
    geometry::PackedLineListMesh packed;
    if (!geometry::packDashSegmentsToLineList(result, origin, packed))
        return 2;
    const auto positions = packed.positionsView();
    const auto indices = packed.indicesView();
    MeshArrays arrays;
    arrays.positions.reset(new float[positions.size()]);
    std::copy(positions.begin(), positions.end(), arrays.positions.get());
    // Positions are flat xyz triples, so the vertex count is a third of the float count.
    out = makeMeshConfig(PrimitiveTopology::LineList, positions.size() / 3, std::move(arrays),
                         reinterpret_cast<const std::uint32_t*>(indices.data), indices.size());
    return 0;
}

} // namespace

ResultCode buildLineTypeMeshConfig(const ShapePathSnapshot& path, const LineTypeSnapshot& lineType,
                                   float tessellationRatio, std::shared_ptr<OwnedMeshConfig>& out)
{
    geometry::ScopedPipelineTiming timing("SceneBridge.buildLineTypeMeshConfig", kSlowBuildMs);
    out.reset();
    if (path.geometry.empty())
        return ResultCode::InvalidArgument;
    ::Linetype linetype;
    std::vector<TextPartConfig> parts;
    if (buildLinetype(lineType, linetype, &parts) != 0)
        return ResultCode::Failed;
    TextOutlineMap outlines;
    // emplace keeps the first part for a given text content. Later parts with the same content are
    // ignored.
    for (const TextPartConfig& part : parts)
        if (part.textPath)
            outlines.emplace(part.textPath->getContent(), part);

    const RasterFrame frame = computeRasterFrame({&path.geometry}, tessellationRatio);
    const Vector3d normal = estimatePlaneNormal(path.geometry.begin(), path.geometry.end(), frame.chordTolerance);

    std::shared_ptr<geometry::Geometry> drawn;
    // A single entry is drawn as it is and must be a curve. Several entries are first joined into
    // one cleaned polyline, so the dash pattern runs continuously across curve joints.
    if (path.geometry.size() == 1) {
        if (!dynamic_cast<const Curve3d*>(path.geometry.front().get()))
            return ResultCode::Failed;
        drawn = path.geometry.front();
    } else {
        auto polyline = std::make_shared<geometry::Polyline3d>();
        if (!buildCleanPolyline(path, frame.chordTolerance, *polyline))
            return ResultCode::Failed;
        drawn = std::move(polyline);
    }
    // The single entry was checked to be a curve above, and the joined case holds a Polyline3d.
    const auto& curve = static_cast<const Curve3d&>(*drawn);
    // Floors the line type scale so that a zero or negative scale still passes a positive value
    // on.
    const double scale = std::max(1e-12, lineType.scale);

    MeshConfig config;
    config.topology = PrimitiveTopology(0);
    if (path.startWidth > 0.0f || path.endWidth > 0.0f) {
        const double start = clampWidth(path.startWidth);
        const double end = clampWidth(path.endWidth);
        const double wide = std::max(start, end);
        ::LinetypeLineWeightDiscretizer::Params params;
        params.linetypeScale = scale;
        params.linetypeTolerance = frame.chordTolerance;
        params.linetypeDetectClosed = false;
        params.includeGaps = false;
        params.includeDots = true;
        params.dotsAsDiscs = true;
        params.dotDiscSegments = 20;
        params.dotRadiusScale = 0.5;
        // Dots get a radius floor that scales with the stroke: a widest width of 0.6 gives 0.0015,
        // and the floor never drops below 1e-9.
        params.dotMinRadius = std::max(0.0025 * std::max(wide, 1e-12), 1e-9);
        auto& lw = params.lineWeight;
        // Drawing polylines use the wider of the two widths everywhere. Other paths use the start
        // width with a taper to the end. With start 0.2 and end 0.6, a drawing polyline gets 0.6
        // throughout. Any other path gets width 0.2, start 0.2 and end 0.6.
        lw.width = path.fromDrawingPolyline ? wide : start;
        lw.startWidth = path.fromDrawingPolyline ? wide : start;
        lw.endWidth = path.fromDrawingPolyline ? wide : end;
        lw.endStyle = path.lineEndStyle;
        lw.joinStyle = path.lineJoinStyle;
        lw.miterLimit = 10.0;
        lw.roundSegments = 16;
        // Both closure options are off here regardless of whether the joined polyline closed.
        lw.closed = false;
        lw.segmentTolerance = frame.chordTolerance;
        lw.normal = normal;
        params.renderUvScale = 1.0;
        ::LinetypeLineWeightDiscretizer::Result result;
        if (!::LinetypeLineWeightDiscretizer::apply(curve, linetype, params, result) || !result.isValid()
            || !fillConfigFromRenderMesh(result.renderMesh(), frame.origin, config))
            return ResultCode::Failed;
    } else {
        ::LinetypeApplier applier;
        TextOutlineContext context{&outlines, frame.chordTolerance};
        // The resolver is installed only when some dash carries text with an outline source.
        if (!outlines.empty())
            applier.setTextOutlineResolverStable(&resolveTextMarkerOutline,
                                                 ::LinetypeApplier::CallbackContext{&context});
        ::LinetypeApplier::Result result;
        if (!applier.apply(curve, linetype, result, scale, frame.chordTolerance, false))
            return ResultCode::Failed;
        // Refreshes the result's ratios before its segments are packed.
        result.refreshRatios();
        if (fillConfigFromDashSegments(result, frame.origin, config) != 0)
            return ResultCode::Failed;
    }
    // Unlike the shape path builder, this result is not stored in the cache.
    out = adoptShared(config, frame.origin);
    return ResultCode::Success;
}

// ---- Hatch -------------------------------------------------------------------------------------------

namespace {

// Concatenates the samples of every curve of one loop. A joint between two curves appears twice,
// once as each curve's end. False if any entry is not a curve or cannot be sampled, or if the loop
// has fewer than three points.
bool sampleLoopPoints(const GeometryPtrList& loop, double tolerance, PointList& points)
{
    points.clear();
    PointList samples;
    for (const auto& g : loop) {
        const auto* curve = dynamic_cast<const Curve3d*>(g.get());
        if (!curve || !sampleCurvePoints(*curve, tolerance, samples))
            return false;
        points.insert(points.end(), samples.begin(), samples.end());
    }
    return points.size() > 2;
}

} // namespace

int sampleHatchLoops(const HatchSnapshot& hatch, PointList& outer, std::vector<PointList>& holes, double tolerance)
{
    outer.clear();
    holes.clear();
    if (hatch.outerLoop.empty())
        return 2;
    if (!sampleLoopPoints(hatch.outerLoop, tolerance, outer))
        return 1;
    holes.reserve(hatch.innerLoops.size());
    for (const GeometryPtrList& loop : hatch.innerLoops) {
        // The slot is added before sampling, so on failure holes holds the failed loop as its last
        // entry.
        holes.emplace_back();
        if (!sampleLoopPoints(loop, tolerance, holes.back()))
            return 1;
    }
    return 0;
}

ResultCode buildHatchMeshConfig(const HatchSnapshot& hatch, float tessellationRatio,
                                std::shared_ptr<OwnedMeshConfig>& out)
{
    geometry::ScopedPipelineTiming timing("SceneBridge.buildHatchMeshConfig", kSlowBuildMs);
    out.reset();
    // Only solid fills are built. Any other hatch type returns before any sampling.
    if (hatch.hatchType != HatchType::Solid)
        return ResultCode::NotSupported;
    RasterFrame frame;
    {
        // The frame over the outer loop and every hole.
        GeometryList all(hatch.outerLoop);
        for (const auto& loop : hatch.innerLoops)
            all.insert(all.end(), loop.begin(), loop.end());
        frame = computeRasterFrame({&all}, tessellationRatio);
    }
    PointList outer;
    std::vector<PointList> holes;
    if (sampleHatchLoops(hatch, outer, holes, frame.chordTolerance) != 0)
        return ResultCode::Failed;

    // The views point into holes, which is not changed again before discretization.
    std::vector<geometry::ArrayView<Point3d>> holeViews;
    holeViews.reserve(holes.size());
    for (const PointList& hole : holes)
        holeViews.emplace_back(hole);
    ::HatchDiscretizer::Params params;
    params.tolerance = frame.chordTolerance;
    // The plane of the outer loop: a fixed +Z would flatten a hatch standing in a vertical plane.
    // Joints between the loop's curves are stored twice; equal neighbours would cancel every turn.
    std::vector<PointList> outerSamples(1);
    for (const Point3d& p : outer)
        if (outerSamples[0].empty() || !(p == outerSamples[0].back()))
            outerSamples[0].push_back(p);
    params.normal = planeNormalFromSamples(outerSamples);
    ::HatchDiscretizer::Result result;
    if (!::HatchDiscretizer::discretizeSolid3d(
            geometry::ArrayView<Point3d>(outer),
            geometry::ArrayView<geometry::ArrayView<Point3d>>(holeViews.data(), holeViews.size()), params, result)
        || !result.isValid())
        return ResultCode::Failed;
    const auto& render = result.renderMesh();
    // Each vertex must carry a normal and a UV. A mesh without vertices or indices is treated as a
    // failure.
    if (render.vertexCount() == 0 || render.indexCount() == 0 || render.normalCount() != render.vertexCount()
        || render.uvCount() != render.vertexCount())
        return ResultCode::Failed;
    MeshConfig config;
    if (!fillConfigFromRenderMesh(render, frame.origin, config))
        return ResultCode::Failed;
    out = adoptShared(config, frame.origin);
    return ResultCode::Success;
}

} // namespace mervik::SceneBridge

// ---- Dispatch ----------------------------------------------------------------------------------------

#include "SceneResource/RasterizeSourceSnapshot.h"
#include "SceneResource/TextPathMeshBuilder.h"

namespace mervik::SceneBridge {

ResultCode buildMeshConfigFromSnapshot(const RasterizeSourceSnapshot& snapshot, float tessellationRatio,
                                       std::shared_ptr<OwnedMeshConfig>& out)
{
    out.reset();
    // Checks run in a fixed order: hatch, then shape path with a line type, then plain shape path,
    // then text. The first flag that is set wins.
    if (snapshot.hasHatch)
        return buildHatchMeshConfig(snapshot.hatch, tessellationRatio, out);
    if (snapshot.hasShapePath && snapshot.hasLineType)
        return buildLineTypeMeshConfig(snapshot.shapePath, snapshot.lineType, tessellationRatio, out);
    if (snapshot.hasShapePath)
        return buildShapePathMeshConfig(snapshot.shapePath, tessellationRatio, out);
    if (!snapshot.hasTextPath || !snapshot.textPath)
        return ResultCode::InvalidArgument;
    // The text tolerance follows the font size with a floor: size 10 gives 2.5e-3, while size
    // 0.001 would give 2.5e-7 and is raised to 2e-6.
    const double tolerance = std::max(2e-6, 2.5e-4 * snapshot.textPath->getFontSize());
    MeshConfig config;
    const ResultCode code = buildTextPathMeshConfig(*snapshot.textPath, 0.0, Vector3d::kZAxis, tolerance, config,
                                                    geometry::Point2d{0.0, 0.0}, &snapshot.origin);
    if (code != ResultCode::Success)
        return code;
    // The snapshot origin is recorded with the config, matching the origin given to the text
    // builder.
    out = adoptShared(config, snapshot.origin);
    return ResultCode::Success;
}

} // namespace mervik::SceneBridge

/*
 * Turns a shape-font outline into a line-list mesh. Straight pieces and decoration point pairs
 * each become one segment between their ends, and splines are sampled at the tolerance into chains
 * of segments. The segments are gathered as 3D points at height z, shifted by offset. They are
 * then flattened into float positions taken relative to origin, with sequential indices.
 */
#include "SceneResource/TextStrokeMesh.h"

#include "SceneResource/RasterFrame.h"
#include "SceneResource/TextOutlineDecode.h"

#include <ShapeKernel/Interval.h>

#include <memory>

namespace mervik::SceneBridge {

namespace {

geometry::Point3d lifted(const geometry::Point2d& p, double z, const geometry::Point2d& offset)
{
    return geometry::Point3d(p.x + offset.x, p.y + offset.y, z);
}

} // namespace

void appendCurveSegment(const geometry::Curve2d& piece, double z, const geometry::Point2d& offset,
                        std::vector<StrokeSegment>& segments)
{
    geometry::Interval interval;
    piece.getInterval(interval);
    segments.push_back({lifted(piece.evalPoint(interval.lowerBound()), z, offset),
                        lifted(piece.evalPoint(interval.upperBound()), z, offset)});
}

std::vector<geometry::LineSeg2d> decorationSegments(const std::vector<geometry::Point2d>& points)
{
    std::vector<geometry::LineSeg2d> lines;
    lines.reserve(points.size() / 2);
    for (std::size_t k = 0; k + 1 < points.size(); k += 2)
        lines.emplace_back(points[k], points[k + 1]);
    return lines;
}

bool buildStrokeTextMesh(const TextOutlineCommands& outline, double z, double tolerance, const geometry::Point3d& origin,
                         const geometry::Point2d& offset, MeshConfig& out)
{
    // Only an isStroke of exactly 1 is built; any other value returns false, with out left
    // untouched.
    if (outline.isStroke != 1)
        return false;
    std::vector<StrokeSegment> segments;
    const StrokeCurves curves = buildStrokeCurves(outline);
    // The reserve guesses about eight segments per spline; longer samplings just grow the vector.
    segments.reserve(curves.lines.size() + 8 * curves.splines.size());
    for (const geometry::LineSeg2d& line : curves.lines)
        appendCurveSegment(line, z, offset, segments);
    std::vector<geometry::Point2d> samples;
    std::vector<double> parameters;
    for (const geometry::SplineEnt2d& spline : curves.splines) {
        // A spline whose sampling fails or gives fewer than two points adds nothing, but the rest
        // of the outline still builds.
        if (!sampleCurve2dSegments(spline, tolerance, samples, parameters) || samples.size() < 2)
            continue;
        // n samples give n-1 consecutive segments, so 5 samples make 4 segments.
        for (std::size_t k = 0; k + 1 < samples.size(); ++k)
            segments.push_back({lifted(samples[k], z, offset), lifted(samples[k + 1], z, offset)});
    }
    for (const auto* list : {&outline.overlinePoints, &outline.strikethroughPoints, &outline.underlinePoints})
        for (const geometry::LineSeg2d& line : decorationSegments(*list))
            appendCurveSegment(line, z, offset, segments);
    // Returning before out is assigned keeps the caller's mesh unchanged when nothing is drawable.
    if (segments.empty())
        return false;

    // Segment ends are not shared, so 3 segments give 6 vertices, 18 floats and the indices 0 to
    // 5.
    const std::size_t vertices = 2 * segments.size();
    std::unique_ptr<float[]> positions(new float[3 * vertices]);
    std::vector<std::uint32_t> indices(vertices);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const geometry::Point3d* ends[2] = {&segments[k].start, &segments[k].end};
        for (int e = 0; e < 2; ++e) {
            float* p = &positions[3 * (2 * k + e)];
            // The subtraction happens in double before the float conversion, so large world
            // coordinates keep their precision near origin.
            p[0] = float(ends[e]->x - origin.x);
            p[1] = float(ends[e]->y - origin.y);
            p[2] = float(ends[e]->z - origin.z);
            indices[2 * k + e] = std::uint32_t(2 * k + e);
        }
    }
    out = makeMeshConfig(PrimitiveTopology::LineList, vertices, MeshArrays{std::move(positions), nullptr, nullptr},
                         indices.data(), indices.size());
    return true;
}

} // namespace mervik::SceneBridge

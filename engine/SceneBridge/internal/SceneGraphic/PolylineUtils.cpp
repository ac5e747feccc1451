/*
 * Writes 2D kernel curves into engine paths as path commands. Constant-width input goes either as
 * one stand-alone figure (updateGeometry, first element only) or as a chained figure
 * (updatePolyline). Variable-width units are first turned into closed outline polygons by the
 * linetype/lineweight discretizer and written as move/line runs (updateVarWidthPolyline). The unit
 * entry points split a unit list into these two groups and feed each to its own path. Elliptic
 * arcs in both writers share one conversion, toEllipseArcFrame, so stand-alone and chained arcs
 * reach the engine in the same frame.
 */
#include "SceneGraphic/PolylineUtils.h"

#include "LoggerState.h"
#include "SceneGraphic/PathWriteContext.h"

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/EllipArc.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/LinetypeLineWeightDiscretizer.h>
#include <ShapeKernel/SplineEnt.h>

#include <cmath>

namespace mervik::SceneBridge {

namespace {

constexpr double kDegPerRad = 57.29577951308232;

// A path counts as writable only when the wrapper exists and holds an engine handle; every writer
// checks this first and does nothing otherwise.
bool usable(const std::shared_ptr<hxr2d::HxrPath>& path)
{
    return path && path->handle() != nullptr;
}

// Parameter angle of a point on the ellipse in the frame (centre, u, v) with radii R and r.
double parameterAngle(const geometry::Point2d& p, const geometry::Point2d& c, const geometry::Vector2d& u,
                      const geometry::Vector2d& v, double majorRadius, double minorRadius)
{
    // Projects the offset onto the unit axes and divides by each radius, which maps the ellipse
    // onto a unit circle. Example: centre (0,0), u=(1,0), v=(0,1), R=2, r=1, point (0,1) gives
    // x=0, y=1, so atan2 returns π/2.
    const double dx = p.x - c.x;
    const double dy = p.y - c.y;
    const double x = (dx * u.x + dy * u.y) / majorRadius;
    const double y = (dx * v.x + dy * v.y) / minorRadius;
    return std::atan2(y, x);
}

void writeSpline(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const geometry::SplineEnt2d& spline)
{
    // The std::max guard keeps a negative control point count from becoming a huge reserve; the
    // loop then simply runs zero times.
    std::vector<Hxr2dPoint> points;
    points.reserve(std::size_t(std::max(0, spline.numControlPoints())));
    for (int i = 0; i < spline.numControlPoints(); ++i)
        points.push_back(toHxrPoint(spline.controlPointAt(i)));
    const geometry::KnotVector& knotVector = spline.knots();
    // The knot vector is copied into contiguous storage because the engine call takes a plain
    // pointer and count.
    std::vector<double> knots(knotVector.length());
    for (std::uint64_t i = 0; i < knotVector.length(); ++i)
        knots[i] = knotVector[i];
    const geometry::ArrayView<double> weights = spline.weightsView();
    // Empty weights are passed as a null pointer with count 0, so the engine receives no weight
    // array for such a spline.
    hxr2dPathSpline(writer, path, spline.degree(), knots.data(), std::uint32_t(knots.size()), points.data(),
                    std::uint32_t(points.size()), weights.empty() ? nullptr : weights.data,
                    weights.empty() ? 0u : std::uint32_t(weights.size()));
}

void splitUnits(const std::vector<GeometryUnitPtr>& units, std::vector<GeometryPtr>& constant,
                std::vector<GeometryUnitPtr>& variable)
{
    // Null units are dropped and order is kept. Constant-width units hand over only their
    // geometry, so their width and linetype data do not reach the constant-width writers.
    for (const GeometryUnitPtr& unit : units) {
        if (!unit)
            continue;
        if (unit->isVarWidth())
            variable.push_back(unit);
        else
            constant.push_back(unit->geometry);
    }
}

LinetypeLineWeightDiscretizer::Params outlineParams(const GeometryUnit& unit)
{
    // Widths, end and join styles and linetype settings come from the unit; everything else is
    // fixed for all units. The sweep normal is +Z and the stroke is treated as open.
    LinetypeLineWeightDiscretizer::Params params;
    params.linetypeScale = unit.linetypeScale;
    params.linetypeTolerance = 0.05;
    params.linetypeDetectClosed = unit.linetypeFlag;
    params.includeGaps = false;
    params.includeDots = true;
    params.dotsAsDiscs = true;
    params.dotDiscSegments = 20;
    params.dotRadiusScale = 0.5;
    params.dotMinRadius = 0.002;
    params.lineWeight.width = unit.startWidth;
    params.lineWeight.startWidth = unit.startWidth;
    params.lineWeight.endWidth = unit.endWidth;
    params.lineWeight.endStyle = unit.lineEndStyle;
    params.lineWeight.joinStyle = unit.lineJoinStyle;
    params.lineWeight.miterLimit = 10.0;
    params.lineWeight.roundSegments = 16;
    params.lineWeight.closed = false;
    params.lineWeight.segmentTolerance = 0.05;
    params.lineWeight.normal = geometry::Vector3d::kZAxis;
    params.renderUvScale = 1.0;
    return params;
}

bool collectOutline(std::uint64_t, geometry::ArrayView<geometry::Point3d> loop,
                    LinetypeLineWeightDiscretizer::CallbackContext ctx)
{
    // The target vector arrives through userData. Without it the callback returns false; with it,
    // each loop the discretizer reports is copied as one outline.
    auto* outlines = static_cast<std::vector<std::vector<geometry::Point3d>>*>(ctx.userData);
    if (!outlines)
        return false;
    outlines->emplace_back(loop.begin(), loop.end());
    return true;
}

} // namespace

// Example: widths 1.0 and 1.0 give constant width, 1.0 and 2.0 give variable width.
bool GeometryUnit::isVarWidth() const
{
    // NaN widths fail the test and count as variable.
    return !(std::fabs(double(startWidth) - double(endWidth)) <= 1e-7);
}

EllipseArcFrame toEllipseArcFrame(const geometry::EllipArc2d& arc)
{
    const geometry::Point2d c = arc.center();
    const geometry::Vector2d major = arc.majorAxis();
    const double length = major.length();
    // A zero-length major axis falls back to +x, so the division never runs with a zero length.
    const geometry::Vector2d u = length > 0.0 ? geometry::Vector2d(major.x / length, major.y / length)
                                              : geometry::Vector2d(1.0, 0.0);
    const geometry::Vector2d v(-u.y, u.x);
    // A minor axis clockwise from the major one runs the arc clockwise in the engine's frame, where the
    // minor axis is always the counter-clockwise perpendicular.
    const bool mirrored = major.crossProduct(arc.minorAxis()) < 0.0;

    EllipseArcFrame frame;
    frame.center = c;
    frame.majorRadius = arc.majorRadius();
    frame.minorRadius = arc.minorRadius();
    // The rotation is the major axis angle from +x. Example: a major axis of (0,3) gives u=(0,1)
    // and 90 degrees.
    frame.rotationDeg = std::atan2(u.y, u.x) * kDegPerRad;
    // Example: major (1,0) with minor (0,-1) has cross product -1, so the arc is flagged clockwise
    // while the parameter angles are still measured in the counter-clockwise frame (u, v).
    frame.clockwise = mirrored;
    frame.startAngleDeg = parameterAngle(arc.startPoint(), c, u, v, frame.majorRadius, frame.minorRadius) * kDegPerRad;
    frame.endAngleDeg = parameterAngle(arc.endPoint(), c, u, v, frame.majorRadius, frame.minorRadius) * kDegPerRad;
    return frame;
}

void PolylineUtils::updateGeometry(std::shared_ptr<hxr2d::HxrPath> path, const std::vector<GeometryPtr>& geometries,
                                   bool clear)
{
    if (!usable(path))
        return;
    PathWriteContext context;
    if (!context)
        return;
    Hxr2dPathWriterHandle writer = context.writer();
    Hxr2dPathHandle handle = path->handle();
    if (clear)
        hxr2dClearPath(writer, handle);
    // Only the first geometry is written; any further elements are ignored here.
    if (geometries.empty() || !geometries.front())
        return;
    const geometry::Geometry& g = *geometries.front();
    if (g.isKindOf(geometry::GeometryDefs::kCircleArc2d)) {
        const auto& arc = static_cast<const geometry::CircleArc2d&>(g);
        const geometry::Point2d s = arc.startPoint(), e = arc.endPoint(), m = arc.midPoint();
        // Equal start and end points mean a full circle, written as a circle command. Otherwise
        // the arc is a move to the start followed by a three-point arc through the midpoint.
        if (s.isEqualTo(e)) {
            SCENEBRIDGE_LOG_TRACE("[CircArc] Center {} {}, Radius {}", arc.center().x, arc.center().y, arc.radius());
            const Hxr2dPoint centre = toHxrPoint(arc.center());
            hxr2dPathCircle(writer, handle, &centre, arc.radius(), 0);
        } else {
            SCENEBRIDGE_LOG_TRACE("[CircArc] Start Point {} {}, Mid Point {} {}, End Point {} {}", s.x, s.y, m.x, m.y,
                                  e.x, e.y);
            const Hxr2dPoint hs = toHxrPoint(s), hm = toHxrPoint(m), he = toHxrPoint(e);
            hxr2dPathMoveTo(writer, handle, &hs);
            hxr2dPathArcTo(writer, handle, &hm, &he);
        }
    } else if (g.isKindOf(geometry::GeometryDefs::kEllipArc2d)) {
        const auto& arc = static_cast<const geometry::EllipArc2d&>(g);
        const EllipseArcFrame f = toEllipseArcFrame(arc);
        const Hxr2dPoint centre = toHxrPoint(f.center);
        // Equal end points likewise select a whole ellipse; a partial arc passes its angles and
        // the direction flag, which is 0 for clockwise and 1 otherwise.
        if (arc.startPoint().isEqualTo(arc.endPoint())) {
            SCENEBRIDGE_LOG_TRACE("[ELLIP] Center {} {}, Major Radius {}, Minor Radius {}, Rotate Angle {}", f.center.x,
                                  f.center.y, f.majorRadius, f.minorRadius, f.rotationDeg);
            hxr2dPathEllipse(writer, handle, &centre, f.majorRadius, f.minorRadius, f.rotationDeg, 0);
        } else {
            SCENEBRIDGE_LOG_TRACE(
                "[ELLIP] Center {} {}, Major Radius {}, Minor Radius {}, Rotate Angle {}, Start Angle {}, End Angle {}",
                f.center.x, f.center.y, f.majorRadius, f.minorRadius, f.rotationDeg, f.startAngleDeg, f.endAngleDeg);
            hxr2dPathEllipticArc(writer, handle, &centre, f.majorRadius, f.minorRadius, f.startAngleDeg, f.endAngleDeg,
                                 f.rotationDeg, f.clockwise ? 0 : 1);
        }
    } else if (g.isKindOf(geometry::GeometryDefs::kLineSeg2d)) {
        const auto& seg = static_cast<const geometry::LineSeg2d&>(g);
        const Hxr2dPoint s = toHxrPoint(seg.startPoint()), e = toHxrPoint(seg.endPoint());
        hxr2dPathMoveTo(writer, handle, &s);
        hxr2dPathLineTo(writer, handle, &e);
    } else if (g.isKindOf(geometry::GeometryDefs::kSplineEnt2d)) {
        // Any kind not tested above writes nothing, although a clear requested earlier has already
        // emptied the path.
        writeSpline(writer, handle, static_cast<const geometry::SplineEnt2d&>(g));
    }
}

void PolylineUtils::updatePolyline(std::shared_ptr<hxr2d::HxrPath> path, const std::vector<GeometryPtr>& geometries,
                                   bool clear)
{
    if (!usable(path))
        return;
    PathWriteContext context;
    if (!context)
        return;
    Hxr2dPathWriterHandle writer = context.writer();
    Hxr2dPathHandle handle = path->handle();
    if (clear)
        hxr2dClearPath(writer, handle);
    SCENEBRIDGE_LOG_TRACE("*****************************Update Polyline*****************************");

    // `open` stays false until the first supported element is written, so that element always
    // starts with a move.
    bool open = false; // a figure is under way and ends at `last`
    geometry::Point2d last;
    auto moveIfDetached = [&](const geometry::Point2d& start) {
        // A start that matches the previous end continues the current figure. Example: A→B then
        // B→C gives one move; A→B then D→E gives two.
        if (open && start.isEqualTo(last))
            return false;
        const Hxr2dPoint p = toHxrPoint(start);
        hxr2dPathMoveTo(writer, handle, &p);
        return true;
    };
    for (const GeometryPtr& g : geometries) {
        if (!g)
            continue;
        if (g->isKindOf(geometry::GeometryDefs::kCircleArc2d)) {
            const auto& arc = static_cast<const geometry::CircleArc2d&>(*g);
            const geometry::Point2d s = arc.startPoint(), e = arc.endPoint(), m = arc.midPoint();
            if (moveIfDetached(s))
                SCENEBRIDGE_LOG_TRACE("[CIRCLE] MOVE TO {} {}", s.x, s.y);
            const Hxr2dPoint hm = toHxrPoint(m), he = toHxrPoint(e);
            // When the midpoint lies on the chord, the arc is degenerate and is written as a
            // straight line to its end instead of a three-point arc.
            if ((m - s).isParallelTo(m - e)) {
                hxr2dPathLineTo(writer, handle, &he);
            } else {
                SCENEBRIDGE_LOG_TRACE("[CIRCLE] ARC TO MidPoint {} {}, EndPoint {} {}", m.x, m.y, e.x, e.y);
                hxr2dPathArcTo(writer, handle, &hm, &he);
            }
            last = e;
        } else if (g->isKindOf(geometry::GeometryDefs::kEllipArc2d)) {
            const auto& arc = static_cast<const geometry::EllipArc2d&>(*g);
            const EllipseArcFrame f = toEllipseArcFrame(arc);
            moveIfDetached(arc.startPoint());
            const Hxr2dPoint centre = toHxrPoint(f.center);
            // Same frame as the stand-alone arc: the engine reads both commands alike.
            hxr2dPathEllipticArcTo(writer, handle, &centre, f.majorRadius, f.minorRadius, f.startAngleDeg,
                                   f.endAngleDeg, f.rotationDeg, f.clockwise ? 0 : 1);
            last = arc.endPoint();
        } else if (g->isKindOf(geometry::GeometryDefs::kLineSeg2d)) {
            const auto& seg = static_cast<const geometry::LineSeg2d&>(*g);
            if (moveIfDetached(seg.startPoint())) {
                SCENEBRIDGE_LOG_TRACE("PLINE");
                SCENEBRIDGE_LOG_TRACE("{},{}", seg.startPoint().x, seg.startPoint().y);
            }
            SCENEBRIDGE_LOG_TRACE("L");
            SCENEBRIDGE_LOG_TRACE("{},{}", seg.endPoint().x, seg.endPoint().y);
            const Hxr2dPoint e = toHxrPoint(seg.endPoint());
            hxr2dPathLineTo(writer, handle, &e);
            last = seg.endPoint();
        } else {
            // Unsupported kinds leave both `open` and `last` unchanged, so the next element can
            // still join the figure that was under way.
            continue;
        }
        open = true;
    }
}

void PolylineUtils::updateVarWidthPolyline(std::shared_ptr<hxr2d::HxrPath>& path,
                                           const std::vector<GeometryUnitPtr>& units, bool clear)
{
    // An empty unit list releases the caller's path wrapper instead of clearing it.
    if (units.empty()) {
        path.reset();
        return;
    }
    {
        // The first context only creates or clears the path and ends with this block. Each unit
        // below opens its own context after its outline has been computed, and a unit whose
        // context fails is skipped.
        PathWriteContext context;
        if (!path)
            path = std::make_shared<hxr2d::HxrPath>(context ? hxr2dCreatePath(context.writer()) : nullptr);
        if (context && clear && usable(path))
            hxr2dClearPath(context.writer(), path->handle());
    }
    if (!usable(path))
        return;
    for (const GeometryUnitPtr& unit : units) {
        if (!unit || !unit->geometry || !unit->geometry->isKindOf(geometry::GeometryDefs::kCurve2d))
            continue;
        std::vector<std::vector<geometry::Point3d>> outlines;
        // Units whose discretization reports failure contribute nothing; their partial outlines
        // are discarded.
        if (!LinetypeLineWeightDiscretizer::extractCurve2dOutlineCCW(
                static_cast<const geometry::Curve2d&>(*unit->geometry), unit->linetype, outlineParams(*unit),
                &collectOutline, LinetypeLineWeightDiscretizer::CallbackContext{&outlines}))
            continue;
        PathWriteContext context;
        if (!context)
            continue;
        for (const auto& outline : outlines) {
            if (outline.empty())
                continue;
            SCENEBRIDGE_LOG_TRACE("move {}, {}", outline.front().x, outline.front().y);
            // Each outline becomes its own figure, a move to its first point and lines through the
            // rest; the Z coordinate of the outline points is dropped.
            const Hxr2dPoint first{outline.front().x, outline.front().y};
            hxr2dPathMoveTo(context.writer(), path->handle(), &first);
            for (std::size_t i = 1; i < outline.size(); ++i) {
                const Hxr2dPoint p{outline[i].x, outline[i].y};
                hxr2dPathLineTo(context.writer(), path->handle(), &p);
                SCENEBRIDGE_LOG_TRACE("line to {}, {}", p.x, p.y);
            }
        }
    }
}

void PolylineUtils::updateUnitGeometry(std::shared_ptr<hxr2d::HxrPath> path,
                                       std::shared_ptr<hxr2d::HxrPath>& varWidthPath,
                                       const std::vector<GeometryUnitPtr>& units, bool clear)
{
    std::vector<GeometryPtr> constant;
    std::vector<GeometryUnitPtr> variable;
    splitUnits(units, constant, variable);
    // The path argument is taken by value and moved on; varWidthPath is passed by reference so
    // that creating or releasing it reaches the caller.
    updateGeometry(std::move(path), constant, clear);
    updateVarWidthPolyline(varWidthPath, variable, clear);
}

void PolylineUtils::updateUnitPolyline(std::shared_ptr<hxr2d::HxrPath> path,
                                       std::shared_ptr<hxr2d::HxrPath>& varWidthPath,
                                       const std::vector<GeometryUnitPtr>& units, bool clear)
{
    std::vector<GeometryPtr> constant;
    std::vector<GeometryUnitPtr> variable;
    splitUnits(units, constant, variable);
    updatePolyline(std::move(path), constant, clear);
    updateVarWidthPolyline(varWidthPath, variable, clear);
}

} // namespace mervik::SceneBridge

/*
 * Numeric helpers of pattern hatching. They turn pairs of sweep segments into vertical spans and
 * derive tolerances from boundary extents. They estimate how many pattern lines and dash segments
 * a fill needs, run a density check built on that estimate, and give a signed polygon area. They
 * keep no state; each writes only its own outputs.
 */
#include "ShapeKernel/HatchPatternOps.h"

#include "ShapeKernel/Matrix2d.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

void appendScanlineSpans(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                         const std::vector<SweepSwLnSegment>& segments, double scanX, double minimumSpan,
                         std::vector<HatchDiscretizer::StrokeSegment2d>& out)
{
    // out is cleared first, so it holds only this scanline's spans.
    out.clear();
    if (pairs.empty() || segments.empty())
        return;
    out.reserve(pairs.size());
    // Each pair names two segments. Their heights at scanX give a span from the lower to the
    // higher, kept only when it is longer than minimumSpan. Indices that are negative as 32-bit
    // values or out of range are skipped.
    for (const auto& [i, j] : pairs) {
        if (static_cast<std::int32_t>(i) < 0 || static_cast<std::int32_t>(j) < 0 || i >= segments.size() ||
            j >= segments.size())
            continue;
        const double a = sweepSwLnHeightAt(segments[i], scanX);
        const double b = sweepSwLnHeightAt(segments[j], scanX);
        const double lo = std::min(a, b);
        const double hi = std::max(a, b);
        if (hi - lo > minimumSpan)
            out.push_back({Point2d(scanX, lo), Point2d(scanX, hi)});
    }
}

// Returns lengthValue when the box diagonal is zero, tiny, NaN or infinite. Otherwise e is the
// smallest of height, width and lengthValue, divided by 10 when above 1, and the result is 0 when
// lengthValue exceeds 0.5% of the diagonal. Example: diagonal 1000 and lengthValue 2 give a ratio
// of 0.002, and e = 2 becomes 0.2.
double extentsToleranceCandidate(const Point2d& minPoint, const Point2d& maxPoint, double lengthValue)
{
    const double d = minPoint.distanceTo(maxPoint);
    if (!(d > 1e-15) || std::isinf(d))
        return lengthValue;
    double e = std::min({maxPoint.y - minPoint.y, maxPoint.x - minPoint.x, lengthValue});
    if (e > 1.0)
        e /= 10.0;
    return lengthValue / d > 0.005 ? 0.0 : e;
}

void patternTolerancesFromExtents(PatternTolerances& out, const Point2d& minPoint, const Point2d& maxPoint,
                                  double base)
{
    // Coordinates beyond 1e6 in magnitude scale the base 100 times. lengthTolerance grows with
    // width plus height and is never below one scale unit: a 30 by 20 box with base 1e-6 gives
    // 5e-5.
    const bool far = std::fabs(minPoint.x) > 1e6 || std::fabs(maxPoint.x) > 1e6 || std::fabs(minPoint.y) > 1e6 ||
                     std::fabs(maxPoint.y) > 1e6;
    const double scale = far ? 100.0 * base : base;
    out.pointTolerance = scale / 3.0;
    out.lengthTolerance = std::max(1.0, (maxPoint.x - minPoint.x) + (maxPoint.y - minPoint.y)) * scale;
}

void tightenLengthTolerance(PatternTolerances& tolerances, double lengthValue)
{
    // Only a zero length (within 1e-15) tightens the tolerance, and only while it is above 1e-10.
    if (std::fabs(lengthValue) <= 1e-15 && tolerances.lengthTolerance > 1e-10)
        tolerances.lengthTolerance /= 10.0;
}

namespace {

void addLoop(ArrayView<Point2d> loop, Extents2d& extents)
{
    if (loop.empty() || loop.size() < 2)
        return;
    std::size_t n = loop.size();
    // A closing point equal to the first within 1e-12 is left out. A single-point loop adds
    // nothing.
    if (n > 2 && std::fabs(loop[n - 1].x - loop[0].x) <= 1e-12 && std::fabs(loop[n - 1].y - loop[0].y) <= 1e-12)
        --n;
    for (std::size_t i = 0; i < n; ++i)
        extents.addPoint(loop[i]);
}

} // namespace

void addLoopsToExtents(ArrayView<Point2d> outer, const std::vector<std::vector<Point2d>>& holes,
                       Extents2d& extents)
{
    addLoop(outer, extents);
    for (const auto& h : holes)
        addLoop(h, extents);
}

double estimatePatternLineCount(const std::vector<Extents2d>& boxes, const std::vector<HatchLine>& lines,
                                double scale, double angle, Extents2d& extents, double& segmentEstimate)
{
    extents = Extents2d();
    segmentEstimate = 0.0;
    if (lines.empty() || boxes.empty())
        return 0.0;
    // A scale of zero (within 1e-15) is treated as 1.
    const double s = std::fabs(scale) > 1e-15 ? scale : 1.0;
    double total = 0.0;
    for (const HatchLine& line : lines) {
        const double theta = line.angle() + angle;
        // θ is the line angle plus the pattern angle. Lines whose spacing d is zero or non-finite
        // are skipped.
        const double d = s * line.offsetX() * std::cos(theta) - s * line.offsetY() * std::sin(theta);
        if (std::fabs(d) <= 1e-15 || !std::isfinite(d))
            continue;
        double h = 0.0;
        double len = 0.0;
        for (double dash : line.dashesView()) {
            if (dash >= 0.0)
                h += 1.0;
            len += std::fabs(dash);
        }
        const bool dashed = h > 0.0 && len > 1e-6;
        for (const Extents2d& box : boxes) {
            if (!box.isValidExtents())
                continue;
            Extents2d turned = box;
            Matrix2d rot;
            // Each valid box is turned by π/2 − θ about its centre. Then m = ceil(width / |d|)
            // counts the lines, and for dashed lines each line adds ceil(height / len · h)
            // segments, with h the number of non-negative dashes. Example: width 10, |d| 2, height
            // 4 and dashes 1, −1 give m = 5, len = 2, h = 1, o = 2, so 10 segments.
            rot.setToRotation(1.5707963267948966 - theta, box.center());
            turned.transformBy(rot);
            extents.addExt(turned);
            const double m = std::ceil((turned.maxPoint().x - turned.minPoint().x) / std::fabs(d));
            const double o = dashed ? std::ceil((turned.maxPoint().y - turned.minPoint().y) / len * h) : 1.0;
            segmentEstimate += o * m;
            total += m;
        }
    }
    // The summed line count is halved before it is returned.
    return total * 0.5;
}

bool checkPatternDensity(const std::vector<Extents2d>& boxes, const std::vector<HatchLine>& lines, double scale,
                         double angle, std::uint32_t loopCount, std::uint32_t lineBudget, bool strictBudget,
                         const std::vector<Point2d>* outerLoop, bool& tooDense, bool& withinBudget)
{
    tooDense = false;
    withinBudget = true;
    // A zero budget, no boxes or no lines passes unchecked.
    if (lineBudget == 0 || boxes.empty() || lines.empty())
        return true;
    Extents2d e;
    double segments = 0.0;
    const double n = estimatePatternLineCount(boxes, lines, scale, angle, e, segments);
    const double budget = static_cast<double>(lineBudget);
    // With 11 or more loops, a line estimate over budget fails outright and clears withinBudget.
    if (n > budget && loopCount >= 11) {
        withinBudget = false;
        return false;
    }
    // Ten times the budget in 64 bits: the 32-bit product wraps above 429,496,729.
    const double tenBudget = static_cast<double>(std::uint64_t(lineBudget) * 10u);
    // With one loop and more than ten budgets of segments, the segment count is scaled by the
    // loop's area over the area of the turned extents. It is then compared with the budget
    // (strict) or with ten budgets, and a zero area counts as too dense. In every other case the
    // line estimate alone decides.
    if (loopCount == 1 && segments > tenBudget) {
        double a = 0.0;
        // Without an outer loop of at least 3 points, the first box's area stands in.
        if (outerLoop && outerLoop->size() >= 3)
            a = signedPolygonArea(*outerLoop);
        else if (boxes.front().isValidExtents())
            a = (boxes.front().maxPoint().x - boxes.front().minPoint().x) *
                (boxes.front().maxPoint().y - boxes.front().minPoint().y);
        if (std::fabs(a) <= 1e-15) {
            tooDense = true;
        } else {
            const double density = segments * std::fabs(a) /
                                   ((e.maxPoint().x - e.minPoint().x) * (e.maxPoint().y - e.minPoint().y));
            tooDense = density > (strictBudget ? budget : tenBudget);
        }
        return true;
    }
    tooDense = n > budget;
    return true;
}

// Fan sum from the first point, positive for counter-clockwise order. Example: (0,0), (2,0),
// (2,1), (0,1) gives 0.5 · (2 + 2) = 2.
double signedPolygonArea(ArrayView<Point2d> points)
{
    if (points.empty() || points.size() < 3)
        return 0.0;
    // Summed relative to the first point: absolute products cancel away small loops far from the origin.
    const Point2d& o = points[0];
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double ax = points[i].x - o.x, ay = points[i].y - o.y;
        const double bx = points[i + 1].x - o.x, by = points[i + 1].y - o.y;
        sum += ax * by - bx * ay;
    }
    return 0.5 * sum;
}

} // namespace mervik::geometry

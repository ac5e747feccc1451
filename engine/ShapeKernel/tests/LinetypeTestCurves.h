/*
 * TestCurve holds one curve of either dimension and sends apply, interval, lengthTo and pointAt to
 * whichever pointer is set. openCurves and closedCurves return ready-made sets of lines, arcs,
 * circles, polylines and fitted splines. readBack turns each segment of a LinetypeApplier result
 * into arc lengths over a unit, and describe prints such a list for failure messages. makeLinetype
 * builds a Linetype from signed dash lengths.
 */
#pragma once
// Curves of every kind the linetype tests lay patterns along, and a reader that turns a result
// back into arc lengths.

#include "ShapeKernel/CircleArc.h"
#include "ShapeKernel/CubicSplineCurve.h"
#include "ShapeKernel/LinearEnt.h"
#include "ShapeKernel/LinetypeApplier.h"
#include "ShapeKernel/Polyline.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linetypetest {

using namespace mervik::geometry;

inline constexpr double kPi = 3.141592653589793;
// Default tolerance passed to LinetypeApplier::apply.
inline constexpr double kTol = 1e-6;

// One curve of either dimension; exactly one of the two pointers is set.
struct TestCurve
{
    std::string label;
    std::unique_ptr<Curve2d> c2;
    std::unique_ptr<Curve3d> c3;
    // Set true for the line, arc, circle and polyline entries and false for the splines.
    bool exactParams = true;

    // The wrapper takes fit before tol, while LinetypeApplier::apply takes tol before fit; the
    // call reorders them.
    bool apply(const LinetypeApplier& a, const Linetype& lt, LinetypeApplier::Result& r, double scale,
               bool fit = false, double tol = kTol) const
    {
        return c2 ? a.apply(*c2, lt, r, scale, tol, fit) : a.apply(*c3, lt, r, scale, tol, fit);
    }
    Interval interval() const
    {
        Interval iv;
        if (c2)
            c2->getInterval(iv);
        else
            c3->getInterval(iv);
        return iv;
    }
    // Parameters at or before the start give 0; otherwise the arc length from the lower bound is
    // computed to a tolerance of 1e-6.
    double lengthTo(double param) const
    {
        const double lo = interval().lowerBound();
        if (param <= lo)
            return 0.0;
        return c2 ? c2->length(lo, param, 1e-6) : c3->length(lo, param, 1e-6);
    }
    // 2D points are lifted onto z = 0 so both kinds compare as Point3d.
    Point3d pointAt(double param) const
    {
        if (c2) {
            const Point2d p = c2->evalPoint(param);
            return Point3d(p.x, p.y, 0.0);
        }
        return c3->evalPoint(param);
    }
    // Measured by laying a continuous linetype.
    double length() const
    {
        // Uses a default Linetype at scale 1, so the result's total length is the whole curve.
        LinetypeApplier::Result r;
        apply(LinetypeApplier(), Linetype(), r, 1.0);
        return r.getTotalLength();
    }
};

// Returns n + 1 points on y = 0.3 sin x from 0 to span: n = 12 and span 9 give an x step of 0.75.
inline std::vector<Point2d> sineFit(int n, double span)
{
    std::vector<Point2d> pts;
    for (int i = 0; i <= n; ++i) {
        const double x = span * i / n;
        pts.push_back({x, 0.3 * std::sin(x)});
    }
    return pts;
}

// Returns n + 1 points on a unit-radius helix that rises 0.2 per radian: n = 16 and 1.5 turns span
// 3π radians.
inline std::vector<Point3d> helixFit(int n, double turns)
{
    std::vector<Point3d> pts;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * turns * i / n;
        pts.push_back({std::cos(a), std::sin(a), 0.2 * a});
    }
    return pts;
}

// Open curves: lines, circular arcs and splines in 2D and 3D.
inline std::vector<TestCurve> openCurves()
{
    std::vector<TestCurve> out;
    // Entries are label, 2D curve, 3D curve and exactParams; exactly one of the two curve pointers
    // is non-null.
    out.push_back({"line2d", std::make_unique<LineSeg2d>(Point2d(1, 2), Point2d(7, 10)), nullptr, true});
    out.push_back({"line3d", nullptr, std::make_unique<LineSeg3d>(Point3d(0, 0, 0), Point3d(2, 4, 4)), true});
    out.push_back({"arc2d", std::make_unique<CircleArc2d>(Point2d(1, 1), 3.0, 0.2, 2.9), nullptr, true});
    out.push_back({"arc3d", nullptr,
                   std::make_unique<CircleArc3d>(Point3d(1, 2, 3), Vector3d(1, 1, 1), Vector3d(1, -1, 0), 2.0, 0.0,
                                                 4.0),
                   true});
    const std::vector<Point2d> s2 = sineFit(12, 9.0);
    // The spline passes through the fit points at tolerance 1e-10; s2 only needs to live during
    // construction through the ArrayView.
    out.push_back({"spline2d", std::make_unique<CubicSplineCurve2d>(ArrayView<Point2d>(s2), Tol(1e-10)), nullptr,
                   false});
    const std::vector<Point3d> s3 = helixFit(16, 1.5);
    out.push_back({"spline3d", nullptr,
                   std::make_unique<CubicSplineCurve3d>(ArrayView<Point3d>(s3), Tol(1e-10)), false});
    return out;
}

// Closed curves: full circles, closed polylines and a spline whose ends meet, in 2D and 3D.
inline std::vector<TestCurve> closedCurves()
{
    std::vector<TestCurve> out;
    out.push_back({"circle2d", std::make_unique<CircleArc2d>(Point2d(0, 0), 2.0), nullptr, true});
    out.push_back({"circle3d", nullptr, std::make_unique<CircleArc3d>(Point3d(1, 1, 1), Vector3d(0, 1, 1), 1.5),
                   true});
    // A 3 by 2 rectangle closed by the true flag, giving a perimeter of 10.
    const std::vector<Point2d> square = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
    out.push_back({"polyline2d", std::make_unique<Polyline2d>(ArrayView<Point2d>(square), true), nullptr, true});
    const std::vector<Point3d> skew = {{0, 0, 0}, {3, 0, 1}, {3, 2, 0}, {0, 2, 2}};
    out.push_back({"polyline3d", nullptr, std::make_unique<Polyline3d>(ArrayView<Point3d>(skew), true), true});
    std::vector<Point2d> ring;
    // Twelve points on an ellipse with semi-axes 2 and 1.
    for (int i = 0; i < 12; ++i)
        ring.push_back({2 * std::cos(2 * kPi * i / 12), std::sin(2 * kPi * i / 12)});
    // Repeating the first point makes the spline's ends meet.
    ring.push_back(ring.front());
    out.push_back({"spline2d", std::make_unique<CubicSplineCurve2d>(ArrayView<Point2d>(ring), Tol(1e-10)), nullptr,
                   false});
    std::vector<Point3d> ring3;
    for (const Point2d& p : ring)
        ring3.push_back({p.x, p.y, 0.5 * p.x});
    out.push_back({"spline3d", nullptr, std::make_unique<CubicSplineCurve3d>(ArrayView<Point3d>(ring3), Tol(1e-10)),
                   false});
    return out;
}

// A segment read back as arc lengths, in units of `unit`.
struct Laid
{
    LinetypeApplier::SegmentType type;
    double from;
    double to;
};

// Dividing by unit lets expected values be written in that unit: a segment from arc length 1.5 to
// 3 with unit 1.5 reads 1-2.
inline std::vector<Laid> readBack(const TestCurve& c, const LinetypeApplier::Result& r, double unit)
{
    std::vector<Laid> out;
    for (std::uint64_t i = 0; i < r.segmentCount(); ++i) {
        const LinetypeApplier::Segment& s = r.segmentAt(i);
        out.push_back({s.type(), c.lengthTo(s.startParam()) / unit, c.lengthTo(s.endParam()) / unit});
    }
    return out;
}

inline std::string typeName(LinetypeApplier::SegmentType t)
{
    // Values from 0 to 5 index this table; any other value prints "?".
    static const char* const names[] = {"Dash", "Gap", "Dot", "Text", "Shape", "ComplexSymbol"};
    return t >= 0 && t <= 5 ? names[t] : "?";
}

inline std::string describe(const std::vector<Laid>& laid)
{
    std::string s;
    for (const Laid& l : laid)
        s += typeName(l.type) + " " + std::to_string(l.from) + "-" + std::to_string(l.to) + "; ";
    return s;
}

// With declared left at -1 the pattern length is the sum of absolute lengths, so {1, -0.5} gives
// 1.5. Any declared value of 0 or more replaces that sum, including 0.
inline Linetype makeLinetype(const std::vector<double>& lengths, double declared = -1.0)
{
    Linetype lt;
    double sum = 0.0;
    for (double len : lengths) {
        LinetypeDash d;
        d.setLength(len);
        lt.appendDash(d);
        sum += std::fabs(len);
    }
    lt.setPatternLength(declared >= 0.0 ? declared : sum);
    return lt;
}

} // namespace linetypetest

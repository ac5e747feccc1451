/*
 * Tests the entity type hierarchy through type(), isKindOf and clone. It also covers the Curve2d
 * base defaults through two local curves: one that never samples and one that samples a quarter
 * circle. The last tests check that 2D extents are unbounded in z and that equality follows the
 * global tolerance.
 */
#include "ShapeKernel/EllipArc.h"
#include "ShapeKernel/PlanarEnt.h"
#include "TestHelpers.h"

#include <cmath>
#include <limits>

using namespace mervik::geometry;
using namespace mervik::geometry::test;
using namespace mervik::geometry::GeometryDefs;

namespace {

// A curve that cannot sample itself: the defaults must fall back to the chord.
class UnsampledCurve : public Curve2d
{
public:
    // attempts counts getSegments calls, and lastCapacity records the point sink's capacity on the
    // latest call.
    mutable int attempts = 0;
    mutable std::size_t lastCapacity = 0;

    std::unique_ptr<Geometry> clone() const override { return std::make_unique<UnsampledCurve>(*this); }
    void getInterval(Interval& i) const override { i.set(0.0, 1.0); }
    Point2d closestPointTo(const Point2d&, const Tol&) const override { return Point2d(); }
    // A straight line from (0,0) to (3,4), so its chord length is 5.
    Point2d evalPoint(double t) const override { return Point2d(3 * t, 4 * t); }
    bool getSegments(double, double, double, ArraySink<Point2d>& p, ArraySink<double>& q) const override
    {
        ++attempts;
        lastCapacity = p.capacity;
        // Each call empties both sinks and fails.
        p.count = q.count = 0;
        return false;
    }
};

// A quarter circle of radius 2 known only through the curve base defaults.
class SampledQuarter : public Curve2d
{
public:
    std::unique_ptr<Geometry> clone() const override { return std::make_unique<SampledQuarter>(*this); }
    void getInterval(Interval& i) const override { i.set(0.0, 1.0); }
    Point2d closestPointTo(const Point2d&, const Tol&) const override { return Point2d(); }
    // A quarter circle of radius 2, with arc length pi.
    Point2d evalPoint(double t) const override { return Point2d(2 * std::cos(t * kPi / 2), 2 * std::sin(t * kPi / 2)); }
    bool getSegments(double from, double to, double, ArraySink<Point2d>& p, ArraySink<double>& q) const override
    {
        p.count = q.count = 0;
        // 201 evenly spaced parameters; the call fails as soon as either sink is full.
        const int n = 200;
        for (int i = 0; i <= n; ++i) {
            const double t = from + (to - from) * i / n;
            if (!p.append(evalPoint(t)) || !q.append(t))
                return false;
        }
        return true;
    }
};

} // namespace

TEST(Entity, KindOfChains)
{
    struct Case
    {
        std::unique_ptr<Geometry> entity;
        std::vector<EntityId> kinds;
        std::vector<EntityId> notKinds;
    };
    Case cases[] = {
        {std::make_unique<LineSeg2d>(), {kLineSeg2d, kLinearEnt2d, kCurve2d, kEntity2d}, {kLine2d, kEntity3d, kRay2d}},
        {std::make_unique<Line2d>(), {kLine2d, kLinearEnt2d, kCurve2d, kEntity2d}, {kLineSeg2d, kCurve3d}},
        {std::make_unique<Ray3d>(), {kRay3d, kLinearEnt3d, kCurve3d, kEntity3d}, {kRay2d, kLine3d}},
        {std::make_unique<CircleArc2d>(), {kCircleArc2d, kCurve2d, kEntity2d}, {kEllipArc2d, kLinearEnt2d}},
        {std::make_unique<EllipArc3d>(), {kEllipArc3d, kCurve3d, kEntity3d}, {kCircleArc3d, kSurface}},
        {std::make_unique<BoundedPlane>(), {kBoundedPlane, kPlanarEnt, kSurface, kEntity3d}, {kPlane, kCurve3d}},
        {std::make_unique<Plane>(), {kPlane, kPlanarEnt, kSurface, kEntity3d}, {kBoundedPlane}},
    };
    for (const Case& c : cases) {
        // The first listed kind is the entity's exact type.
        EXPECT_EQ(c.entity->type(), c.kinds.front());
        for (EntityId id : c.kinds)
            EXPECT_TRUE(c.entity->isKindOf(id)) << c.entity->type() << " of " << id;
        for (EntityId id : c.notKinds)
            EXPECT_FALSE(c.entity->isKindOf(id)) << c.entity->type() << " of " << id;
        const auto copy = c.entity->clone();
        EXPECT_EQ(copy->type(), c.entity->type());
    }
}

TEST(Entity, BaseDefaults)
{
    UnsampledCurve a, b;
    // The base isEqualTo compares only the type, so two instances of the same class are equal.
    EXPECT_TRUE(a.isEqualTo(b)); // type only
    // Each base default reports kNotImplemented: transformBy, setInterval (which returns false)
    // and convertTo3dUnique (which returns null).
    EXPECT_EQ(errorOf([&] { a.transformBy(Matrix2d::scaling(2)); }), kNotImplemented);
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(a.setInterval(Interval(0.0, 1.0))); }), kNotImplemented);
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(a.convertTo3dUnique(), nullptr); }), kNotImplemented);
    EXPECT_FALSE(a.isOn(Point2d()));

    // A curve that never samples: exactly 10 attempts from 256 up, then the chord.
    Context::clearLastError();
    // The fallback chord runs from evalPoint(0) = (0,0) to evalPoint(1) = (3,4), which gives 5.
    EXPECT_DOUBLE_EQ(a.length(0, 1), 5.0);
    EXPECT_EQ(a.attempts, 10);
    // The capacity doubles on each attempt: 256, 512, and so on, so the 10th attempt uses 256 << 9
    // = 131072.
    EXPECT_EQ(a.lastCapacity, 256u << 9);
    // Empties the slot so that nothing from the fallback reaches later checks.
    Context::clearLastError();

    // The bisection default on a curve that does sample.
    const SampledQuarter q;
    // 200 chords come within 1e-4 of the true length pi.
    EXPECT_NEAR(q.length(0, 1), kPi, 1e-4);
    // A zero or negative length returns the starting parameter unchanged.
    EXPECT_EQ(q.paramAtLength(0.3, 0.0), 0.3);
    EXPECT_EQ(q.paramAtLength(0.3, -1.0), 0.3);
    // A length beyond the curve clamps to 1 going forwards and to 0 going backwards.
    EXPECT_EQ(q.paramAtLength(0.3, 100.0), 1.0);
    EXPECT_EQ(q.paramAtLength(0.3, 100.0, false), 0.0);
    // pi/2 is half of the total pi, so the parameter is 0.5.
    EXPECT_NEAR(q.paramAtLength(0.0, kPi / 2, true, 1e-9), 0.5, 1e-6);
    // Going back pi/4 from 1 covers a quarter of the length, which gives 0.75.
    EXPECT_NEAR(q.paramAtLength(1.0, kPi / 4, false, 1e-9), 0.75, 1e-6);
}

TEST(Entity, ExtentsOf2dEntitiesAreUnboundedInZ)
{
    // The box spans x from -1 to 1 and y from 2 to 5.
    const Extents3d e = LineSeg2d(Point2d(1, 2), Point2d(-1, 5)).getExtents();
    EXPECT_EQ(e.minPoint().x, -1);
    EXPECT_EQ(e.maxPoint().y, 5);
    EXPECT_EQ(e.minPoint().z, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.maxPoint().z, std::numeric_limits<double>::infinity());
    // An unbounded Line2d has invalid extents.
    EXPECT_FALSE(Line2d().getExtents().isValidExtents());
}

TEST(Entity, EqualityFollowsTheGlobalTolerance)
{
    const LineSeg2d a(Point2d(0, 0), Point2d(1, 0));
    // The start points differ by 1e-6, far above the default tolerance of 1e-10.
    const LineSeg2d b(Point2d(0, 1e-6), Point2d(1, 0));
    EXPECT_FALSE(a == b);
    const Tol saved = Context::tolerance();
    // At a tolerance of 1e-5 the segments compare equal; the saved tolerance is restored
    // afterwards.
    Context::setTolerance(Tol(1e-5));
    EXPECT_TRUE(a == b);
    Context::setTolerance(saved);
    EXPECT_TRUE(a != b);
}

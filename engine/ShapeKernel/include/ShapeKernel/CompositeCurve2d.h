/*
 * Declares a 2D curve built from an owned sequence of member curves, with a closed flag, keeping
 * its data behind a private implementation pointer. Composite parameters index the members:
 * parameter 2.25 lies in member 2, a quarter of the way through its span. Two private static
 * helpers convert between such a fraction and a member curve's own parameter.
 */
#pragma once
// A chain of owned 2D curves; member i covers the composite parameters [i, i + 1].

#include "ShapeKernel/Entity.h"

namespace mervik::geometry {

class CompositeCurve2d : public Curve2d
{
public:
    CompositeCurve2d();
    // The copy members, move members and destructor are declared out of line because d points to
    // the incomplete Data type. Copying must also deep-copy Data, since a unique_ptr cannot be
    // copied.
    CompositeCurve2d(const CompositeCurve2d& other);
    CompositeCurve2d(CompositeCurve2d&& other) noexcept;
    CompositeCurve2d& operator=(const CompositeCurve2d& other);
    CompositeCurve2d& operator=(CompositeCurve2d&& other) noexcept;
    ~CompositeCurve2d() override;

    // Takes ownership; an empty pointer is ignored.
    void appendCurve(std::unique_ptr<Curve2d> curve);
    // Replaces the members with clones of the non-null entries.
    void setCurves(ArrayView<const Curve2d*> curves);
    std::uint64_t numCurves() const;
    bool isClosed() const;
    void setClosed(bool closed);

    bool isKindOf(GeometryDefs::EntityId id) const override;
    GeometryDefs::EntityId type() const override;
    std::unique_ptr<Geometry> clone() const override;
    Extents3d getExtents() const override;
    bool isEqualTo(const Entity2d& other, const Tol& tol = Context::gTol) const override;
    CompositeCurve2d& transformBy(const Matrix2d& m) override;
    using Curve2d::getInterval;
    void getInterval(Interval& interval) const override;
    Point2d closestPointTo(const Point2d& p, const Tol& tol = Context::gTol) const override;
    Point2d evalPoint(double param) const override;
    bool getSegments(double fromParam, double toParam, double deviation, ArraySink<Point2d>& points,
                     ArraySink<double>& params) const override;

private:
    static double localParamAtUnitFraction(const Curve2d& curve, double fraction);
    static double unitFractionAtLocalParam(const Curve2d& curve, double param);

    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace mervik::geometry

/*
 * Axis-aligned bounding boxes in 2d and 3d, each stored as a min and a max corner. A box grows by
 * points, by other boxes or by a translation, and it maps through a matrix by rebuilding it from
 * the images of one corner and its edges. Every operation on a box that isValidExtents rejects
 * leaves it unchanged, except addPoint, which turns it into the given point. A box filled by
 * repeated addPoint calls therefore starts from its first point. Containment and disjointness
 * tests widen the boxes by the tolerance's point distance on every side.
 */
#include "ShapeKernel/Extents.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

// Shared default-constructed boxes.
const Extents2d Extents2d::kInvalid;
const Extents3d Extents3d::kInvalid;

// ---- Extents2d

void Extents2d::comparingSet(const Point2d& a, const Point2d& b)
{
    // Taking the min and max of each coordinate pair gives min ≤ max on every axis, whichever
    // opposite corners are passed and in whatever order.
    m_min.set(std::min(a.x, b.x), std::min(a.y, b.y));
    m_max.set(std::max(a.x, b.x), std::max(a.y, b.y));
}

Extents2d& Extents2d::addPoint(const Point2d& p)
{
    // The first point added to a box that is not valid becomes a zero-size box at that point.
    if (!isValidExtents()) {
        m_min = m_max = p;
        return *this;
    }
    m_min.set(std::min(m_min.x, p.x), std::min(m_min.y, p.y));
    m_max.set(std::max(m_max.x, p.x), std::max(m_max.y, p.y));
    return *this;
}

Extents2d& Extents2d::addExt(const Extents2d& e)
{
    // A box that is not valid adds nothing; otherwise its two corners bound all of it.
    if (!e.isValidExtents())
        return *this;
    addPoint(e.m_min);
    return addPoint(e.m_max);
}

Extents2d& Extents2d::expandBy(const Vector2d& v)
{
    if (!isValidExtents())
        return *this;
    // The old max is saved because adding min + v can already raise m_max. With min (0,0), max
    // (1,1) and v (5,0), the first add makes max (5,1); the saved max then gives (6,1), where the
    // new one would wrongly give (10,1).
    const auto hi = m_max;
    addPoint(m_min + v);
    return addPoint(hi + v);
}

Extents2d& Extents2d::transformBy(const Matrix2d& m)
{
    if (!isValidExtents())
        return *this;
    // The image of the box is the parallelogram p0 + s·u + t·w, where u and w are the images of
    // the two edge vectors. Expanding the point p0 by u and then by w covers its four corners.
    // Example: a 90° rotation of (0,0)-(2,1) gives u (0,2), w (-1,0) and the box (-1,0)-(0,2).
    const Vector2d size = m_max - m_min;
    const Point2d p0 = m * m_min;
    m_min = m_max = p0;
    expandBy(m * Vector2d(size.x, 0));
    return expandBy(m * Vector2d(0, size.y));
}

bool Extents2d::contains(const Point2d& p, const Tol& tol) const
{
    const double t = tol.equalPoint();
    // A point up to t outside an edge still counts as inside.
    return m_min.x - t <= p.x && p.x <= m_max.x + t && m_min.y - t <= p.y && p.y <= m_max.y + t;
}

bool Extents2d::contains(const Extents2d& e, const Tol& tol) const
{
    // A box is convex, so holding both corners means holding all of it.
    return contains(e.m_min, tol) && contains(e.m_max, tol);
}

bool Extents2d::isDisjoint(const Extents2d& e, const Tol& tol) const
{
    const double t = tol.equalPoint();
    // A gap of more than t on any one axis is enough; boxes that overlap or touch within t on both
    // axes are not disjoint.
    for (unsigned i = 0; i < 2; ++i)
        if (m_min[i] > e.m_max[i] + t || e.m_min[i] - t > m_max[i])
            return true;
    return false;
}

bool Extents2d::isEqualTo(const Extents2d& e, const Tol& tol) const
{
    const bool va = isValidExtents();
    const bool vb = e.isValidExtents();
    // Two boxes that are not valid compare equal; a valid box and one that is not never do.
    if (!va || !vb)
        return va == vb;
    return m_min.isEqualTo(e.m_min, tol) && m_max.isEqualTo(e.m_max, tol);
}

// ---- Extents3d

void Extents3d::comparingSet(const Point3d& a, const Point3d& b)
{
    m_min.set(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    m_max.set(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

Extents3d& Extents3d::addPoint(const Point3d& p)
{
    if (!isValidExtents()) {
        m_min = m_max = p;
        return *this;
    }
    m_min.set(std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z));
    m_max.set(std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z));
    return *this;
}

Extents3d& Extents3d::addExt(const Extents3d& e)
{
    if (!e.isValidExtents())
        return *this;
    addPoint(e.m_min);
    return addPoint(e.m_max);
}

Extents3d& Extents3d::expandBy(const Vector3d& v)
{
    if (!isValidExtents())
        return *this;
    const auto hi = m_max;
    addPoint(m_min + v);
    return addPoint(hi + v);
}

Extents3d& Extents3d::transformBy(const Matrix3d& m)
{
    if (!isValidExtents())
        return *this;
    // The matrix counts as affine when its bottom row is (0,0,0,1); only then do three edge
    // vectors describe the whole image.
    const bool affine = m.entry[3][0] == 0.0 && m.entry[3][1] == 0.0 && m.entry[3][2] == 0.0 && m.entry[3][3] == 1.0;
    if (!affine) {
        // The edges of a box do not stay parallel under a projection: divide every corner by its w.
        const Point3d lo = m_min;
        const Point3d hi = m_max;
        *this = Extents3d();
        // Bits 0, 1 and 2 of i pick the low or high x, y and z, so the loop visits all eight
        // corners.
        for (int i = 0; i < 8; ++i) {
            const Point3d corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
            addPoint(m * corner);
        }
        return *this;
    }
    const Vector3d size = m_max - m_min;
    const Point3d p0 = m * m_min;
    m_min = m_max = p0;
    const Vector3d axes[3] = {{size.x, 0, 0}, {0, size.y, 0}, {0, 0, size.z}};
    for (unsigned i = 0; i < 3; ++i)
        if (std::fabs(size[i]) > 1e-200)
            expandBy(m * axes[i]);
    return *this;
}

bool Extents3d::contains(const Point3d& p, const Tol& tol) const
{
    const double t = tol.equalPoint();
    for (unsigned i = 0; i < 3; ++i)
        if (!(m_min[i] - t <= p[i] && p[i] <= m_max[i] + t))
            return false;
    return true;
}

bool Extents3d::contains(const Extents3d& e, const Tol& tol) const
{
    return contains(e.m_min, tol) && contains(e.m_max, tol);
}

bool Extents3d::isDisjoint(const Extents3d& e, const Tol& tol) const
{
    const double t = tol.equalPoint();
    for (unsigned i = 0; i < 3; ++i)
        if (m_min[i] > e.m_max[i] + t || e.m_min[i] - t > m_max[i])
            return true;
    return false;
}

Point3d Extents3d::clampPoint(const Point3d& p) const
{
    Point3d r;
    for (unsigned i = 0; i < 3; ++i)
        r[i] = std::max(m_min[i], std::min(p[i], m_max[i]));
    return r;
}

bool Extents3d::isEqualTo(const Extents3d& e, const Tol& tol) const
{
    const bool va = isValidExtents();
    const bool vb = e.isValidExtents();
    if (!va || !vb)
        return va == vb;
    return m_min.isEqualTo(e.m_min, tol) && m_max.isEqualTo(e.m_max, tol);
}

} // namespace mervik::geometry

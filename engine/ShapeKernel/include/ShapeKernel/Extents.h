/*
 * Axis-aligned boxes in 2D and 3D, each stored as a minimum and a maximum corner. The two classes
 * offer the same operations, and the 3D box adds clampPoint. A default-built box starts inverted:
 * its minimum is at 1e20 and its maximum at -1e20 on every axis, so it reads as invalid. The
 * containment, disjointness and equality tests take a tolerance that defaults to Context::gTol.
 */
#pragma once
#include "ShapeKernel/Matrix3d.h"

namespace mervik::geometry {

// Axis-aligned box; invalid (empty) while the maximum is below the minimum on some axis.
class Extents2d
{
public:
    static const Extents2d kInvalid;

    constexpr Extents2d() = default;
    constexpr Extents2d(const Point2d& minPt, const Point2d& maxPt) : m_min(minPt), m_max(maxPt) {}

    void set(const Point2d& minPt, const Point2d& maxPt) { m_min = minPt; m_max = maxPt; }
    void comparingSet(const Point2d& a, const Point2d& b);
    const Point2d& minPoint() const { return m_min; }
    const Point2d& maxPoint() const { return m_max; }
    // Index 0 gives the minimum corner, and every other index, negative or above 1, gives the
    // maximum.
    Point2d& operator[](int i) { return i == 0 ? m_min : m_max; }
    const Point2d& operator[](int i) const { return i == 0 ? m_min : m_max; }

    // A box whose corners are equal on an axis still counts as valid, so a single point is a valid
    // box.
    bool isValidExtents() const { return m_max.x >= m_min.x && m_max.y >= m_min.y; }
    Extents2d& addPoint(const Point2d& p);
    Extents2d& addExt(const Extents2d& e);
    Extents2d& expandBy(const Vector2d& v);
    Extents2d& transformBy(const Matrix2d& m);
    bool contains(const Point2d& p, const Tol& tol = Context::gTol) const;
    bool contains(const Extents2d& e, const Tol& tol = Context::gTol) const;
    bool isDisjoint(const Extents2d& e, const Tol& tol = Context::gTol) const;
    // For the default inverted box this gives (0, 0), because 1e20 + -1e20 is 0, so check
    // isValidExtents first. For example, min (0, 0) and max (4, 2) give (2, 1).
    Point2d center() const { return {(m_min.x + m_max.x) / 2, (m_min.y + m_max.y) / 2}; }
    bool isEqualTo(const Extents2d& e, const Tol& tol = Context::gTol) const;
    // Always compares with the global tolerance; call isEqualTo to use another one.
    bool operator==(const Extents2d& e) const { return isEqualTo(e, Context::gTol); }
    bool operator!=(const Extents2d& e) const { return !isEqualTo(e, Context::gTol); }

private:
    // Minimum above maximum on each axis keeps a default-built box invalid.
    Point2d m_min{1e20, 1e20};
    Point2d m_max{-1e20, -1e20};
};

class Extents3d
{
public:
    static const Extents3d kInvalid;

    constexpr Extents3d() = default;
    constexpr Extents3d(const Point3d& minPt, const Point3d& maxPt) : m_min(minPt), m_max(maxPt) {}

    void set(const Point3d& minPt, const Point3d& maxPt) { m_min = minPt; m_max = maxPt; }
    void comparingSet(const Point3d& a, const Point3d& b);
    const Point3d& minPoint() const { return m_min; }
    const Point3d& maxPoint() const { return m_max; }
    // As in 2D, index 0 gives the minimum and any other index gives the maximum.
    Point3d& operator[](int i) { return i == 0 ? m_min : m_max; }
    const Point3d& operator[](int i) const { return i == 0 ? m_min : m_max; }

    bool isValidExtents() const { return m_max.x >= m_min.x && m_max.y >= m_min.y && m_max.z >= m_min.z; }
    Extents3d& addPoint(const Point3d& p);
    Extents3d& addExt(const Extents3d& e);
    Extents3d& expandBy(const Vector3d& v);
    // Affine matrices move the box by its edge vectors; a projective matrix transforms and
    // divides every corner.
    Extents3d& transformBy(const Matrix3d& m);
    bool contains(const Point3d& p, const Tol& tol = Context::gTol) const;
    bool contains(const Extents3d& e, const Tol& tol = Context::gTol) const;
    bool isDisjoint(const Extents3d& e, const Tol& tol = Context::gTol) const;
    Point3d center() const { return {(m_min.x + m_max.x) / 2, (m_min.y + m_max.y) / 2, (m_min.z + m_max.z) / 2}; }
    Point3d clampPoint(const Point3d& p) const;
    bool isEqualTo(const Extents3d& e, const Tol& tol = Context::gTol) const;
    bool operator==(const Extents3d& e) const { return isEqualTo(e, Context::gTol); }
    bool operator!=(const Extents3d& e) const { return !isEqualTo(e, Context::gTol); }

private:
    Point3d m_min{1e20, 1e20, 1e20};
    Point3d m_max{-1e20, -1e20, -1e20};
};

} // namespace mervik::geometry

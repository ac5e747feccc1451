#pragma once
// Candidate intersections of lines, circles and ellipses on the full curves; the calling
// arcs keep the candidates that lie on both entities. Library-internal.

#include "ShapeKernel/Point3d.h"

namespace mervik::geometry {

bool intersectLines2d(const Point2d& p1, const Vector2d& d1, const Point2d& p2, const Vector2d& d2, bool& coincident,
                      Point2d& out, const Tol& tol);

// tangent/tangentFound may be null when no tangent contact is wanted.
bool intersectLineCircle2d(const Point2d& p, const Vector2d& d, const Point2d& center, double radius, Point2d* tangent,
                           bool* tangentFound, Point2d& c1, Point2d& c2, int& count, const Tol& tol);

// The ellipse x^2 + (k y)^2 = a^2 in its own frame.
bool intersectLineEllipseLocal(const Point2d& p, const Vector2d& d, double a, double k, Point2d* tangent,
                               bool* tangentFound, Point2d& c1, Point2d& c2, int& count, const Tol& tol);
bool intersectLineEllipse2d(const Point2d& p, const Vector2d& d, const Point2d& center, const Vector2d& u,
                            const Vector2d& v, double a, double k, Point2d* tangent, bool* tangentFound, Point2d& c1,
                            Point2d& c2, int& count, const Tol& tol);
bool intersectLineEllipse3d(const Point3d& p, const Vector3d& d, const Point3d& center, const Vector3d& u,
                            const Vector3d& v, double a, double k, Point3d* tangent, bool* tangentFound, Point3d& c1,
                            Point3d& c2, int& count, const Tol& tol);

bool intersectCircles2d(const Point2d& c1, double r1, const Point2d& c2, double r2, Point2d& p1, Point2d& p2,
                        int& count, bool& coincident, const Tol& tol);
bool intersectCircles3d(const Point3d& c1, const Vector3d& ref1, const Vector3d& perp1, const Vector3d& n1, double r1,
                        const Point3d& c2, const Vector3d& n2, double r2, Point3d& p1, Point3d& p2, int& count,
                        bool& coincident, const Tol& tol);
bool intersectCirclePlane3d(const Point3d& q1, const Vector3d& n1, const Point3d& c2, const Vector3d& n2, double r,
                            bool& coplanar, Point3d& p1, Point3d& p2, int& count, const Tol& tol);

} // namespace mervik::geometry

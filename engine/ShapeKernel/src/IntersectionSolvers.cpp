/*
 * Solves intersections between lines, circles, ellipses and planes in 2D and 3D. Results come back
 * through out-parameters with a count and, where it applies, a coincident, coplanar or tangent
 * flag, with tolerances taken from the Tol passed in. Ellipses are solved in their own
 * axis-aligned frame and mapped back, through one template shared by the 2D and 3D versions. Two
 * 3D circles either reduce to the 2D circle case when they share a plane, or one circle is cut
 * with the other's plane.
 */
#include "IntersectionSolvers.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry {

namespace {

double distanceToLine(const Point2d& q, const Point2d& p, const Vector2d& d)
{
    // Uses |(q − p) × d| / |d|, and a zero direction falls back to plain distance from p.
    const double len = d.length();
    if (len == 0.0)
        return q.distanceTo(p);
    return std::fabs((q - p).crossProduct(d)) / len;
}

} // namespace

bool intersectLines2d(const Point2d& p1, const Vector2d& d1, const Point2d& p2, const Vector2d& d2, bool& coincident,
                      Point2d& out, const Tol& tol)
{
    coincident = false;
    const double c = d1.crossProduct(d2);
    const Vector2d w = p2 - p1;
    // For near-parallel directions, the lines count as one when p2's offset minus its part along
    // d1 is within equalPoint. In that case out is not written.
    if (std::fabs(c) <= tol.equalVector()) {
        const double dd = d1.lengthSqrd();
        const Vector2d along = dd > 0.0 ? d1 * (w.dotProduct(d1) / dd) : Vector2d();
        coincident = (w - along).length() <= tol.equalPoint();
        return coincident;
    }
    // The parameter along d1 is (w × d2) / (d1 × d2). Example: p1 (0,0), d1 (1,0), p2 (2,−1), d2
    // (0,1) give c = 1, w × d2 = 2 and out (2,0).
    out = p1 + d1 * (w.crossProduct(d2) / c);
    return true;
}

bool intersectLineCircle2d(const Point2d& p, const Vector2d& d, const Point2d& center, double r, Point2d* tangent,
                           bool* tangentFound, Point2d& c1, Point2d& c2, int& count, const Tol& tol)
{
    count = 0;
    if (tangentFound)
        *tangentFound = false;
    // A zero direction is treated as the point p, with count 1 if p lies on the circle, yet the
    // return stays false.
    if (d.isZeroLength(Context::gTol)) {
        if (std::fabs(p.distanceTo(center) - r) <= tol.equalPoint()) {
            c1 = p;
            count = 1;
        }
        return false;
    }
    bool found = false;
    if (tangent) {
        // With d of unit length, these are the two points where the circle's tangent runs parallel
        // to d. The first one found on the line is kept.
        for (const Vector2d& side : {Vector2d(-d.y, d.x), Vector2d(d.y, -d.x)}) {
            const Point2d t = center + side * r;
            if (distanceToLine(t, p, d) <= tol.equalPoint()) {
                *tangent = t;
                found = true;
                break;
            }
        }
        if (tangentFound)
            *tangentFound = found;
    }
    const Vector2d w = p - center;
    const double h = d.dotProduct(w);
    // t in p + t·d is taken with d of unit length, so t = −h ± √(h² − |w|² + r²). Example: p
    // (−5,0), d (1,0) and r 3 at the origin give disc 9, c1 (−3,0) and c2 (3,0).
    const double disc = h * h - (w.lengthSqrd() - r * r);
    // With no real root, count stays 0 and only a found tangent makes the result true.
    if (disc < 0.0)
        return found;
    const double q = std::sqrt(disc);
    c1 = p + d * (-h - q);
    c2 = p + d * (q - h);
    count = 2;
    return true;
}

bool intersectLineEllipseLocal(const Point2d& p, const Vector2d& d, double a, double k, Point2d* tangent,
                               bool* tangentFound, Point2d& c1, Point2d& c2, int& count, const Tol& tol)
{
    count = 0;
    if (tangentFound)
        *tangentFound = false;
    // The ellipse here is x² + k²y² = a², with semi-axes a and a/k, and h is the t² coefficient
    // for p + t·d.
    const double k2 = k * k;
    const double h = d.x * d.x + k2 * d.y * d.y;
    // A near-zero h returns p as the single point, without checking that it lies on the ellipse.
    if (h < tol.equalVector() * tol.equalVector()) {
        c1 = p;
        count = 1;
        return true;
    }
    bool found = false;
    if (tangent) {
        const double m = std::sqrt(h);
        // This is the point whose gradient (x, k²y) is perpendicular to d, scaled by m so it
        // satisfies x² + k²y² = a². Its mirror through the origin is the other candidate.
        const Point2d t(-k * a * d.y / m, a * d.x / (k * m));
        for (const Point2d& candidate : {t, Point2d(-t.x, -t.y)}) {
            if (distanceToLine(candidate, p, d) <= tol.equalPoint()) {
                *tangent = candidate;
                found = true;
                break;
            }
        }
        if (tangentFound)
            *tangentFound = found;
    }
    const double o = 2.0 * (k2 * d.y * p.y + d.x * p.x);
    // The roots are (−o ± s) / 2h, with c1 at the smaller parameter. Example: p (−5,0), d (1,0), a
    // 2, k 2 give h 1, o −10 and disc 16, hence (−2,0) and (2,0).
    const double disc = o * o - 4.0 * h * (k2 * p.y * p.y + p.x * p.x - a * a);
    if (disc < 0.0)
        return found;
    const double s = std::sqrt(disc);
    c1 = p + d * ((-o - s) / (2.0 * h));
    c2 = p + d * ((s - o) / (2.0 * h));
    count = 2;
    return true;
}

namespace {

// Solves in the ellipse's own frame (u, v) and maps the results back; P and V are 2D or 3D.
template <typename P, typename V>
bool intersectLineEllipseInFrame(const P& p, const V& d, const P& center, const V& u, const V& v, double a, double k,
                                 P* tangent, bool* tangentFound, P& c1, P& c2, int& count, const Tol& tol)
{
    // Dot products with u and v and the map center + u·x + v·y undo each other when u and v are
    // orthonormal.
    const V w = p - center;
    Point2d lt, l1, l2;
    const bool ok = intersectLineEllipseLocal(Point2d(w.dotProduct(u), w.dotProduct(v)),
                                              Vector2d(d.dotProduct(u), d.dotProduct(v)), a, k,
                                              tangent ? &lt : nullptr, tangentFound, l1, l2, count, tol);
    auto toWorld = [&](const Point2d& q) { return center + u * q.x + v * q.y; };
    if (count >= 1)
        c1 = toWorld(l1);
    if (count >= 2)
        c2 = toWorld(l2);
    // A null tangentFound leaves *tangent unwritten even when a tangent exists.
    if (tangent && tangentFound && *tangentFound)
        *tangent = toWorld(lt);
    return ok;
}

} // namespace

bool intersectLineEllipse2d(const Point2d& p, const Vector2d& d, const Point2d& center, const Vector2d& u,
                            const Vector2d& v, double a, double k, Point2d* tangent, bool* tangentFound, Point2d& c1,
                            Point2d& c2, int& count, const Tol& tol)
{
    return intersectLineEllipseInFrame(p, d, center, u, v, a, k, tangent, tangentFound, c1, c2, count, tol);
}

bool intersectLineEllipse3d(const Point3d& p, const Vector3d& d, const Point3d& center, const Vector3d& u,
                            const Vector3d& v, double a, double k, Point3d* tangent, bool* tangentFound, Point3d& c1,
                            Point3d& c2, int& count, const Tol& tol)
{
    return intersectLineEllipseInFrame(p, d, center, u, v, a, k, tangent, tangentFound, c1, c2, count, tol);
}

bool intersectCircles2d(const Point2d& c1, double r1, const Point2d& c2, double r2, Point2d& p1, Point2d& p2,
                        int& count, bool& coincident, const Tol& tol)
{
    count = 0;
    coincident = false;
    const double eps = tol.equalPoint();
    const double dist = c1.distanceTo(c2);
    if (dist > r1 + r2 + eps || dist < std::fabs(r1 - r2) - eps)
        return false;
    // The same center and radius give coincident circles with count 0.
    if (dist <= eps && std::fabs(r1 - r2) <= eps) {
        coincident = true;
        return true;
    }
    const Vector2d u = dist <= eps ? Vector2d(1, 0) : (c2 - c1) / dist;
    // f is the distance from c1 to the common chord, and max(eps, dist) keeps near-concentric
    // centers from dividing by zero. Example: centers (0,0) and (8,0) with radii 5 give f 4, h2 9,
    // and points (4,−3) and (4,3).
    const double f = (dist * dist + r1 * r1 - r2 * r2) / (2.0 * std::max(eps, dist));
    const double h2 = std::max(0.0, r1 * r1 - f * f);
    const Point2d m = c1 + u * f;
    if (h2 <= eps * eps) {
        p1 = m;
        count = 1;
        return true;
    }
    const Vector2d across = Vector2d(-u.y, u.x) * std::sqrt(h2);
    p1 = m - across;
    p2 = m + across;
    count = 2;
    return true;
}

bool intersectCirclePlane3d(const Point3d& q1, const Vector3d& n1In, const Point3d& c2, const Vector3d& n2In,
                            double r, bool& coplanar, Point3d& p1, Point3d& p2, int& count, const Tol& tol)
{
    count = 0;
    coplanar = false;
    const double ep = tol.equalPoint();
    const double ev = tol.equalVector();
    if (n1In.length() < ep || n2In.length() < ep)
        return false;
    const Vector3d n1 = n1In / n1In.length();
    const Vector3d n2 = n2In / n2In.length();
    // The angular tolerance tightens as r grows but never drops below equalVector, and a zero
    // radius uses equalVector.
    const double angular = r == 0.0 ? ev : std::max(ev, ep / (2.0 * r));
    if (n2.isParallelTo(n1, Tol(ep, angular))) {
        coplanar = std::fabs((c2 - q1).dotProduct(n1)) <= ep;
        // For parallel planes, the result is true only when they are coplanar, and count stays 0.
        return coplanar;
    }
    // l runs along the planes' common line, and w lies in circle 2's plane perpendicular to l.
    // Example: a circle at the origin with normal z and r 5 against the plane x = 3 gives w
    // (−1,0,0), g 3, f −1, foot (3,0,0), then (3,−4,0) and (3,4,0).
    const Vector3d l = n1.crossProduct(n2).normal(Context::gTol);
    const Vector3d w = l.crossProduct(n2).normal(Context::gTol);
    const double g = (q1 - c2).dotProduct(n1);
    const double f = w.dotProduct(n1);
    Point3d foot = c2;
    double h = 0.0;
    // When f is near zero, foot stays at c2 if plane 1 passes within ep of it, and otherwise there
    // are no points.
    if (std::fabs(f) < ev) {
        if (std::fabs(g) > ep)
            return false;
    } else {
        foot = c2 + w * (g / f);
        h = c2.distanceTo(foot);
    }
    if (h > r + ep)
        return false;
    if (h >= r - ep) {
        p1 = foot;
        count = 1;
        return true;
    }
    const double s = std::sqrt(std::max(0.0, r * r - h * h));
    p1 = foot + l * s;
    p2 = foot - l * s;
    count = 2;
    return true;
}

bool intersectCircles3d(const Point3d& c1, const Vector3d& ref1, const Vector3d& perp1, const Vector3d& n1In,
                        double r1, const Point3d& c2, const Vector3d& n2In, double r2, Point3d& p1, Point3d& p2,
                        int& count, bool& coincident, const Tol& tol)
{
    count = 0;
    coincident = false;
    const double eps = tol.equalPoint();
    const Vector3d n1 = n1In.normal(tol);
    const Vector3d n2 = n2In.normal(tol);
    // Shared plane: the 2D solve puts c1 at the origin with ref1 and perp1 as axes, and coincident
    // circles return true with count 0.
    if (n1.isParallelTo(n2, tol)) {
        if (std::fabs((c2 - c1).dotProduct(n1)) > eps)
            return false;
        const Vector3d w = c2 - c1;
        Point2d a, b;
        int n = 0;
        if (!intersectCircles2d(Point2d::kOrigin, r1, Point2d(w.dotProduct(ref1), w.dotProduct(perp1)), r2, a, b, n,
                                coincident, tol))
            return false;
        if (coincident)
            return true;
        count = n;
        if (n >= 1)
            p1 = c1 + ref1 * a.x + perp1 * a.y;
        if (n >= 2)
            p2 = c1 + ref1 * b.x + perp1 * b.y;
        return count > 0;
    }
    Point3d q1, q2;
    int n = 0;
    bool coplanar = false;
    if (!intersectCirclePlane3d(c1, n1, c2, n2, r2, coplanar, q1, q2, n, tol))
        return false;
    // A coplanar report from the circle-plane step yields no points here.
    if (coplanar)
        return false;
    // Points of circle 2 on circle 1's plane; keep those on circle 1 itself.
    for (int i = 0; i < n; ++i) {
        const Point3d& q = i == 0 ? q1 : q2;
        // A point matches when its distance from c1 is r1 within eps, and matches fill p1 first,
        // then p2.
        if (std::fabs(q.distanceTo(c1) - r1) <= eps)
            (count == 0 ? p1 : p2) = q, ++count;
    }
    return count > 0;
}

} // namespace mervik::geometry

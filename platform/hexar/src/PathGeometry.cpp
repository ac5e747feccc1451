/*
 * Flattens a 2D path into target-space polylines and point markers, and tests points against
 * polygons by the even-odd rule. flattenPath replays the commands into a Flattener. The Flattener
 * maps points through toTarget and keeps the open polyline and its start point. Curves, arcs,
 * ellipses and splines are sampled as parametric functions and split recursively until the chords
 * fit the tolerance. Arcs through a point are solved in local space, which needs toTarget
 * inverted.
 */
#include "PathGeometry.h"

#include <algorithm>
#include <cmath>

namespace hexar {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxDepth = 16; // at most 65536 chords per curve piece
constexpr int kMaxDegree = 32;

Vec2 apply(const Mat3& m, double x, double y)
{
    // Affine map of (x, y, 1); the bottom row of m is not used.
    return {m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 2), m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 2)};
}

bool finite(Vec2 p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

double distanceToChord(Vec2 p, Vec2 a, Vec2 b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // The projection is clamped to the segment, and a zero-length chord measures the distance to
    // a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// Builds the polylines of one path while its commands are replayed.
class Flattener {
public:
    // A tolerance of zero or below falls back to 0.25 target units.
    Flattener(const Mat3& m, double tolerance) : m_(m), tol_(tolerance > 0 ? tolerance : 0.25) {}

    FlatPath result()
    {
        finish();
        return std::move(out_);
    }

    Vec2 map(double x, double y) const { return apply(m_, x, y); }

    void moveTo(Vec2 p)
    {
        finish();
        cur_.points.push_back(p);
        start_ = p;
        has_ = true;
    }
    void lineTo(Vec2 p)
    {
        // With no current polyline, a lineTo starts one at p.
        if (!has_)
            return moveTo(p);
        cur_.points.push_back(p);
    }
    void close()
    {
        if (!has_)
            return;
        // The start point is appended only if the last point differs from it, and only polylines
        // of two or more points are marked closed. Restarting at the start point lets later
        // commands continue from there.
        if (cur_.points.size() > 1) {
            const Vec2 last = cur_.points.back();
            if (last.x != start_.x || last.y != start_.y)
                cur_.points.push_back(start_);
            cur_.closed = true;
        }
        const Vec2 s = start_;
        moveTo(s);
    }
    void marker(Vec2 p) { out_.markers.push_back(p); }
    bool hasCurrent() const { return has_; }
    Vec2 current() const { return cur_.points.back(); }

    // Appends f over [t0, t1] (f(t0) is already the current point), split until every chord stays
    // within the tolerance at its midpoint and quarter points, and at least 2^minDepth times.
    template <class F>
    void curve(const F& f, double t0, double t1, int minDepth)
    {
        subdivide(f, t0, f(t0), t1, f(t1), 0, minDepth);
    }

private:
    template <class F>
    void subdivide(const F& f, double t0, Vec2 p0, double t1, Vec2 p1, int depth, int minDepth)
    {
        const double tm = 0.5 * (t0 + t1);
        const Vec2 pm = f(tm);
        // Three probes are used because a midpoint alone can lie on the chord while the curve
        // bends away on either side, as on an S-shaped cubic.
        if (depth >= kMaxDepth
            || (depth >= minDepth && distanceToChord(pm, p0, p1) <= tol_
                && distanceToChord(f(0.5 * (t0 + tm)), p0, p1) <= tol_
                && distanceToChord(f(0.5 * (tm + t1)), p0, p1) <= tol_)) {
            // A non-finite sample is skipped, so the next chord bridges over it.
            if (finite(p1))
                lineTo(p1);
            return;
        }
        subdivide(f, t0, p0, tm, pm, depth + 1, minDepth);
        subdivide(f, tm, pm, t1, p1, depth + 1, minDepth);
    }

    void finish()
    {
        // A single-point polyline, such as a lone moveTo, is discarded.
        if (cur_.points.size() > 1)
            out_.lines.push_back(std::move(cur_));
        cur_ = {};
        has_ = false;
    }

    Mat3 m_;
    double tol_;
    FlatPath out_;
    FlatPath::Polyline cur_;
    Vec2 start_;
    bool has_ = false;
};

// Sweep in radians of an arc from start to end (degrees): counter-clockwise positive; equal angles
// give a full turn.
double sweep(double start, double end, bool ccw)
{
    // Start 350, end 10, ccw: fmod gives -340, plus 360 is 20 degrees. The same angles clockwise
    // give -340 degrees. Equal angles give +360 or -360.
    double s = std::fmod(end - start, 360.0);
    if (ccw && s <= 0)
        s += 360.0;
    if (!ccw && s >= 0)
        s -= 360.0;
    return radians(s);
}

void ellipticArc(Flattener& fl, const double* a, bool continues)
{
    const double cx = a[0], cy = a[1], R = a[2], r = a[3];
    // The arguments are cx cy R r start end rotation ccw, with angles in degrees.
    const double t0 = radians(a[4]), dt = sweep(a[4], a[5], a[7] != 0), rot = radians(a[6]);
    const double ux = std::cos(rot), uy = std::sin(rot);
    auto f = [&](double t) {
        const double c = R * std::cos(t), s = r * std::sin(t);
        return fl.map(cx + c * ux - s * uy, cy + c * uy + s * ux);
    };
    // EllipticArcTo joins the current point with a straight segment, while EllipticArc starts a
    // new polyline.
    if (continues)
        fl.lineTo(f(t0));
    else
        fl.moveTo(f(t0));
    // The arc is reparametrised on [0, 1] and split into at least 8 chords.
    fl.curve([&](double u) { return f(t0 + u * dt); }, 0.0, 1.0, 3);
}

void fullEllipse(Flattener& fl, double cx, double cy, double R, double r, double rotDegrees)
{
    const double rot = radians(rotDegrees), ux = std::cos(rot), uy = std::sin(rot);
    auto f = [&](double t) {
        const double c = R * std::cos(t), s = r * std::sin(t);
        return fl.map(cx + c * ux - s * uy, cy + c * uy + s * ux);
    };
    fl.moveTo(f(0));
    fl.curve(f, 0.0, 2 * kPi, 3);
    fl.close();
}

void arcThrough(Flattener& fl, Vec2 a, Vec2 m, Vec2 b, const Mat3& toTarget)
{
    // a is the current point in target space; the circle is found in local space.
    const double det = toTarget.at(0, 0) * toTarget.at(1, 1) - toTarget.at(0, 1) * toTarget.at(1, 0);
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
        return fl.lineTo(fl.map(b.x, b.y));
    const double tx = a.x - toTarget.at(0, 2), ty = a.y - toTarget.at(1, 2);
    const Vec2 p0{(toTarget.at(1, 1) * tx - toTarget.at(0, 1) * ty) / det,
                  (-toTarget.at(1, 0) * tx + toTarget.at(0, 0) * ty) / det};
    const double bx = m.x - p0.x, by = m.y - p0.y, cx = b.x - p0.x, cy = b.y - p0.y;
    // d is twice the cross product of the chords from p0 to m and b. When it is near zero relative
    // to their size, the points are collinear and a line to b is drawn.
    const double d = 2 * (bx * cy - by * cx);
    const double scale = std::max({std::fabs(bx), std::fabs(by), std::fabs(cx), std::fabs(cy), 1e-300});
    if (std::fabs(d) <= 1e-12 * scale * scale)
        return fl.lineTo(fl.map(b.x, b.y));
    // The circumcentre is computed relative to p0, so the radius is its distance from p0 and a0 is
    // p0's angle seen from the centre.
    const double ox = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
    const double oy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
    const double centreX = p0.x + ox, centreY = p0.y + oy, radius = std::hypot(ox, oy);
    const double a0 = std::atan2(-oy, -ox);
    auto ccwFrom = [&](double x, double y) {
        double t = std::atan2(y - centreY, x - centreX) - a0;
        while (t < 0)
            t += 2 * kPi;
        return t;
    };
    const double toMid = ccwFrom(m.x, m.y), toEnd = ccwFrom(b.x, b.y);
    // The sweep runs counter-clockwise when m comes before b that way, else clockwise. With m at
    // 90 and b at 180 degrees past a0, dt is pi. With m at 270 and b at 180, dt is -pi.
    const double dt = toMid < toEnd ? toEnd : toEnd - 2 * kPi;
    fl.curve(
        [&](double u) {
            const double t = a0 + u * dt;
            return fl.map(centreX + radius * std::cos(t), centreY + radius * std::sin(t));
        },
        0.0, 1.0, 2);
}

// B-spline or NURBS: args = degree knotCount pointCount weightCount, knots, points (x, y), weights.
void spline(Flattener& fl, const std::vector<double>& a)
{
    if (a.size() < 4)
        return;
    const int p = int(a[0]);
    const size_t nk = size_t(a[1]), n = size_t(a[2]), nw = size_t(a[3]);
    // With degree 2 and 4 points, 7 knots are needed, and without weights args holds 4 + 7 + 8 =
    // 19 values.
    if (p < 1 || p > kMaxDegree || n < size_t(p) + 1 || nk != n + size_t(p) + 1 || (nw != 0 && nw != n)
        || a.size() != 4 + nk + 2 * n + nw)
        return;
    const double* knots = a.data() + 4;
    const double* pts = knots + nk;
    const double* w = nw ? pts + 2 * n : nullptr;
    // Knots must not decrease, and weights must be positive and finite; any violation drops the
    // whole spline.
    for (size_t i = 0; i + 1 < nk; ++i)
        if (!(knots[i] <= knots[i + 1]))
            return;
    for (size_t i = 0; w && i < n; ++i)
        if (!(w[i] > 0) || !std::isfinite(w[i]))
            return;
    // The parameter domain runs from knots[p] to knots[n], and an empty domain draws nothing.
    if (!(knots[p] < knots[n]))
        return;
    std::vector<double> hx(p + 1), hy(p + 1), hw(p + 1);
    // de Boor on the homogeneous points of span k (knots[k] <= t <= knots[k + 1]).
    auto eval = [&](size_t k, double t) {
        for (int j = 0; j <= p; ++j) {
            const size_t i = k - p + j;
            const double wi = w ? w[i] : 1.0;
            hx[j] = pts[2 * i] * wi;
            hy[j] = pts[2 * i + 1] * wi;
            hw[j] = wi;
        }
        for (int r = 1; r <= p; ++r)
            for (int j = p; j >= r; --j) {
                const size_t i = k - p + j;
                const double den = knots[i + p - r + 1] - knots[i];
                // Repeated knots give a zero denominator; alpha 0 then keeps the lower point
                // instead of dividing.
                const double alpha = den > 0 ? (t - knots[i]) / den : 0.0;
                hx[j] = (1 - alpha) * hx[j - 1] + alpha * hx[j];
                hy[j] = (1 - alpha) * hy[j - 1] + alpha * hy[j];
                hw[j] = (1 - alpha) * hw[j - 1] + alpha * hw[j];
            }
        // Dividing by the blended weight leaves homogeneous space; for a plain B-spline hw stays
        // 1.
        return fl.map(hx[p] / hw[p], hy[p] / hw[p]);
    };
    bool first = true;
    for (size_t k = size_t(p); k < n; ++k) {
        // Zero-length spans are skipped. Only the first span moves; later spans continue, since
        // adjacent spans meet at their shared knot.
        if (!(knots[k] < knots[k + 1]))
            continue;
        auto f = [&](double t) { return eval(k, t); };
        if (first)
            fl.moveTo(f(knots[k]));
        first = false;
        fl.curve(f, knots[k], knots[k + 1], 2);
    }
}

bool allFinite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

} // namespace

FlatPath flattenPath(const Path2d& path, const Mat3& toTarget, double tolerance)
{
    Flattener fl(toTarget, tolerance);
    for (const auto& c : path.commands) {
        const auto& a = c.args;
        // A command with any non-finite argument is dropped whole.
        if (!allFinite(a))
            continue;
        switch (c.op) {
        case PathOp::Point:
            fl.marker(fl.map(a[0], a[1]));
            break;
        case PathOp::Text:
            break;
        case PathOp::MoveTo:
            fl.moveTo(fl.map(a[0], a[1]));
            break;
        case PathOp::LineTo:
            fl.lineTo(fl.map(a[0], a[1]));
            break;
        case PathOp::QuadTo: {
            // With no current point, a curve only moves to its end point.
            if (!fl.hasCurrent()) {
                fl.moveTo(fl.map(a[2], a[3]));
                break;
            }
            const Vec2 p0 = fl.current(), p1 = fl.map(a[0], a[1]), p2 = fl.map(a[2], a[3]);
            fl.curve(
                [&](double t) {
                    const double u = 1 - t;
                    return Vec2{u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                                u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
                },
                0.0, 1.0, 1);
            break;
        }
        case PathOp::CubicTo: {
            if (!fl.hasCurrent()) {
                fl.moveTo(fl.map(a[4], a[5]));
                break;
            }
            const Vec2 p0 = fl.current(), p1 = fl.map(a[0], a[1]), p2 = fl.map(a[2], a[3]), p3 = fl.map(a[4], a[5]);
            fl.curve(
                [&](double t) {
                    const double u = 1 - t, b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                    return Vec2{b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                                b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
                },
                0.0, 1.0, 2);
            break;
        }
        case PathOp::Close:
            fl.close();
            break;
        case PathOp::ArcTo:
            if (!fl.hasCurrent())
                fl.moveTo(fl.map(a[2], a[3]));
            else
                arcThrough(fl, fl.current(), {a[0], a[1]}, {a[2], a[3]}, toTarget);
            break;
        case PathOp::Circle:
            // Circles and ellipses with non-positive radii are skipped, while elliptic arcs accept
            // zero radii.
            if (a[2] > 0)
                fullEllipse(fl, a[0], a[1], a[2], a[2], 0);
            break;
        case PathOp::Ellipse:
            if (a[2] > 0 && a[3] > 0)
                fullEllipse(fl, a[0], a[1], a[2], a[3], a[4]);
            break;
        case PathOp::EllipticArc:
        case PathOp::EllipticArcTo:
            if (a[2] >= 0 && a[3] >= 0)
                ellipticArc(fl, a.data(), c.op == PathOp::EllipticArcTo);
            break;
        case PathOp::Spline:
            spline(fl, a);
            break;
        }
    }
    return fl.result();
}

bool insideEvenOdd(const std::vector<std::vector<Vec2>>& polygons, Vec2 p)
{
    bool inside = false;
    for (const auto& poly : polygons) {
        const size_t n = poly.size();
        // j trails i, so the edge from the last vertex back to the first is tested too; an empty
        // polygon runs no iterations.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const Vec2 a = poly[i], b = poly[j];
            // Each crossing of the ray toward +x toggles the state, so nested polygons form holes.
            // The first test ensures a.y != b.y, so the division never divides by zero.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace hexar

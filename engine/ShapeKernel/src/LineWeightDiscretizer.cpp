#include "ShapeKernel/LineWeightDiscretizer.h"

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/Interval.h"
#include "ShapeKernel/Polyline.h"

#include "CurveSampling.h"
#include "LineWeightBand.h"
#include "LineWeightMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mervik::geometry {

// ---- Mesh members that copy (the rest live beside the triangulator)

LineWeightDiscretizer::Mesh::Mesh(const Mesh& other) : d(std::make_unique<Storage>(*other.d)) {}
LineWeightDiscretizer::Mesh& LineWeightDiscretizer::Mesh::operator=(const Mesh& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
bool LineWeightDiscretizer::Mesh::copyVertices(ArraySink<Point3d>& sink) const
{
    return sink.assign(d->vertices.data(), d->vertices.size());
}
bool LineWeightDiscretizer::Mesh::copyIndices(ArraySink<std::uint32_t>& sink) const
{
    return sink.assign(d->indices.data(), d->indices.size());
}

// ---- RenderMesh

struct LineWeightDiscretizer::RenderMesh::Storage
{
    std::vector<Point3d> vertices;
    std::vector<Vector3d> normals;
    std::vector<Point2d> uvs;
    std::vector<std::uint32_t> indices;

    void clear()
    {
        vertices.clear();
        normals.clear();
        uvs.clear();
        indices.clear();
    }
};

namespace {
template <typename T>
ArrayView<T> viewOf(const std::vector<T>& v)
{
    return ArrayView<T>(v.empty() ? nullptr : v.data(), v.size());
}
} // namespace

LineWeightDiscretizer::RenderMesh::RenderMesh() : d(std::make_unique<Storage>()) {}
LineWeightDiscretizer::RenderMesh::~RenderMesh() = default;
LineWeightDiscretizer::RenderMesh::RenderMesh(const RenderMesh& other) : d(std::make_unique<Storage>(*other.d)) {}
LineWeightDiscretizer::RenderMesh& LineWeightDiscretizer::RenderMesh::operator=(const RenderMesh& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
LineWeightDiscretizer::RenderMesh::RenderMesh(RenderMesh&& other) noexcept : d(std::make_unique<Storage>())
{
    std::swap(d, other.d);
}
LineWeightDiscretizer::RenderMesh& LineWeightDiscretizer::RenderMesh::operator=(RenderMesh&& other) noexcept
{
    if (this != &other) {
        *d = std::move(*other.d);
        other.d->clear();
    }
    return *this;
}
void LineWeightDiscretizer::RenderMesh::clear()
{
    d->clear();
}
std::uint64_t LineWeightDiscretizer::RenderMesh::vertexCount() const { return d->vertices.size(); }
std::uint64_t LineWeightDiscretizer::RenderMesh::normalCount() const { return d->normals.size(); }
std::uint64_t LineWeightDiscretizer::RenderMesh::uvCount() const { return d->uvs.size(); }
std::uint64_t LineWeightDiscretizer::RenderMesh::indexCount() const { return d->indices.size(); }
ArrayView<Point3d> LineWeightDiscretizer::RenderMesh::verticesView() const { return viewOf(d->vertices); }
ArrayView<Vector3d> LineWeightDiscretizer::RenderMesh::normalsView() const { return viewOf(d->normals); }
ArrayView<Point2d> LineWeightDiscretizer::RenderMesh::uvsView() const { return viewOf(d->uvs); }
ArrayView<std::uint32_t> LineWeightDiscretizer::RenderMesh::indicesView() const { return viewOf(d->indices); }
bool LineWeightDiscretizer::RenderMesh::copyVertices(ArraySink<Point3d>& sink) const
{
    return sink.assign(d->vertices.data(), d->vertices.size());
}
bool LineWeightDiscretizer::RenderMesh::copyNormals(ArraySink<Vector3d>& sink) const
{
    return sink.assign(d->normals.data(), d->normals.size());
}
bool LineWeightDiscretizer::RenderMesh::copyUvs(ArraySink<Point2d>& sink) const
{
    return sink.assign(d->uvs.data(), d->uvs.size());
}
bool LineWeightDiscretizer::RenderMesh::copyIndices(ArraySink<std::uint32_t>& sink) const
{
    return sink.assign(d->indices.data(), d->indices.size());
}

// ---- Helpers shared by the band, the render mesh and the linetype discretizer

namespace detail {

double normalizeWidth(double value)
{
    const double a = std::fabs(value);
    if (!(a > 1e-12) || !std::isfinite(a))
        return 0.0;
    return std::max(a, 1e-9);
}

Vector3d unitNormal(const Vector3d& normal)
{
    Vector3d n = normal;
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || n.isZeroLength())
        n = Vector3d(0, 0, 1);
    n.normalizeGetLength();
    return n;
}

void planeAxes(const Vector3d& unitN, Vector3d& u, Vector3d& v)
{
    u = unitN.crossProduct(Vector3d(0, 0, 1));
    if (u.isZeroLength())
        u = unitN.crossProduct(Vector3d(1, 0, 0));
    if (u.isZeroLength())
        u = Vector3d(1, 0, 0);
    u.normalizeGetLength();
    v = unitN.crossProduct(u);
    if (v.isZeroLength())
        v = Vector3d(0, 1, 0);
    v.normalizeGetLength();
}

bool allFinite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// ---- Band construction

namespace {

constexpr double kPi = 3.14159265358979323846;

struct BandBuilder
{
    const LineWeightDiscretizer::Params& params;
    Vector3d n;
    std::vector<Point3d>& out;

    void polygon(const Point3d& q0, const Point3d& q1, const Point3d& q2)
    {
        const Vector3d f = (q1 - q0).crossProduct(q2 - q0);
        if (f.dotProduct(n) < 0.0)
            out.insert(out.end(), {q0, q2, q1});
        else
            out.insert(out.end(), {q0, q1, q2});
    }
    void polygon(const Point3d& q0, const Point3d& q1, const Point3d& q2, const Point3d& q3)
    {
        const Vector3d f = (q1 - q0).crossProduct(q2 - q0) + (q2 - q0).crossProduct(q3 - q0);
        if (f.dotProduct(n) < 0.0)
            out.insert(out.end(), {q0, q2, q1, q0, q3, q2});
        else
            out.insert(out.end(), {q0, q1, q2, q0, q2, q3});
    }
    void disc(const Point3d& c, double r)
    {
        if (!(r > 1e-12))
            return;
        Vector3d u, v;
        planeAxes(n, u, v);
        const int k = std::max(2 * params.roundSegments, 32);
        const Point3d q0 = c + u * r;
        Point3d prev = q0;
        for (int j = 1; j <= k; ++j) {
            const double a = 2.0 * kPi * j / k;
            const Point3d q = j == k ? q0 : c + u * (r * std::cos(a)) + v * (r * std::sin(a));
            out.insert(out.end(), {c, prev, q});
            prev = q;
        }
    }

    // Projected, normalised direction from a to b; false when degenerate.
    bool direction(const Point3d& a, const Point3d& b, Vector3d& dir) const
    {
        Vector3d d = b - a;
        d -= n * d.dotProduct(n);
        if (d.isZeroLength())
            return false;
        d.normalizeGetLength();
        dir = d;
        return true;
    }
    Vector3d fallbackDirection() const
    {
        Vector3d d = n.perpVector();
        d -= n * d.dotProduct(n);
        d.normalizeGetLength();
        return d;
    }

    void cap(const Point3d& p, const Vector3d& d, double h)
    {
        const Vector3d m = n.crossProduct(d);
        switch (params.endStyle) {
        case LineEndStyle::Round:
            disc(p, h);
            break;
        case LineEndStyle::Square:
            polygon(p + d * h + m * h, p + m * h, p - m * h, p + d * h - m * h);
            break;
        case LineEndStyle::Triangle:
            polygon(p + d * h, p + m * h, p - m * h);
            break;
        default:
            break;
        }
    }

    void join(const Point3d& c, double k, const Vector3d& dp, const Vector3d& pp, const Vector3d& d,
              const Vector3d& p)
    {
        const double a = std::atan2(-dp.dotProduct(p), pp.dotProduct(p));
        if (!(std::fabs(a) > 1e-12) || !(k > 1e-12))
            return;
        const double side = a < 0.0 ? k : -k;
        const double rotation = a < 0.0 ? a : a - 2.0 * kPi;
        LineJoinStyle style = params.joinStyle;
        if (style == LineJoinStyle::Round) {
            disc(c, k);
            return;
        }
        if (style == LineJoinStyle::Miter && params.miterLimit > 1e-12) {
            const double alpha = std::acos(std::clamp(dp.dotProduct(d), -1.0, 1.0));
            const double s = std::sin(std::min(alpha, kPi - alpha) / 2.0);
            if (s > 1e-12 && params.miterLimit < 2.0 / s)
                style = LineJoinStyle::Bevel;
        }
        if (style == LineJoinStyle::Bevel) {
            polygon(c, c + pp * side, c + p * side);
            return;
        }
        if (style != LineJoinStyle::Miter && style != LineJoinStyle::Bisector)
            return;
        Vector3d b = pp * k;
        b.rotateBy(rotation / 2.0, n);
        if (style == LineJoinStyle::Miter) {
            const double len = d.crossProduct(b / k).length();
            if (len > 1e-12)
                b = b / len;
        }
        polygon(c, c + pp * side, c + b, c + p * side);
    }
};

void halfWidths(const std::vector<Point3d>& p, bool closed, const LineWeightDiscretizer::Params& params, double w,
                double s, double e, std::vector<double>& h)
{
    const std::size_t n = p.size();
    h.assign(n, w / 2.0);
    const ArrayView<double> vw = params.vertexWidths;
    const std::size_t m = vw.empty() ? 0 : vw.size();
    if (m > 0 && (m == n || (closed && m + 1 == n))) {
        for (std::size_t i = 0; i < n; ++i)
            h[i] = normalizeWidth(vw[i < m ? i : 0]) / 2.0;
        return;
    }
    if (s == 0.0 && e == 0.0)
        return;
    std::vector<double> len(n, 0.0);
    for (std::size_t i = 1; i < n; ++i)
        len[i] = len[i - 1] + p[i].distanceTo(p[i - 1]);
    double total = len[n - 1];
    if (closed)
        total += p[0].distanceTo(p[n - 1]);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = total > 1e-12 ? len[i] / total : double(i) / double(n - 1);
        h[i] = normalizeWidth(std::fabs(s + t * (e - s))) / 2.0;
    }
}

} // namespace

bool buildBand(std::vector<Point3d>& p, bool closed, const LineWeightDiscretizer::Params& params,
               const Vector3d& normal, std::vector<Point3d>& out)
{
    out.clear();
    if (p.size() < 2)
        return false;
    for (const Point3d& q : p)
        if (!allFinite(q))
            return false;
    if (closed && !p.front().isEqualTo(p.back(), Context::gTol))
        p.push_back(p.front());
    const std::size_t n = p.size();

    const double w = normalizeWidth(params.width);
    const double s = params.startWidth >= 0.0 ? normalizeWidth(params.startWidth) : w;
    const double e = params.endWidth >= 0.0 ? normalizeWidth(params.endWidth) : w;
    if (w == 0.0 && s == 0.0 && e == 0.0)
        return false;
    std::vector<double> h;
    halfWidths(p, closed, params, w, s, e, h);

    BandBuilder band{params, unitNormal(normal), out};
    // Quad and join per vertex, discs of k triangles for round joins and caps.
    const std::size_t disc = 3 * std::size_t(std::max(2 * params.roundSegments, 32));
    out.reserve(n * (6 + (params.joinStyle == LineJoinStyle::Round ? disc : 6)) + 2 * disc);

    Vector3d dir;
    if (!closed) {
        Vector3d d = band.fallbackDirection();
        for (std::size_t i = 1; i < n; ++i)
            if (band.direction(p[i], p[i - 1], dir)) {
                d = dir;
                break;
            }
        band.cap(p[0], d, h[0]);
    }

    bool hasPrev = false;
    Vector3d dp, pp;
    if (closed) {
        for (std::size_t k = n - 1; k >= 1 && !hasPrev; --k)
            if (band.direction(p[k - 1], p[k], dir)) {
                dp = dir;
                pp = band.n.crossProduct(dir);
                hasPrev = true;
            }
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (!band.direction(p[i - 1], p[i], dir))
            continue;
        const Vector3d off = band.n.crossProduct(dir);
        if (hasPrev)
            band.join(p[i - 1], h[i - 1], dp, pp, dir, off);
        band.polygon(p[i - 1] + off * h[i - 1], p[i] + off * h[i], p[i] - off * h[i], p[i - 1] - off * h[i - 1]);
        dp = dir;
        pp = off;
        hasPrev = true;
    }

    if (!closed) {
        Vector3d d = band.fallbackDirection();
        for (std::size_t k = n - 1; k >= 1; --k)
            if (band.direction(p[k - 1], p[k], dir)) {
                d = dir;
                break;
            }
        band.cap(p[n - 1], d, h[n - 1]);
    }
    return !out.empty();
}

// ---- Welding

namespace {

struct WeldKey
{
    std::int64_t c[3];
};

std::uint64_t fnv1a(std::int64_t value)
{
    std::uint64_t h = 1469598103934665603ull;
    unsigned char bytes[8];
    std::memcpy(bytes, &value, 8);
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t hashKey(const WeldKey& k)
{
    std::uint64_t seed = 0;
    for (std::int64_t c : k.c)
        seed ^= fnv1a(c) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace

bool weldTriangles(const std::vector<Point3d>& tris, LineWeightDiscretizer::Mesh& mesh)
{
    auto& out = LineWeightMeshAccess::storage(mesh);
    out.vertices.clear();
    out.indices.clear();
    if (tris.empty() || tris.size() % 3 != 0)
        return false;
    double magnitude = 0.0;
    for (const Point3d& v : tris) {
        if (!allFinite(v))
            return false;
        magnitude = std::max({magnitude, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    }
    // Cells of 1e-9, grown for huge coordinates so that every key stays inside 64 bits.
    const double scale = magnitude * 1e-18 > 1e-9 ? 1.0 / (magnitude * 1e-18) : 1e9;

    // Open addressing with linear probing; slots hold vertex index + 1.
    std::size_t capacity = 16;
    while (capacity < tris.size() * 2)
        capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, 0);
    std::vector<WeldKey> keys;
    keys.reserve(tris.size() / 4 + 16);
    out.vertices.reserve(tris.size() / 4 + 16);
    out.indices.reserve(tris.size());
    for (const Point3d& v : tris) {
        const WeldKey key{{std::llround(v.x * scale), std::llround(v.y * scale), std::llround(v.z * scale)}};
        std::size_t slot = hashKey(key) & mask;
        for (;;) {
            const std::uint32_t entry = slots[slot];
            if (entry == 0) {
                const auto index = static_cast<std::uint32_t>(out.vertices.size());
                slots[slot] = index + 1;
                keys.push_back(key);
                out.vertices.push_back(v);
                out.indices.push_back(index);
                break;
            }
            const WeldKey& k = keys[entry - 1];
            if (k.c[0] == key.c[0] && k.c[1] == key.c[1] && k.c[2] == key.c[2]) {
                out.indices.push_back(entry - 1);
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    return !out.vertices.empty() && !out.indices.empty();
}

} // namespace detail

// ---- Operations

namespace {

using detail::buildBand;

LineWeightDiscretizer::Params fromView(const LineWeightDiscretizer::ParamsView& v)
{
    LineWeightDiscretizer::Params p;
    p.width = v.width;
    p.startWidth = v.startWidth;
    p.endWidth = v.endWidth;
    p.vertexWidths = v.vertexWidths;
    p.endStyle = v.endStyle;
    p.joinStyle = v.joinStyle;
    p.miterLimit = v.miterLimit;
    p.roundSegments = v.roundSegments;
    p.closed = v.closed;
    p.segmentTolerance = v.segmentTolerance;
    p.normal = v.normal;
    return p;
}

std::vector<Point3d> lift(ArrayView<Point2d> points)
{
    std::vector<Point3d> out;
    if (points.empty())
        return out;
    out.reserve(points.size());
    for (const Point2d& p : points)
        out.emplace_back(p.x, p.y, 0.0);
    return out;
}

std::vector<Point3d> copyOf(ArrayView<Point3d> points)
{
    return points.empty() ? std::vector<Point3d>() : std::vector<Point3d>(points.begin(), points.end());
}

bool toSink(const std::vector<Point3d>& tris, bool ok, ArraySink<Point3d>& sink)
{
    sink.count = 0;
    return ok && sink.assign(tris.data(), tris.size());
}

bool toMesh(const std::vector<Point3d>& tris, bool ok, LineWeightDiscretizer::Mesh& mesh)
{
    if (!ok) {
        mesh.clear();
        return false;
    }
    return detail::weldTriangles(tris, mesh);
}

// The highest segmentation buffer the sampler tries: 256 doubled nine times.
constexpr std::size_t kSampleCap = 256u << 9;

template <typename CurveT, typename P>
bool centreLine(const CurveT& curve, double tolerance, std::vector<Point3d>& out)
{
    out.clear();
    Interval range(0.0, 0.0, 1e-12);
    range.set();
    curve.getInterval(range);
    if (!range.isBounded())
        return false;
    const double lo = range.lowerBound(), hi = range.upperBound();
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return false;
    std::vector<P> pts;
    std::vector<double> params;
    bool sampled = false;
    bool usable = false;
    try {
        sampled = collectCurveSegments(curve, lo, hi, tolerance, pts, params);
        usable = sampled && pts.size() >= 2;
        if (!sampled) {
            // Too many samples for the sampler's buffers: follow the curve at uniform parameters.
            pts.clear();
            pts.reserve(kSampleCap);
            for (std::size_t i = 0; i < kSampleCap; ++i)
                pts.push_back(curve.evalPoint(lo + (hi - lo) * double(i) / double(kSampleCap - 1)));
            usable = true;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        usable = false;
    }
    if (!usable) {
        pts = {curve.evalPoint(lo), curve.evalPoint(hi)};
    }
    out.reserve(pts.size());
    for (const P& p : pts) {
        if constexpr (std::is_same_v<P, Point2d>)
            out.emplace_back(p.x, p.y, 0.0);
        else
            out.push_back(p);
    }
    return true;
}

const Vector3d kPlaneZ(0.0, 0.0, 1.0);

} // namespace

double LineWeightDiscretizer::lineWeightToMillimeters(LineWeight weight, double fallback)
{
    if (static_cast<std::int32_t>(weight) > 0)
        return static_cast<std::int32_t>(weight) / 100.0;
    return detail::normalizeWidth(fallback);
}

bool LineWeightDiscretizer::discretizePolyline2d(ArrayView<Point2d> points, const Params& params,
                                                 ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p = lift(points), tris;
    const bool ok = buildBand(p, params.closed, params, kPlaneZ, tris);
    return toSink(tris, ok, triangles);
}
bool LineWeightDiscretizer::discretizePolyline2d(ArrayView<Point2d> points, const ParamsView& params,
                                                 ArraySink<Point3d>& triangles)
{
    return discretizePolyline2d(points, fromView(params), triangles);
}
bool LineWeightDiscretizer::discretizePolyline3d(ArrayView<Point3d> points, const Params& params,
                                                 ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p = copyOf(points), tris;
    const bool ok = buildBand(p, params.closed, params, params.normal, tris);
    return toSink(tris, ok, triangles);
}
bool LineWeightDiscretizer::discretizePolyline3d(ArrayView<Point3d> points, const ParamsView& params,
                                                 ArraySink<Point3d>& triangles)
{
    return discretizePolyline3d(points, fromView(params), triangles);
}
bool LineWeightDiscretizer::discretizePolyline3d(const Polyline3d& polyline, const Params& params,
                                                 ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p = copyOf(polyline.fitPointsView()), tris;
    const bool ok = buildBand(p, params.closed || polyline.isClosed(), params, params.normal, tris);
    return toSink(tris, ok, triangles);
}
bool LineWeightDiscretizer::discretizeCurve2d(const Curve2d& curve, const Params& params,
                                              ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p, tris;
    const bool ok = centreLine<Curve2d, Point2d>(curve, params.segmentTolerance, p)
        && buildBand(p, params.closed, params, kPlaneZ, tris);
    return toSink(tris, ok, triangles);
}
bool LineWeightDiscretizer::discretizeCurve3d(const Curve3d& curve, const Params& params,
                                              ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p, tris;
    const bool ok = centreLine<Curve3d, Point3d>(curve, params.segmentTolerance, p)
        && buildBand(p, params.closed, params, params.normal, tris);
    return toSink(tris, ok, triangles);
}

bool LineWeightDiscretizer::discretizePolyline2dMesh(ArrayView<Point2d> points, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p = lift(points), tris;
    const bool ok = buildBand(p, params.closed, params, kPlaneZ, tris);
    return toMesh(tris, ok, mesh);
}
bool LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d> points, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p = copyOf(points), tris;
    const bool ok = buildBand(p, params.closed, params, params.normal, tris);
    return toMesh(tris, ok, mesh);
}
bool LineWeightDiscretizer::discretizePolyline3dMesh(const Polyline3d& polyline, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p = copyOf(polyline.fitPointsView()), tris;
    const bool ok = buildBand(p, params.closed || polyline.isClosed(), params, params.normal, tris);
    return toMesh(tris, ok, mesh);
}
bool LineWeightDiscretizer::discretizeCurve2dMesh(const Curve2d& curve, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p, tris;
    const bool ok = centreLine<Curve2d, Point2d>(curve, params.segmentTolerance, p)
        && buildBand(p, params.closed, params, kPlaneZ, tris);
    return toMesh(tris, ok, mesh);
}
bool LineWeightDiscretizer::discretizeCurve3dMesh(const Curve3d& curve, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p, tris;
    const bool ok = centreLine<Curve3d, Point3d>(curve, params.segmentTolerance, p)
        && buildBand(p, params.closed, params, params.normal, tris);
    return toMesh(tris, ok, mesh);
}

bool LineWeightDiscretizer::buildRenderMesh(const Mesh& mesh, const Vector3d& normal, RenderMesh& out,
                                            double uvScale)
{
    RenderMesh::Storage& r = *out.d;
    r.clear();
    const auto& in = LineWeightMeshAccess::storage(mesh);
    const std::size_t n = in.vertices.size();
    if (n == 0 || in.indices.empty() || in.indices.size() % 3 != 0)
        return false;
    r.vertices = in.vertices;
    r.indices = in.indices;
    r.normals.assign(n, Vector3d(0, 0, 0));
    for (std::size_t t = 0; t < r.indices.size(); t += 3) {
        const std::uint32_t i0 = r.indices[t], i1 = r.indices[t + 1], i2 = r.indices[t + 2];
        if (i0 >= n || i1 >= n || i2 >= n) {
            r.clear();
            return false;
        }
        const Point3d& p0 = r.vertices[i0];
        const Vector3d f = (r.vertices[i1] - p0).crossProduct(r.vertices[i2] - p0);
        r.normals[i0] += f;
        r.normals[i1] += f;
        r.normals[i2] += f;
    }
    const Vector3d fallback = normal.isZeroLength() ? Vector3d(0, 0, 1) : normal;
    for (Vector3d& v : r.normals) {
        if (v.isZeroLength())
            v = fallback;
        v.normalizeGetLength();
    }
    const Vector3d w = detail::unitNormal(normal);
    Vector3d u, v;
    detail::planeAxes(w, u, v);
    const double unit = std::fabs(uvScale) > 1e-12 ? std::fabs(uvScale) : 1e-12;
    r.uvs.reserve(n);
    for (const Point3d& p : r.vertices)
        r.uvs.emplace_back(u.dotProduct(p.asVector()) / unit, v.dotProduct(p.asVector()) / unit);
    return true;
}

} // namespace mervik::geometry

/*
 * Turns polylines and sampled curves into triangle bands that draw a line with width, tapers, end
 * caps and corner joins. It can also weld the band into an indexed mesh and build a render mesh
 * with normals and UVs from that. The discretize operations first gather the centre points in 3D,
 * with 2D input at z = 0 and normal +Z. emitBand then walks the segments once and sends each
 * triangle to a sink: TriangleListSink fills a plain list, while WeldSink feeds the hash-table
 * Welder as points arrive. The welded path falls back to building the list and welding it on a
 * coarser grid when a point is not finite or exceeds 1e9 in magnitude. Mesh and RenderMesh keep
 * their arrays in heap Storage that copies deeply.
 */
#include "ShapeKernel/LineWeightDiscretizer.h"

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/Interval.h"
#include "ShapeKernel/Polyline.h"

#include "AngleConstants.h"
#include "CurveSampling.h"
#include "LineWeightBand.h"
#include "LineWeightMesh.h"
#include "RecordCopy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
using detail::viewOf;

// Asks for huge pages on the untouched part of a large buffer: a band of millions of vertices
// otherwise spends most of its time in page faults and TLB misses. Advice only.
void adviseHugePages(const void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down to 2 MiB boundaries, so only whole huge pages
    // inside the buffer are advised: a 4 MiB buffer starting at 3 MiB gives the range 4 to 6 MiB.
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (data != nullptr && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Reserves and advises only when the capacity must grow, so repeat calls on a buffer that is
// already large enough do nothing. The advice covers the whole new capacity.
template <typename T>
void reserveLarge(std::vector<T>& v, std::size_t count)
{
    if (count <= v.capacity())
        return;
    v.reserve(count);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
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
// Swapping hands other a freshly allocated empty Storage, so it stays usable.
LineWeightDiscretizer::RenderMesh::RenderMesh(RenderMesh&& other) noexcept : d(std::make_unique<Storage>())
{
    std::swap(d, other.d);
}
LineWeightDiscretizer::RenderMesh& LineWeightDiscretizer::RenderMesh::operator=(RenderMesh&& other) noexcept
{
    // Moves the arrays, then clears other so it is empty but keeps its own Storage.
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

// u is the normal crossed with +Z, or with +X when the normal is parallel to Z, and v = n × u
// completes the frame. For the XY plane, n = (0, 0, 1) gives u = (0, 1, 0) and v = (-1, 0, 0),
// which buildRenderMesh uses for its UVs.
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

// Collects the band as a triangle list.
struct TriangleListSink
{
    std::vector<Point3d>& out;

    // Only the point count matters for a flat list; the vertex estimate serves the welding sink.
    void reserve(std::size_t points, std::size_t /*vertices*/) { out.reserve(points); }
    void triangle(const Point3d& a, const Point3d& b, const Point3d& c)
    {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    }
    bool empty() const { return out.empty(); }
};

// Emits the triangles of one band into Sink, turning each polygon so its face normal points along
// n. It keeps the disc rim table between discs.
template <typename Sink>
struct BandBuilder
{
    const LineWeightDiscretizer::Params& params;
    Vector3d n;
    Sink& out;

    BandBuilder(const LineWeightDiscretizer::Params& p, const Vector3d& unitN, Sink& sink)
        : params(p), n(unitN), out(sink)
    {
    }

    // Disc rim: in-plane axes and the cosine and sine of each of its k steps.
    int discSteps = 0;
    Vector3d discU, discV;
    std::vector<double> discCos, discSin;

    void prepareDisc()
    {
        // Uses at least 32 rim steps, more when roundSegments is over 16. Index 0 of the tables is
        // unused because the first rim point is c + u·r.
        discSteps = std::max(2 * params.roundSegments, 32);
        planeAxes(n, discU, discV);
        discCos.resize(std::size_t(discSteps));
        discSin.resize(std::size_t(discSteps));
        for (int j = 1; j < discSteps; ++j) {
            const double a = 2.0 * kPi * j / discSteps;
            discCos[std::size_t(j)] = std::cos(a);
            discSin[std::size_t(j)] = std::sin(a);
        }
    }

    void polygon(const Point3d& q0, const Point3d& q1, const Point3d& q2)
    {
        const Vector3d f = (q1 - q0).crossProduct(q2 - q0);
        // Swapping two corners flips the winding when the given order faces against n.
        if (f.dotProduct(n) < 0.0)
            out.triangle(q0, q2, q1);
        else
            out.triangle(q0, q1, q2);
    }
    void polygon(const Point3d& q0, const Point3d& q1, const Point3d& q2, const Point3d& q3)
    {
        // The cross products of the two fan triangles are summed, so a bent quad is oriented as a
        // whole.
        const Vector3d f = (q1 - q0).crossProduct(q2 - q0) + (q2 - q0).crossProduct(q3 - q0);
        if (f.dotProduct(n) < 0.0) {
            out.triangle(q0, q2, q1);
            out.triangle(q0, q3, q2);
        } else {
            out.triangle(q0, q1, q2);
            out.triangle(q0, q2, q3);
        }
    }
    void disc(const Point3d& c, double r)
    {
        // Radii of 1e-12 or less, and NaN, draw nothing.
        if (!(r > 1e-12))
            return;
        if (discSteps == 0)
            prepareDisc();
        const int k = discSteps;
        const Point3d q0 = c + discU * r;
        Point3d prev = q0;
        for (int j = 1; j <= k; ++j) {
            // The last rim point reuses q0 exactly, so the fan closes without a rounding gap and
            // welds to one vertex.
            const Point3d q = j == k ? q0
                                     : c + discU * (r * discCos[std::size_t(j)]) + discV * (r * discSin[std::size_t(j)]);
            out.triangle(c, prev, q);
            prev = q;
        }
    }

    // Projected, normalised direction from a to b; false when degenerate.
    bool direction(const Point3d& a, const Point3d& b, Vector3d& dir) const
    {
        Vector3d d = b - a;
        // Removing the component along n keeps the band in the plane; a segment along the normal
        // has no in-plane direction.
        d -= n * d.dotProduct(n);
        if (d.isZeroLength())
            return false;
        d.normalizeGetLength();
        dir = d;
        return true;
    }
    // Used for caps when no segment has in-plane length, as when all points coincide.
    Vector3d fallbackDirection() const
    {
        Vector3d d = n.perpVector();
        d -= n * d.dotProduct(n);
        d.normalizeGetLength();
        return d;
    }

    // d points away from the line at this end and m = n × d points across it. Round draws a disc
    // of radius h, Square a rectangle reaching h beyond p, and Triangle a point h beyond p; other
    // styles add nothing.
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

    // Fills the gap on the outer side of corner c, with half width k, between the previous segment
    // (direction dp, offset pp) and the next one (direction d, offset p).
    void join(const Point3d& c, double k, const Vector3d& dp, const Vector3d& pp, const Vector3d& d,
              const Vector3d& p)
    {
        // a is the signed turn from dp to d about n, positive for a left turn; a left turn opens
        // the gap on the right, hence side = -k. For a 90° left turn with dp = +X and d = +Y, a =
        // π/2 and rotation = -3π/2.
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
            // alpha is the angle between the two directions. For the 90° turn, s = sin(π/4) ≈
            // 0.707, so a miter limit below 2/s ≈ 2.83 falls back to a bevel.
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
        // b starts on the previous offset and is turned by half the rotation onto the outer
        // bisector: in the 90° example it goes from +Y by -135° to (0.707, -0.707)·k.
        Vector3d b = pp * k;
        b.rotateBy(rotation / 2.0, n);
        if (style == LineJoinStyle::Miter) {
            // Dividing by the sine of the angle between d and the bisector stretches b to the
            // miter tip: sin 135° ≈ 0.707 makes it about 1.414·k long. Bisector style keeps length
            // k.
            const double len = d.crossProduct(b / k).length();
            if (len > 1e-12)
                b = b / len;
        }
        polygon(c, c + pp * side, c + b, c + p * side);
    }
};

// Sets per-vertex half widths. vertexWidths wins when its count equals the point count, or is one
// short on a closed line whose repeated last point then reuses vertexWidths[0]. Otherwise the
// width tapers linearly by arc length from s to e.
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
    // Both ends zero leaves the constant w/2. When the start and end widths are negative, s and e
    // equal w and the taper gives the same result.
    if (s == 0.0 && e == 0.0)
        return;
    std::vector<double> len(n, 0.0);
    for (std::size_t i = 1; i < n; ++i)
        len[i] = len[i - 1] + p[i].distanceTo(p[i - 1]);
    double total = len[n - 1];
    if (closed)
        total += p[0].distanceTo(p[n - 1]);
    for (std::size_t i = 0; i < n; ++i) {
        // Vertices at distances 0, 3 and 7 with s = 1 and e = 3 get widths 1, 1.857 and 3. A line
        // with no length spreads t by index instead.
        const double t = total > 1e-12 ? len[i] / total : double(i) / double(n - 1);
        h[i] = normalizeWidth(std::fabs(s + t * (e - s))) / 2.0;
    }
}

// Emits the band along `p` into `sink`; false when the input gives no band.
template <typename Sink>
bool emitBand(std::vector<Point3d>& p, bool closed, const LineWeightDiscretizer::Params& params,
              const Vector3d& normal, Sink& sink)
{
    if (p.size() < 2)
        return false;
    for (const Point3d& q : p)
        if (!allFinite(q))
            return false;
    // The closing point is appended to the caller's vector, so later passes over the same vector
    // find it already closed.
    if (closed && !p.front().isEqualTo(p.back(), Context::gTol))
        p.push_back(p.front());
    const std::size_t n = p.size();

    // A negative start or end width means the overall width is used.
    const double w = normalizeWidth(params.width);
    const double s = params.startWidth >= 0.0 ? normalizeWidth(params.startWidth) : w;
    const double e = params.endWidth >= 0.0 ? normalizeWidth(params.endWidth) : w;
    if (w == 0.0 && s == 0.0 && e == 0.0)
        return false;
    std::vector<double> h;
    halfWidths(p, closed, params, w, s, e, h);

    BandBuilder<Sink> band(params, unitNormal(normal), sink);
    // Per vertex a quad (four corners) and a join; discs of k triangles (k + 1 points) for round
    // joins and caps.
    const std::size_t k = std::size_t(std::max(2 * params.roundSegments, 32));
    const bool roundJoin = params.joinStyle == LineJoinStyle::Round;
    const std::size_t joinPoints = roundJoin ? 3 * k : 6;
    const std::size_t joinVertices = roundJoin ? k + 1 : 2;
    // This reservation is estimated from the largest join and cap shapes; it only sizes buffers.
    sink.reserve(n * (6 + joinPoints) + 6 * k, n * (4 + joinVertices) + 2 * (k + 1));

    Vector3d dir;
    // The start cap faces along the first in-plane segment reversed, from p[i] back toward p[i-1],
    // so it points away from the line.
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
    // A closed line seeds the previous direction with its last non-degenerate segment, so the
    // first vertex gets a join with the closing segment.
    if (closed) {
        for (std::size_t k = n - 1; k >= 1 && !hasPrev; --k)
            if (band.direction(p[k - 1], p[k], dir)) {
                dp = dir;
                pp = band.n.crossProduct(dir);
                hasPrev = true;
            }
    }
    for (std::size_t i = 1; i < n; ++i) {
        // Segments with no in-plane length are skipped and carry no join. Each quad's ends use the
        // half width of their own vertex, which draws the taper.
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
    // False when nothing was emitted, for example a closed line whose segments all lack in-plane
    // length.
    return !sink.empty();
}

// ---- Welding

// llround for |x| < 2^63, inline: truncation and the difference to it are exact.
inline std::int64_t roundHalfAway(double x)
{
    // 2.5 gives 3, -2.5 gives -3 and -2.4 gives -2.
    const auto i = static_cast<std::int64_t>(x);
    const double f = x - static_cast<double>(i);
    return i + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

// Bit mixing that spreads neighbouring grid keys over the table slots.
inline std::uint64_t mix64(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// Keys lie on a 1e-9 grid unless a coordinate exceeds 1e9 in magnitude; past that the keys would
// leave 64 bits and the grid grows with the largest coordinate.
constexpr double kFineGridScale = 1e9;

bool beyondFineGrid(double magnitude)
{
    // Same as magnitude > 1e9: at 1e9 the fine-grid key is 1e18, below the 2^63 ≈ 9.2e18 limit of
    // roundHalfAway.
    return magnitude * 1e-18 > 1e-9;
}

// Merges points whose grid keys agree, in order of first appearance. The table holds the vertex
// index + 1 and the upper half of the key's hash; the key itself is recomputed from the vertex.
class Welder
{
public:
    // The table uses linear probing over a power-of-two slot count kept at least twice the vertex
    // count, so a probe always reaches an empty slot. vertices and indices are the caller's arrays
    // and are appended to in place.
    Welder(std::vector<Point3d>& vertices, std::vector<std::uint32_t>& indices, double scale)
        : vertices_(vertices), indices_(indices), scale_(scale)
    {
    }

    void reserve(std::size_t points, std::size_t vertices)
    {
        reserveLarge(indices_, points);
        reserveLarge(vertices_, vertices);
        // Takes the smallest power of two that is at least 64 and at least twice the expected
        // vertices: 1000 vertices give 2048 slots.
        std::size_t capacity = 64;
        while (capacity < 2 * vertices)
            capacity *= 2;
        if (capacity > slotCount_)
            rehash(capacity);
    }

    // Adds points in order. Their table slots are requested from memory for the whole run first,
    // so that the cache misses of new vertices overlap instead of queueing.
    void add(const Point3d* points, std::size_t count)
    {
        while (count > 0) {
            const std::size_t run = std::min(count, kRun);
            std::array<Key, kRun> keys;
            std::array<std::uint64_t, kRun> hashes;
            for (std::size_t i = 0; i < run; ++i) {
                keys[i] = keyOf(points[i]);
                hashes[i] = hashOf(keys[i]);
                // An empty table has no slots to prefetch; the first single-point add grows it.
                if (slotCount_ != 0)
                    __builtin_prefetch(&slots_[hashes[i] & (slotCount_ - 1)]);
            }
            for (std::size_t i = 0; i < run; ++i)
                add(points[i], keys[i], hashes[i]);
            points += run;
            count -= run;
        }
    }

    static constexpr std::size_t kRun = 64;

private:
    struct Key
    {
        std::int64_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };

    void add(const Point3d& v, const Key& key, std::uint64_t h)
    {
        // Band points repeat within a few triangles: most are found here without touching the table.
        Recent& r = recent_[(h >> 24) & (kRecent - 1)];
        // 256 recent vertices are remembered under hash bits 24 to 31. The key is checked as well,
        // so a clash only falls through to the table.
        if (r.entry != 0 && r.hash == h && keyOf(vertices_[r.entry - 1]) == key) {
            indices_.push_back(r.entry - 1);
            return;
        }
        // Growing before inserting keeps the table at most half full.
        if (2 * (vertices_.size() + 1) > slotCount_)
            rehash(std::max<std::size_t>(64, 2 * slotCount_));
        // The upper half of the hash filters slots before the key is recomputed from the stored
        // vertex.
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = slotCount_ - 1;
        std::uint32_t entry = 0;
        for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
            Slot& s = slots_[slot];
            if (s.entry == 0) {
                // Entries are index + 1 because 0 marks an empty slot.
                entry = static_cast<std::uint32_t>(vertices_.size()) + 1;
                s = Slot{entry, tag};
                vertices_.push_back(v);
                break;
            }
            if (s.tag == tag && keyOf(vertices_[s.entry - 1]) == key) {
                entry = s.entry;
                break;
            }
        }
        r = Recent{h, entry};
        indices_.push_back(entry - 1);
    }

    // All-zero bytes: empty.
    struct Slot
    {
        std::uint32_t entry;
        std::uint32_t tag;
    };
    struct Recent
    {
        std::uint64_t hash = 0;
        std::uint32_t entry = 0;
    };
    static constexpr std::size_t kRecent = 256;

    Key keyOf(const Point3d& v) const
    {
        return {roundHalfAway(v.x * scale_), roundHalfAway(v.y * scale_), roundHalfAway(v.z * scale_)};
    }
    static std::uint64_t hashOf(const Key& k)
    {
        // Nesting the mixes makes the hash depend on coordinate order, unlike a plain XOR of the
        // three coordinates.
        return mix64(std::uint64_t(k.x) ^ mix64(std::uint64_t(k.y) ^ mix64(std::uint64_t(k.z))));
    }

    struct FreeSlots
    {
        void operator()(Slot* p) const { std::free(p); }
    };

    // calloc: a large table comes zeroed from the kernel, untouched until probed.
    void rehash(std::size_t capacity)
    {
        // On allocation failure, bad_alloc is thrown before anything changes, so the old table
        // stays.
        std::unique_ptr<Slot[], FreeSlots> slots(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
        if (!slots)
            throw std::bad_alloc();
        adviseHugePages(slots.get(), capacity * sizeof(Slot));
        const std::size_t mask = capacity - 1;
        // Every existing vertex is reinserted from its recomputed key. The recent cache stores
        // entries, not slots, so it stays valid.
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            const std::uint64_t h = hashOf(keyOf(vertices_[i]));
            std::size_t slot = h & mask;
            while (slots[slot].entry != 0)
                slot = (slot + 1) & mask;
            slots[slot] = Slot{static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(h >> 32)};
        }
        slots_ = std::move(slots);
        slotCount_ = capacity;
    }

    std::vector<Point3d>& vertices_;
    std::vector<std::uint32_t>& indices_;
    double scale_;
    std::unique_ptr<Slot[], FreeSlots> slots_;
    std::size_t slotCount_ = 0;
    std::array<Recent, kRecent> recent_{};
};

// Welds the band as it is emitted, on the fine grid. Gives up at the first point that is not
// finite or lies beyond the fine grid; the caller then welds the whole triangle list.
struct WeldSink
{
    Welder& welder;
    // Counts every point offered, even after giving up, so empty() reflects what emitBand
    // produced.
    std::size_t points = 0;
    bool gaveUp = false;
    std::size_t pending = 0;
    std::array<Point3d, Welder::kRun> buffer;

    explicit WeldSink(Welder& w) : welder(w) {}

    void reserve(std::size_t pointCount, std::size_t vertexCount) { welder.reserve(pointCount, vertexCount); }
    void triangle(const Point3d& a, const Point3d& b, const Point3d& c)
    {
        put(a);
        put(b);
        put(c);
    }
    bool empty() const { return points == 0; }
    // Sends the buffered partial run. The caller must flush once after the band so the last points
    // get welded.
    void flush()
    {
        welder.add(buffer.data(), pending);
        pending = 0;
    }

private:
    void put(const Point3d& v)
    {
        ++points;
        // Once gaveUp is set, points are only counted. A non-finite point, or one beyond 1e9 in
        // magnitude, would need a coarser grid than this pass uses.
        if (gaveUp)
            return;
        if (!allFinite(v) || beyondFineGrid(std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}))) {
            gaveUp = true;
            return;
        }
        buffer[pending++] = v;
        if (pending == buffer.size())
            flush();
    }
};

} // namespace

bool buildBand(std::vector<Point3d>& p, bool closed, const LineWeightDiscretizer::Params& params,
               const Vector3d& normal, std::vector<Point3d>& out)
{
    out.clear();
    TriangleListSink sink{out};
    return emitBand(p, closed, params, normal, sink);
}

bool weldTriangles(const std::vector<Point3d>& tris, LineWeightDiscretizer::Mesh& mesh)
{
    // Replaces the mesh content; an early failure leaves it empty.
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
    // Cells grown for huge coordinates so that every key stays inside 64 bits.
    const double scale = beyondFineGrid(magnitude) ? 1.0 / (magnitude * 1e-18) : kFineGridScale;
    // With a largest coordinate of 1e12 the scale is 1e6, so points within about 1e-6 of each
    // other merge.
    Welder welder(out.vertices, out.indices, scale);
    // The vertex estimate assumes about four triangle corners per welded vertex.
    welder.reserve(tris.size(), tris.size() / 4 + 16);
    welder.add(tris.data(), tris.size());
    return !out.vertices.empty() && !out.indices.empty();
}

bool buildWeldedBand(std::vector<Point3d>& p, bool closed, const LineWeightDiscretizer::Params& params,
                     const Vector3d& normal, LineWeightDiscretizer::Mesh& mesh)
{
    auto& out = LineWeightMeshAccess::storage(mesh);
    out.vertices.clear();
    out.indices.clear();
    Welder welder(out.vertices, out.indices, kFineGridScale);
    WeldSink sink(welder);
    if (!emitBand(p, closed, params, normal, sink)) {
        mesh.clear();
        return false;
    }
    // Nothing left the fine grid, so the single pass is complete once the last batch is flushed.
    if (!sink.gaveUp) {
        sink.flush();
        return !out.vertices.empty() && !out.indices.empty();
    }
    // Otherwise the partly welded mesh is discarded: weldTriangles clears it and welds a fresh
    // triangle list on a grid sized to the largest coordinate. The closing point added by the
    // first pass makes emitBand leave p unchanged this time.
    std::vector<Point3d> tris;
    return buildBand(p, closed, params, normal, tris) && weldTriangles(tris, mesh);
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

// The highest segmentation buffer the sampler tries: 256 doubled nine times.
constexpr std::size_t kSampleCap = 256u << 9;

// Builds the centre line of a curve over its parameter range; it returns false only when that
// range is not bounded on both sides or has a non-finite end. Sampling to tolerance is tried
// first. When collectCurveSegments refuses, kSampleCap uniform parameter samples are taken
// instead. When it gives fewer than two points, or anything but bad_alloc is thrown, the chord
// between the end points is used.
template <typename CurveT, typename P>
bool centreLine(const CurveT& curve, double tolerance, std::vector<Point3d>& out)
{
    out.clear();
    // The range is cleared after construction so that only what getInterval sets counts.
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
        // Out of memory is passed on; other sampling failures degrade to the chord.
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

// A positive weight value is divided by 100, so 35 gives 0.35; zero or negative values use the
// normalised fallback.
double LineWeightDiscretizer::lineWeightToMillimeters(LineWeight weight, double fallback)
{
    if (static_cast<std::int32_t>(weight) > 0)
        return static_cast<std::int32_t>(weight) / 100.0;
    return detail::normalizeWidth(fallback);
}

bool LineWeightDiscretizer::discretizePolyline2d(ArrayView<Point2d> points, const Params& params,
                                                 ArraySink<Point3d>& triangles)
{
    // 2D points are lifted to z = 0 and banded in the XY plane with normal +Z.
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
    // The 3D forms use params.normal, which unitNormal replaces by +Z when it is zero or not
    // finite.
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
    // Either the parameters or the polyline itself can make the band closed.
    const bool ok = buildBand(p, params.closed || polyline.isClosed(), params, params.normal, tris);
    return toSink(tris, ok, triangles);
}
bool LineWeightDiscretizer::discretizeCurve2d(const Curve2d& curve, const Params& params,
                                              ArraySink<Point3d>& triangles)
{
    std::vector<Point3d> p, tris;
    // Curves take closure only from params.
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
    std::vector<Point3d> p = lift(points);
    return detail::buildWeldedBand(p, params.closed, params, kPlaneZ, mesh);
}
bool LineWeightDiscretizer::discretizePolyline3dMesh(ArrayView<Point3d> points, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p = copyOf(points);
    return detail::buildWeldedBand(p, params.closed, params, params.normal, mesh);
}
bool LineWeightDiscretizer::discretizePolyline3dMesh(const Polyline3d& polyline, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p = copyOf(polyline.fitPointsView());
    return detail::buildWeldedBand(p, params.closed || polyline.isClosed(), params, params.normal, mesh);
}
bool LineWeightDiscretizer::discretizeCurve2dMesh(const Curve2d& curve, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p;
    if (centreLine<Curve2d, Point2d>(curve, params.segmentTolerance, p))
        return detail::buildWeldedBand(p, params.closed, params, kPlaneZ, mesh);
    mesh.clear();
    return false;
}
bool LineWeightDiscretizer::discretizeCurve3dMesh(const Curve3d& curve, const Params& params, Mesh& mesh)
{
    std::vector<Point3d> p;
    if (centreLine<Curve3d, Point3d>(curve, params.segmentTolerance, p))
        return detail::buildWeldedBand(p, params.closed, params, params.normal, mesh);
    mesh.clear();
    return false;
}

// Copies a welded mesh and adds one normal and one UV per vertex for drawing.
bool LineWeightDiscretizer::buildRenderMesh(const Mesh& mesh, const Vector3d& normal, RenderMesh& out,
                                            double uvScale)
{
    RenderMesh::Storage& r = *out.d;
    r.clear();
    const auto& in = LineWeightMeshAccess::storage(mesh);
    const std::size_t n = in.vertices.size();
    // Rejects an empty mesh, or an index count that does not make whole triangles.
    if (n == 0 || in.indices.empty() || in.indices.size() % 3 != 0)
        return false;
    reserveLarge(r.vertices, n);
    reserveLarge(r.indices, in.indices.size());
    reserveLarge(r.normals, n);
    reserveLarge(r.uvs, n);
    r.vertices.assign(in.vertices.begin(), in.vertices.end());
    r.indices.assign(in.indices.begin(), in.indices.end());
    r.normals.assign(n, Vector3d(0, 0, 0));
    for (std::size_t t = 0; t < r.indices.size(); t += 3) {
        const std::uint32_t i0 = r.indices[t], i1 = r.indices[t + 1], i2 = r.indices[t + 2];
        // An index past the vertex array clears the output and fails.
        if (i0 >= n || i1 >= n || i2 >= n) {
            r.clear();
            return false;
        }
        const Point3d& p0 = r.vertices[i0];
        // The unnormalised cross product is twice the triangle area, so larger triangles weigh
        // more in each vertex's summed normal.
        const Vector3d f = (r.vertices[i1] - p0).crossProduct(r.vertices[i2] - p0);
        r.normals[i0] += f;
        r.normals[i1] += f;
        r.normals[i2] += f;
    }
    // Vertices whose face normals cancel, or that no triangle uses, take the given normal, or +Z
    // when that normal is zero.
    const Vector3d fallback = normal.isZeroLength() ? Vector3d(0, 0, 1) : normal;
    for (Vector3d& v : r.normals) {
        if (v.isZeroLength())
            v = fallback;
        v.normalizeGetLength();
    }
    const Vector3d w = detail::unitNormal(normal);
    Vector3d u, v;
    detail::planeAxes(w, u, v);
    // UVs are plane coordinates divided by |uvScale|, which is held to at least 1e-12: in the XY
    // plane with uvScale 2, the vertex (4, 6, 0) gets (3, -2).
    const double unit = std::fabs(uvScale) > 1e-12 ? std::fabs(uvScale) : 1e-12;
    for (const Point3d& p : r.vertices)
        r.uvs.emplace_back(u.dotProduct(p.asVector()) / unit, v.dotProduct(p.asVector()) / unit);
    return true;
}

} // namespace mervik::geometry

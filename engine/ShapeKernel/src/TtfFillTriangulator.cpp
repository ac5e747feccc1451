/*
 * Triangulates 2D fill outlines, given as flat integer face lists, into a mesh whose vertices lie
 * at z = 0 and are never shared between triangles. A face list holds shells: a positive count
 * followed by that many point indices for the outer loop, then hole groups whose negated count
 * gives the number of indices. triangulateFillTriangleCache2d splits a list into shells and
 * appends each one, with shifted indices. triangulateShellFaceOut2d treats the whole list as one
 * shell. triangulateShell validates a shell, takes a direct path for a lone triangle or a
 * splittable quad, and otherwise fans the contours returned by the CompatGeTess2 partitioner.
 */
#include "ShapeKernel/TtfFillTriangulator.h"

#include "CompatGeTess2.h"
#include "LineWeightMesh.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace mervik::geometry {

LineWeightDiscretizer::Mesh::Mesh() : d(std::make_unique<Storage>()) {}
LineWeightDiscretizer::Mesh::~Mesh() = default;
// The moved-from mesh gets fresh empty storage, so `d` is never null and it stays usable for
// clear, counts and views.
LineWeightDiscretizer::Mesh::Mesh(Mesh&& other) noexcept : d(std::move(other.d))
{
    other.d = std::make_unique<Storage>();
}
LineWeightDiscretizer::Mesh& LineWeightDiscretizer::Mesh::operator=(Mesh&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<Storage>();
    }
    return *this;
}
void LineWeightDiscretizer::Mesh::clear()
{
    d->vertices.clear();
    d->indices.clear();
}
std::uint64_t LineWeightDiscretizer::Mesh::vertexCount() const
{
    return d->vertices.size();
}
std::uint64_t LineWeightDiscretizer::Mesh::indexCount() const
{
    return d->indices.size();
}
ArrayView<Point3d> LineWeightDiscretizer::Mesh::verticesView() const
{
    return ArrayView<Point3d>(d->vertices.empty() ? nullptr : d->vertices.data(), d->vertices.size());
}
ArrayView<std::uint32_t> LineWeightDiscretizer::Mesh::indicesView() const
{
    return ArrayView<std::uint32_t>(d->indices.empty() ? nullptr : d->indices.data(), d->indices.size());
}

namespace {

using Shell = ArrayView<int>;

bool indexValid(int i, std::size_t pointCount)
{
    return i >= 0 && static_cast<std::size_t>(i) < pointCount;
}

// Checks that every count of one shell stays inside it: the outer loop's count is positive and
// every later count is a hole (zero or negative). Reports and answers false otherwise.
bool shellWellFormed(Shell shell)
{
    // Worked case [3,0,1,2,-3,3,4,5]: at pos 0 the count 3 fits the 7 entries after it, so pos
    // moves to 4. There -3 gives m = 3, exactly the entries left, and pos ends at 8. A zero hole
    // count only advances pos by one.
    std::size_t pos = 0;
    bool first = true;
    while (pos < shell.count) {
        const long long c = shell[pos];
        const long long m = first ? c : -c;
        if ((first && c <= 0) || (!first && c > 0) || m > static_cast<long long>(shell.count - pos - 1)) {
            Context::reportError(kInvalidInput);
            return false;
        }
        pos += static_cast<std::size_t>(m) + 1;
        first = false;
    }
    return true;
}

// Whether every point index of a well-formed shell is inside the point array; reports otherwise.
bool shellIndicesValid(Shell shell, std::size_t pointCount)
{
    std::size_t pos = 0;
    while (pos < shell.count) {
        // abs covers both the positive outer count and the negated hole counts. pos + k stays
        // inside the shell only because shellWellFormed has already passed.
        const std::size_t m = static_cast<std::size_t>(std::abs(static_cast<long long>(shell[pos])));
        for (std::size_t k = 1; k <= m; ++k) {
            if (!indexValid(shell[pos + k], pointCount)) {
                Context::reportError(kInvalidInput);
                return false;
            }
        }
        pos += m + 1;
    }
    return true;
}

// a and c run from corner q0 to q1 and to q3. The quad splits only if they are not both below q0,
// lie on opposite sides of x = 0 beyond tolerance, and the line through them meets x = 0 at y0
// within [-e, c.y+e]. Example: q0=(0,0), q1=(1,1), q3=(-1,2) give lo=(1,1), hi=(-1,2) and y0 = 1 -
// 1·1/(-2) = 1.5, inside [0,2], so it splits.
bool quadSplits(ArrayView<Point2d> pts, const int* q)
{
    const double e = Context::gTol.equalPoint();
    const Vector2d a = pts[static_cast<std::size_t>(q[1])] - pts[static_cast<std::size_t>(q[0])];
    const Vector2d c = pts[static_cast<std::size_t>(q[3])] - pts[static_cast<std::size_t>(q[0])];
    const Vector2d& lo = a.y < c.y ? a : c;
    const Vector2d& hi = a.y < c.y ? c : a;
    if (std::max(a.y, c.y) < -e)
        return false;
    if (!((lo.x < -e && hi.x > e) || (lo.x > e && hi.x < -e)))
        return false;
    if (!(std::fabs(hi.x - lo.x) > std::numeric_limits<double>::min()))
        return false;
    const double y0 = lo.y - (hi.y - lo.y) * lo.x / (hi.x - lo.x);
    return -e <= y0 && y0 <= c.y + e;
}

} // namespace

void TtfFillTriangulator::appendTriangle(ArrayView<Point2d> points, int a, int b, int c,
                                         LineWeightDiscretizer::Mesh& mesh)
{
    // Out-of-range corners drop the whole triangle silently; the lone-triangle path below passes
    // unvalidated indices and relies on this. Each triangle appends three new vertices and the
    // indices n, n+1, n+2.
    if (!indexValid(a, points.count) || !indexValid(b, points.count) || !indexValid(c, points.count))
        return;
    auto& s = *mesh.d;
    const auto n = static_cast<std::uint32_t>(s.vertices.size());
    for (int i : {a, b, c}) {
        const Point2d& p = points[static_cast<std::size_t>(i)];
        s.vertices.emplace_back(p.x, p.y, 0.0);
    }
    s.indices.insert(s.indices.end(), {n, n + 1, n + 2});
}

bool TtfFillTriangulator::triangulateShell(ArrayView<Point2d> points, Shell shell, LineWeightDiscretizer::Mesh& mesh)
{
    // A shell needs at least a count and three indices.
    if (!shell.data || shell.count < 4 || points.count < 3)
        return false;
    if (!shellWellFormed(shell))
        return false;
    const bool indicesOk = shellIndicesValid(shell, points.count);
    if (shell.count == 4 && shell[0] == 3) {
        appendTriangle(points, shell[1], shell[2], shell[3], mesh);
        return true;
    }
    if (shell.count == 5 && shell[0] == 4) {
        if (!indicesOk)
            return true; // nothing can be drawn from it, as with a lone triangle
        // Splits along the q1–q3 diagonal. A quad that does not split falls through to the
        // partitioner.
        if (quadSplits(points, shell.data + 1)) {
            appendTriangle(points, shell[1], shell[2], shell[3], mesh);
            appendTriangle(points, shell[1], shell[3], shell[4], mesh);
            return true;
        }
    }
    // The partitioner reads points by index: it only runs on validated shells.
    if (!indicesOk)
        return false;

    using namespace CompatGeTess2;
    // Exhausting the holder, while holes are added or around partition, fails the whole shell.
    OptimizedHolder holder(3 * points.count, 2 * points.count);
    Contour* outer = createContour(points.data, true, &holder);
    if (!outer)
        return false;
    std::size_t pos = 0;
    Contour* previous = outer;
    for (int k = 1; k <= shell[0]; ++k)
        outer->appendVertex(shell[static_cast<std::size_t>(k)], 0);
    pos = static_cast<std::size_t>(shell[0]) + 1;
    while (pos < shell.count && !holder.exhausted()) {
        const std::size_t m = static_cast<std::size_t>(-static_cast<long long>(shell[pos]));
        Contour* hole = createContour(points.data, true, &holder);
        // If contour creation fails, no more holes are added, but the holes already linked are
        // still partitioned.
        if (!hole)
            break;
        previous->next = hole;
        previous = hole;
        for (std::size_t k = 1; k <= m; ++k)
            hole->appendVertex(shell[pos + k], 0);
        pos += m + 1;
    }
    if (holder.exhausted() || !partition(outer) || holder.exhausted())
        return false;
    for (const Contour* c = outer; c; c = c->next) {
        const Vertex* h = c->head;
        const std::size_t n = c->size();
        if (!h || n == Contour::kBrokenRing)
            continue;
        // One- and two-vertex contours still yield a degenerate triangle by repeating indices.
        // Larger contours are fanned from the head into n-2 triangles, so 5 vertices give
        // (h,v1,v2), (h,v2,v3), (h,v3,v4).
        if (n == 1) {
            appendTriangle(points, h->index, h->index, h->index, mesh);
        } else if (n == 2) {
            appendTriangle(points, h->index, h->next->index, h->next->index, mesh);
        } else {
            const Vertex* v = h->next;
            for (std::size_t k = 2; k < n; ++k, v = v->next)
                appendTriangle(points, h->index, v->index, v->next->index, mesh);
        }
    }
    // This counts the whole mesh, so indices it held before the call count too. Only the cache
    // entry point passes a fresh mesh.
    return mesh.indexCount() > 0;
}

bool TtfFillTriangulator::triangulateFillTriangleCache2d(ArrayView<Point2d> points, ArrayView<int> faces,
                                                         LineWeightDiscretizer::Mesh& mesh)
{
    // Work on copies: the caller's arrays may change while we run.
    const std::vector<Point2d> pts(points.begin(), points.end());
    const std::vector<int> list(faces.begin(), faces.end());
    mesh.clear();
    if (pts.size() < 3 || list.empty())
        return false;
    const ArrayView<Point2d> pv(pts);
    std::size_t pos = 0;
    while (pos < list.size()) {
        // A shell: its positive count and loop, then every following hole group.
        const long long c = list[pos];
        // A shell ends at the first non-negative entry, so a zero starts the next shell and fails
        // there as a non-positive count. Example: [3,0,1,2,-3,3,4,5,4,6,7,8,9] yields the shells
        // [0,8) and [8,13).
        if (c <= 0 || c > static_cast<long long>(list.size() - pos - 1)) {
            Context::reportError(kInvalidInput);
            return false;
        }
        std::size_t end = pos + static_cast<std::size_t>(c) + 1;
        while (end < list.size() && list[end] < 0) {
            const std::size_t m = static_cast<std::size_t>(-static_cast<long long>(list[end]));
            if (m > list.size() - end - 1) {
                Context::reportError(kInvalidInput);
                return false;
            }
            end += m + 1;
        }
        LineWeightDiscretizer::Mesh part;
        // Each shell goes into its own fresh mesh. A failing shell returns false and leaves the
        // earlier shells' triangles in `mesh`.
        if (!triangulateShell(pv, Shell(list.data() + pos, end - pos), part))
            return false;
        auto& out = *mesh.d;
        const auto offset = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), part.d->vertices.begin(), part.d->vertices.end());
        for (std::uint32_t i : part.d->indices)
            out.indices.push_back(i + offset);
        pos = end;
    }
    return mesh.vertexCount() > 0 && mesh.indexCount() > 0;
}

bool TtfFillTriangulator::triangulateFillTriangleCache2d(const TtfShell2dView& view, LineWeightDiscretizer::Mesh& mesh)
{
    return triangulateFillTriangleCache2d(view.points, view.faces, mesh);
}

bool TtfFillTriangulator::triangulateShellFaceOut2d(ArrayView<Point2d> points, ArrayView<int> faces,
                                                    LineWeightDiscretizer::Mesh& mesh)
{
    // Lists of 2^31 entries or more are refused. The whole list becomes one shell, and `mesh` is
    // not cleared first.
    if (faces.count >= (std::size_t(1) << 31))
        return false;
    const std::vector<Point2d> pts(points.begin(), points.end());
    const std::vector<int> list(faces.begin(), faces.end());
    return triangulateShell(ArrayView<Point2d>(pts), ArrayView<int>(list), mesh);
}

bool TtfFillTriangulator::triangulateShellFaceOut2d(const TtfShell2dView& view, LineWeightDiscretizer::Mesh& mesh)
{
    return triangulateShellFaceOut2d(view.points, view.faces, mesh);
}

} // namespace mervik::geometry

/*
 * Turns a glyph outline into a flat triangle mesh. Each outline contour is sampled into a polygon
 * and repaired: close repeats are dropped, self-crossings are split and degenerate rings are
 * emptied. The survivors are ordered by area and nested into outer loops with their holes, and
 * each loop group is triangulated on its own. FillFaceList carries the loops from
 * prepareFillContours to triangulateGroups, and buildFillTextMesh lifts the 2D triangles to height
 * z relative to origin.
 */
#include "SceneResource/TextFillMesh.h"

#include "SceneResource/RasterFrame.h"
#include "SceneResource/TextOutlineDecode.h"

#include <ShapeKernel/Extents.h>
#include <ShapeKernel/PipelineTiming.h>
#include <ShapeKernel/TtfFillTriangulator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace mervik::SceneBridge {

namespace {

using geometry::Point2d;
using Ring = std::vector<Point2d>;

bool near(const Point2d& a, const Point2d& b, double tol)
{
    // The test is per axis, so the tolerance region is a square of side 2·tol, not a circle.
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

// Keeps a point only when it differs from the last kept one by more than tol in x or y.
void dropRepeats(Ring& ring, double tol)
{
    // Each point is measured against the last kept one, not its input neighbour. With tol 0.1, the
    // x run 0, 0.05, 0.1, 0.15 keeps 0 and 0.15.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (kept == 0 || !near(ring[i], ring[kept - 1], tol))
            ring[kept++] = ring[i];
    ring.resize(kept);
}

double shoelace(const Ring& ring)
{
    // The ring is treated as closed, wrapping from its last point to its first. A repeated closing
    // point adds a zero term, so open and closed rings give the same area.
    if (ring.size() < 3)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point2d& a = ring[i];
        const Point2d& b = ring[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

// Inserts every proper crossing point of two non-adjacent segments of the closed ring into both
// segments, so that the ring passes twice through it; gives up (ring restored) beyond 4x its points.
void splitSelfCrossings(Ring& ring, double tol)
{
    // The copy lets a ring that grows too much be restored exactly. The budget is four times the
    // incoming point count.
    const Ring saved = ring;
    const std::size_t budget = 4 * saved.size();
    const double tol2 = tol * tol;
    bool inserted = true;
    while (inserted) {
        inserted = false;
        const std::size_t m = ring.size();
        // Segment i runs from ring[i] to ring[i+1], and j starts two segments later, so segments
        // sharing a point are never paired. The ring arrives closed, so its last segment back to
        // the start is tested too.
        for (std::size_t i = 0; i + 3 <= m && !inserted; ++i) {
            const Point2d a0 = ring[i], a1 = ring[i + 1];
            const double d1x = a1.x - a0.x, d1y = a1.y - a0.y;
            if (std::abs(d1x) <= tol && std::abs(d1y) <= tol)
                continue;
            for (std::size_t j = i + 2; j + 2 <= m; ++j) {
                const Point2d b0 = ring[j], b1 = ring[j + 1];
                const double d2x = b1.x - b0.x, d2y = b1.y - b0.y;
                if (std::abs(d2x) <= tol && std::abs(d2y) <= tol)
                    continue;
                const double cross = d1x * d2y - d1y * d2x;
                // Near-parallel pairs are skipped. Comparing the cross product with tol² keeps
                // both sides in squared length units.
                if (std::abs(cross) <= tol2)
                    continue;
                const double wx = b0.x - a0.x, wy = b0.y - a0.y;
                const double t = (wx * d2y - wy * d2x) / cross;
                const double u = (wx * d1y - wy * d1x) / cross;
                // t and u are positions along each segment. Only crossings strictly inside both,
                // at least tol from either end, count. Example: ring (0,0),(2,2),(2,0),(0,2),(0,0)
                // with i=0 and j=2 gives cross 8 and t = u = 0.5, so x = (1,1).
                if (!(t > tol && t < 1.0 - tol && u > tol && u < 1.0 - tol))
                    continue;
                const Point2d x(a0.x + t * d1x, a0.y + t * d1y);
                if (near(x, a0, tol) || near(x, a1, tol) || near(x, b0, tol) || near(x, b1, tol))
                    continue;
                // Inserting at j+1 before i+1 keeps index i+1 valid because j > i. In the example
                // the ring becomes (0,0),(1,1),(2,2),(2,0),(1,1),(0,2),(0,0).
                ring.insert(ring.begin() + std::ptrdiff_t(j + 1), x);
                ring.insert(ring.begin() + std::ptrdiff_t(i + 1), x);
                if (ring.size() > budget) {
                    ring = saved;
                    return;
                }
                // Indices have moved, so the scan restarts from the beginning. It ends after a
                // full pass that inserts nothing; later passes skip the new point through the
                // endpoint checks.
                inserted = true;
                break;
            }
        }
    }
}

void repairContour(FillContour& contour, double tol)
{
    Ring w = std::move(contour.points);
    dropRepeats(w, tol);
    // A last point that repeats the first is dropped, so the size check counts distinct corners.
    if (w.size() >= 2 && near(w.back(), w.front(), tol))
        w.pop_back();
    if (w.size() < 3) {
        w.clear();
    } else {
        // The ring is closed so that the crossing split also tests the closing edge. The closing
        // point is removed again below, leaving the contour open.
        if (!near(w.back(), w.front(), tol))
            w.push_back(w.front());
        if (w.size() >= 4)
            splitSelfCrossings(w, tol);
        dropRepeats(w, tol);
        if (w.size() >= 2 && near(w.back(), w.front(), tol))
            w.pop_back();
    }
    contour.points = std::move(w);
    // The area comes from the repaired open ring. An emptied ring gives zero and is removed later
    // by prepareFillContours.
    contour.signedArea = shoelace(contour.points);
    contour.area = std::abs(contour.signedArea);
}

bool insideAll(const Ring& container, const Ring& ring, std::initializer_list<std::size_t> indices, double tol)
{
    for (std::size_t k : indices)
        if (!pointInContour(container, ring[k], tol))
            return false;
    return true;
}

// The containment test of a small contour (every point and every edge midpoint) or of a larger one
// (three spread points).
bool containedIn(const Ring& container, const Ring& ring, double tol)
{
    const std::size_t n = ring.size();
    // Small rings are tested at every point and at the midpoints of consecutive edges, not at the
    // closing edge. Larger rings are tested at three points only.
    if (n <= 5) {
        for (std::size_t k = 0; k < n; ++k)
            if (!pointInContour(container, ring[k], tol))
                return false;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const Point2d mid((ring[k].x + ring[k + 1].x) * 0.5, (ring[k].y + ring[k + 1].y) * 0.5);
            if (!pointInContour(container, mid, tol))
                return false;
        }
        return true;
    }
    // For n = 12 the tested indices are 0, 6 and 4.
    return insideAll(container, ring, {0, n / 2, (2 * n / 3) / 2}, tol);
}

void appendLoop(FillFaceList& list, const Ring& ring, bool hole)
{
    const auto n = std::int32_t(ring.size());
    const auto first = std::int32_t(list.points.size());
    list.points.insert(list.points.end(), ring.begin(), ring.end());
    // The count word is followed by the global indices of this loop's points. Those points are
    // appended after every point already in the list.
    list.faces.push_back(hole ? -n : n);
    for (std::int32_t k = 0; k < n; ++k)
        list.faces.push_back(first + k);
}


// Triangulates each outer loop with its holes on its own and appends the results in order: what one
// triangulator call over the whole list gives (it too meshes shell by shell), without sizing its working
// memory by every point of a long text for each shell.
bool triangulateGroups(const FillFaceList& list, std::vector<geometry::Point3d>& vertices,
                       std::vector<std::uint32_t>& indices)
{
    std::vector<int> faces;
    geometry::LineWeightDiscretizer::Mesh mesh;
    std::size_t k = 0;
    while (k < list.faces.size()) {
        // One group: its outer loop (positive count) and the holes after it. appendLoop stored the
        // group's points contiguously, starting at its outer loop's first index.
        const std::size_t groupStart = k;
        // A group is the outer count word with its indices, plus every directly following negative
        // (hole) entry. Example: faces [4,0,1,2,3,-3,4,5,6,3,7,8,9] gives a first group ending at
        // 9 and a second covering 9 to 13.
        std::size_t end = k + std::size_t(list.faces[k]) + 1;
        while (end < list.faces.size() && list.faces[end] < 0)
            end += std::size_t(-list.faces[end]) + 1;
        // The walk stops at any group that does not open with a positive count or that runs past
        // the list, and the whole triangulation fails.
        if (list.faces[groupStart] <= 0 || end > list.faces.size())
            return false;
        // first is the global index of the group's first outer point. Indices are rebased against
        // it, so the second group in the example becomes [3,0,1,2] over a view of three points.
        const auto first = std::size_t(list.faces[groupStart + 1]);
        std::size_t last = first;
        faces.clear();
        for (std::size_t f = groupStart; f < end;) {
            const std::int32_t count = list.faces[f];
            faces.push_back(count);
            const std::size_t n = std::size_t(std::abs(count));
            for (std::size_t i = 1; i <= n; ++i) {
                const auto index = std::size_t(list.faces[f + i]);
                faces.push_back(int(index - first));
                last = std::max(last, index);
            }
            f += n + 1;
        }
        // The view spans from first to the highest index seen, which is the group's contiguous
        // slice of points.
        const geometry::ArrayView<Point2d> points(list.points.data() + first, last - first + 1);
        mesh = geometry::LineWeightDiscretizer::Mesh();
        if (!geometry::TtfFillTriangulator::triangulateShellFaceOut2d(points, geometry::ArrayView<int>(faces), mesh))
            return false;
        const auto groupVertices = mesh.verticesView();
        const auto groupIndices = mesh.indicesView();
        const auto base = std::uint32_t(vertices.size());
        vertices.insert(vertices.end(), groupVertices.begin(), groupVertices.end());
        // Each group's indices are shifted by the vertices already emitted, so the groups share
        // one index space.
        for (std::uint32_t index : groupIndices)
            indices.push_back(index + base);
        k = end;
    }
    return true;
}

} // namespace

bool pointInContour(const std::vector<Point2d>& polygon, const Point2d& p, double tol)
{
    bool inside = false;
    const std::size_t n = polygon.size();
    // An empty polygon contains nothing. Otherwise a ray is cast toward +x, starting from the
    // closing edge from the last point to the first.
    if (n == 0)
        return false;
    Point2d a = polygon[n - 1];
    for (const Point2d& b : polygon) {
        // The half-open y test counts a vertex lying on the ray's height once. Skipping edges
        // flatter than tol in y also avoids dividing by a near-zero height.
        if ((a.y > p.y) != (b.y > p.y) && std::abs(b.y - a.y) > tol) {
            if (a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y) > p.x)
                inside = !inside;
        }
        a = b;
    }
    return inside;
}

FillFaceList prepareFillContours(std::vector<FillContour>& contours, double tol)
{
    FillFaceList list;
    for (FillContour& c : contours)
        repairContour(c, tol);
    // Rings emptied by the repair, or with area of 1e-12 or less, are dropped before any nesting.
    contours.erase(std::remove_if(contours.begin(), contours.end(),
                                  [](const FillContour& c) { return c.points.size() < 3 || c.area <= 1e-12; }),
                   contours.end());
    if (contours.empty())
        return list;
    // A single survivor becomes an outer loop whatever its orientation.
    if (contours.size() == 1) {
        appendLoop(list, contours.front().points, false);
        return list;
    }

    std::vector<std::size_t> order(contours.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting by descending area places any enclosing contour before what it encloses. The stable
    // sort keeps outline order among equal areas.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return contours[a].area > contours[b].area; });
    std::vector<FillContour> sorted;
    sorted.reserve(contours.size());
    for (std::size_t k : order) {
        sorted.push_back(std::move(contours[k]));
        sorted.back().isHole = sorted.back().signedArea < 0.0;
        sorted.back().parent = -1;
    }
    contours.clear();
    // From here on isHole marks the contours oriented against the largest one.
    if (sorted.front().isHole)
        for (FillContour& c : sorted)
            c.isHole = !c.isHole;

    const std::size_t count = sorted.size();
    // With nine or more contours, only those already oriented against the largest are nested, each
    // with a two-point test, and orientation decides what is a hole. With fewer, the fuller test
    // is used and nesting overrides orientation.
    const bool many = count >= 9;
    // The walk runs from the smallest contour up. Index 0 is skipped because nothing is larger
    // than it.
    for (std::size_t i = count - 1; i >= 1; --i) {
        FillContour& inner = sorted[i];
        if (many && !inner.isHole)
            continue;
        // Larger contours are searched from the nearest in area downward, so the first that
        // contains the inner one is the smallest enclosing one.
        for (std::size_t j = i; j-- > 0;) {
            FillContour& outer = sorted[j];
            if (outer.points.size() < 3)
                continue;
            const bool inside = many ? insideAll(outer.points, inner.points, {0, inner.points.size() / 2}, tol)
                                     : containedIn(outer.points, inner.points, tol);
            if (!inside)
                continue;
            inner.parent = std::int32_t(j);
            if (!many) {
                inner.isHole = true;
                outer.isHole = false;
            }
            break;
        }
    }
    // A contour with no parent, or whose parent is a hole, is an outer loop. Parents have smaller
    // indices and are settled first. Example A⊃B⊃C: B stays a hole of A, and C becomes its own
    // outer loop.
    for (FillContour& c : sorted)
        if (c.parent < 0 || sorted[std::size_t(c.parent)].isHole)
            c.isHole = false;

    for (std::size_t i = 0; i < count; ++i) {
        if (sorted[i].isHole || sorted[i].points.size() < 3)
            continue;
        appendLoop(list, sorted[i].points, false);
        // Holes are smaller than their parent, so only later indices are searched, and each hole
        // is emitted right after its outer loop.
        for (std::size_t h = i + 1; h < count; ++h)
            if (sorted[h].isHole && sorted[h].parent == std::int32_t(i) && sorted[h].points.size() >= 3)
                appendLoop(list, sorted[h].points, true);
    }
    return list;
}

bool buildFillTextMesh(const TextOutlineCommands& outline, double z, const geometry::Vector3d& normal, double tolerance,
                       const geometry::Point3d& origin, MeshConfig& out)
{
    std::vector<FillContour> contours;
    contours.reserve(16);
    std::vector<Point2d> samples;
    std::vector<double> parameters;
    for (const geometry::CompositeCurve2d& curve : buildFillContourCurves(outline)) {
        // A contour within the tolerance in x and y collapses in the repair anyway; sampling one made of
        // coincident points fails at every buffer size, so it is not tried.
        const geometry::Extents3d box = curve.getExtents();
        // A contour whose bounds fit within tolerance in both x and y is skipped.
        if (box.isValidExtents() && box.maxPoint().x - box.minPoint().x <= tolerance
            && box.maxPoint().y - box.minPoint().y <= tolerance)
            continue;
        // Sampling allows twice the repair tolerance of deviation. A curve that samples to fewer
        // than three points gives no contour.
        if (sampleCurve2dSegments(curve, 2.0 * tolerance, samples, parameters) && samples.size() >= 3) {
            contours.emplace_back();
            contours.back().points = samples;
        }
    }
    if (contours.empty())
        return false;
    const FillFaceList list = prepareFillContours(contours, tolerance);
    // From here on every failure leaves out as an empty config. Only the earlier empty-contours
    // return leaves it as it was.
    out = MeshConfig();
    if (list.points.size() < 3 || list.faces.empty())
        return false;

    geometry::PipelineTiming::incrementCounter("SceneBridge.buildFillTextMesh.TtfFillTriangleCache");
    std::vector<geometry::Point3d> vertices;
    std::vector<std::uint32_t> indices;
    bool triangulated = false;
    {
        geometry::ScopedPipelineTiming timing("SceneBridge.buildFillTextMesh.TtfFillTriangleCache.timed", 2000);
        triangulated = triangulateGroups(list, vertices, indices);
    }
    if (!triangulated || vertices.empty() || indices.empty())
        return false;

    const std::size_t v = vertices.size();
    std::unique_ptr<float[]> positions(new float[3 * v]);
    std::unique_ptr<float[]> normals(new float[3 * v]);
    std::unique_ptr<float[]> uvs(new float[2 * v]);
    const auto nx = float(normal.x), ny = float(normal.y), nz = float(normal.z);
    // Every vertex gets the same height, z taken relative to origin.z, and the same normal.
    const auto height = float(z - origin.z);
    for (std::size_t k = 0; k < v; ++k) {
        const geometry::Point3d& p = vertices[k];
        positions[3 * k] = float(p.x - origin.x);
        positions[3 * k + 1] = float(p.y - origin.y);
        positions[3 * k + 2] = height;
        normals[3 * k] = nx;
        normals[3 * k + 1] = ny;
        normals[3 * k + 2] = nz;
        // UVs keep the raw outline coordinates, not the origin-relative positions.
        uvs[2 * k] = float(p.x);
        uvs[2 * k + 1] = float(p.y);
    }
    out = makeMeshConfig(PrimitiveTopology::TriangleList, v,
                         MeshArrays{std::move(positions), std::move(normals), std::move(uvs)}, indices.data(),
                         indices.size());
    return true;
}

} // namespace mervik::SceneBridge

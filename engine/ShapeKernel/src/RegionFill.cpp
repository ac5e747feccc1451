// Region fill: every filled loop of a prepared-loop tree is cut free of its direct holes by
// bridging each hole into its boundary, cleaned of collinear vertices and ear-clipped.
//
// The ear and bridge searches visit candidates in the same order as a plain scan and take the
// same first answer; a uniform grid (ears) and a box tree (bridges) only skip the candidates that
// cannot pass, so long outlines stay near O(n log n) per hole and per ear.
//
// Three guards keep many holes from producing a boundary that touches or crosses itself (the fill
// then failed): bridges stay clear of holes not yet bridged, a bridge ending where earlier ones
// end takes the copy of that vertex whose corner opens towards it, and a vertex lying on an ear's
// new diagonal blocks the ear. Inputs without such contacts give the plain algorithm's triangles.

#include "BoxTree.h"
#include "HatchFill.h"
#include "LineWeightMesh.h"

#include "ShapeKernel/HatchPatternOps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace mervik::geometry::hatch {

namespace {

constexpr double kEps = 1e-9;

double cross(const Vector2d& u, const Vector2d& v)
{
    return u.x * v.y - u.y * v.x;
}

double distanceSq(const Point2d& a, const Point2d& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

AlignedBox segmentBox(const Point2d& a, const Point2d& b, double w)
{
    return {std::min(a.x, b.x) - w, std::min(a.y, b.y) - w, std::max(a.x, b.x) + w, std::max(a.y, b.y) + w};
}

// Bounding box of the points visit(f) hands to f.
template <class Visit>
AlignedBox boundsOfVisited(Visit&& visit)
{
    const double inf = std::numeric_limits<double>::infinity();
    AlignedBox b{inf, inf, -inf, -inf};
    visit([&](const Point2d& p) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    });
    return b;
}

AlignedBox boundsOf(const Loop& pts)
{
    return boundsOfVisited([&](auto&& f) {
        for (const Point2d& p : pts)
            f(p);
    });
}

// Points of the ear-clipping list bucketed on a grid; a point cut from the list leaves its
// bucket, so late queries over large triangles visit only the points still there.
class PointGrid
{
public:
    explicit PointGrid(const Loop& pts)
    {
        const AlignedBox box = boundsOf(pts);
        const double minX = box.minX, minY = box.minY, maxX = box.maxX, maxY = box.maxY;
        const double side = std::ceil(std::sqrt(static_cast<double>(pts.size())));
        m_cols = static_cast<std::size_t>(std::max(1.0, side));
        m_rows = m_cols;
        m_minX = minX;
        m_minY = minY;
        const double w = maxX - minX;
        const double h = maxY - minY;
        m_invW = w > 0.0 ? static_cast<double>(m_cols) / w : 0.0;
        m_invH = h > 0.0 ? static_cast<double>(m_rows) / h : 0.0;
        m_start.assign(m_cols * m_rows + 1, 0);
        m_cell.resize(pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            m_cell[i] = static_cast<std::uint32_t>(row(pts[i].y) * m_cols + col(pts[i].x));
            ++m_start[m_cell[i] + 1];
        }
        std::partial_sum(m_start.begin(), m_start.end(), m_start.begin());
        m_items.resize(pts.size());
        m_pos.resize(pts.size());
        m_end.assign(m_start.begin(), m_start.end() - 1);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            m_pos[i] = m_end[m_cell[i]]++;
            m_items[m_pos[i]] = static_cast<std::uint32_t>(i);
        }
    }

    void remove(std::uint32_t i)
    {
        const std::uint32_t k = m_cell[i];
        const std::uint32_t last = m_items[--m_end[k]];
        m_items[m_pos[i]] = last;
        m_pos[last] = m_pos[i];
        m_items[m_end[k]] = i;
        m_pos[i] = m_end[k];
    }

    // Calls f(index) for the points in the cells that the box touches; f returns true to stop.
    template <class F>
    bool anyIn(double x0, double y0, double x1, double y1, F&& f) const
    {
        const std::size_t c0 = col(x0), c1 = col(x1), r0 = row(y0), r1 = row(y1);
        for (std::size_t r = r0; r <= r1; ++r) {
            if (anyInRow(r, c0, c1, f))
                return true;
        }
        return false;
    }

    // The same over the cells that the triangle (slightly widened) overlaps, row by row: a long,
    // thin triangle visits the cells along it, not its whole bounding box.
    template <class F>
    bool anyInTriangle(const Point2d& a, const Point2d& b, const Point2d& c, F&& f) const
    {
        const double minY = std::min({a.y, b.y, c.y});
        const double maxY = std::max({a.y, b.y, c.y});
        if (m_invH == 0.0 || m_invW == 0.0 || !(maxY - minY < 1e300))
            return anyIn(std::min({a.x, b.x, c.x}), minY, std::max({a.x, b.x, c.x}), maxY, f);
        const double cellH = 1.0 / m_invH;
        const double margin = 1e-6 * std::max(cellH, 1.0 / m_invW) + kEps;
        const Point2d* corners[3] = {&a, &b, &c};
        const std::size_t r0 = row(minY - margin), r1 = row(maxY + margin);
        for (std::size_t r = r0; r <= r1; ++r) {
            const double y0 = std::max(minY, m_minY + static_cast<double>(r) * cellH) - margin;
            const double y1 = std::min(maxY, m_minY + static_cast<double>(r + 1) * cellH) + margin;
            double x0 = std::numeric_limits<double>::infinity();
            double x1 = -x0;
            for (int e = 0; e < 3; ++e) {
                const Point2d& p = *corners[e];
                const Point2d& q = *corners[(e + 1) % 3];
                const double lo = std::max(std::min(p.y, q.y), y0);
                const double hi = std::min(std::max(p.y, q.y), y1);
                if (lo > hi)
                    continue;
                const double dy = q.y - p.y;
                for (double y : {lo, hi}) {
                    const double x = dy == 0.0 ? p.x : p.x + (y - p.y) / dy * (q.x - p.x);
                    const double xa = dy == 0.0 ? std::min(p.x, q.x) : x;
                    const double xb = dy == 0.0 ? std::max(p.x, q.x) : x;
                    x0 = std::min(x0, xa);
                    x1 = std::max(x1, xb);
                }
            }
            if (x0 > x1)
                continue;
            if (anyInRow(r, col(x0 - margin), col(x1 + margin), f))
                return true;
        }
        return false;
    }

private:
    template <class F>
    bool anyInRow(std::size_t r, std::size_t c0, std::size_t c1, F& f) const
    {
        for (std::size_t k = r * m_cols + c0; k <= r * m_cols + c1; ++k) {
            for (std::size_t i = m_start[k]; i < m_end[k]; ++i) {
                if (f(m_items[i]))
                    return true;
            }
        }
        return false;
    }

    std::size_t col(double x) const { return clampCell((x - m_minX) * m_invW, m_cols); }
    std::size_t row(double y) const { return clampCell((y - m_minY) * m_invH, m_rows); }
    static std::size_t clampCell(double v, std::size_t n)
    {
        if (!(v > 0.0))
            return 0;
        return v >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(v);
    }

    std::size_t m_cols = 1, m_rows = 1;
    double m_minX = 0.0, m_minY = 0.0, m_invW = 0.0, m_invH = 0.0;
    std::vector<std::uint32_t> m_start; // first slot of each cell
    std::vector<std::uint32_t> m_end;   // end of each cell's live points
    std::vector<std::uint32_t> m_items;
    std::vector<std::uint32_t> m_pos;   // slot of each point
    std::vector<std::uint32_t> m_cell;  // cell of each point
};

// True when the direction from boundary vertex k to p points into the polygon (counter-clockwise)
// at k.
bool opensTowards(const Loop& b, std::size_t k, const Point2d& p)
{
    const std::size_t n = b.size();
    const Point2d& prev = b[(k + n - 1) % n];
    const Point2d& cur = b[k];
    const Point2d& next = b[(k + 1) % n];
    const bool leftOfIn = cross(cur - prev, p - cur) > 0.0;
    const bool leftOfOut = cross(next - cur, p - cur) > 0.0;
    return cross(cur - prev, next - cur) > 0.0 ? leftOfIn && leftOfOut : leftOfIn || leftOfOut;
}

// Bridges hole into boundary from its best vertex; false when no vertex of it sees the boundary.
// A bridge is first kept clear of the holes still waiting as well (a bridge through one of them
// would make the spliced boundary cross itself); only when that finds nothing do the boundary and
// this hole alone decide.
bool bridgeHole(Loop& boundary, Loop hole, const std::vector<const Loop*>& waiting)
{
    const std::size_t n = boundary.size();
    const std::size_t h = hole.size();
    if (n < 3 || h < 3)
        return false;
    if (signedPolygonArea(hole) > 0.0)
        std::reverse(hole.begin(), hole.end());

    std::size_t r = 0;
    for (std::size_t j = 1; j < h; ++j) {
        if (hole[j].x > hole[r].x || (std::fabs(hole[j].x - hole[r].x) <= kEps && hole[j].y < hole[r].y))
            r = j;
    }
    std::vector<std::size_t> candidates(h);
    std::iota(candidates.begin(), candidates.end(), std::size_t(0));
    std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return hole[a].x != hole[b].x ? hole[a].x > hole[b].x : hole[a].y < hole[b].y;
    });
    const auto at = std::find(candidates.begin(), candidates.end(), r);
    std::rotate(candidates.begin(), at, candidates.end());

    // Edge e < n runs boundary[e] -> boundary[e + 1]; edge n + e runs hole[e] -> hole[e + 1];
    // later ones are the edges of the waiting holes.
    std::vector<std::pair<Point2d, Point2d>> others;
    for (const Loop* w : waiting) {
        for (std::size_t i = 0; i < w->size(); ++i)
            others.emplace_back((*w)[i], (*w)[(i + 1) % w->size()]);
    }
    // Most bridges go to one of the nearest vertices, so the first few candidates are checked
    // against every edge; the box tree pays off only when many are blocked.
    const std::size_t edgeCount = n + h + others.size();
    std::optional<BoxTree> tree;
    auto buildTree = [&] {
        std::vector<AlignedBox> boxes;
        boxes.reserve(edgeCount);
        for (std::size_t e = 0; e < n; ++e)
            boxes.push_back(segmentBox(boundary[e], boundary[(e + 1) % n], kEps));
        for (std::size_t e = 0; e < h; ++e)
            boxes.push_back(segmentBox(hole[e], hole[(e + 1) % h], kEps));
        for (const auto& [a, b] : others)
            boxes.push_back(segmentBox(a, b, kEps));
        tree.emplace(std::move(boxes));
    };
    std::size_t plainChecks = 0;
    auto forEachEdgeNear = [&](const Point2d& a, const Point2d& b, auto&& f) {
        if (!tree && ++plainChecks > 8)
            buildTree();
        if (tree) {
            tree->forEachOverlapping(segmentBox(a, b, 0.0), f);
            return;
        }
        for (std::size_t e = 0; e < edgeCount; ++e)
            f(static_cast<std::uint32_t>(e));
    };
    auto edgeEnds = [&](std::size_t e, Point2d& a, Point2d& b) {
        if (e < n) {
            a = boundary[e];
            b = boundary[(e + 1) % n];
        } else if (e < n + h) {
            a = hole[e - n];
            b = hole[(e - n + 1) % h];
        } else {
            a = others[e - n - h].first;
            b = others[e - n - h].second;
        }
    };

    std::vector<std::pair<double, std::size_t>> byDistance(n);
    for (const bool clearOfWaiting : {true, false}) {
        if (!clearOfWaiting && others.empty())
            break;
        const std::size_t edgeLimit = clearOfWaiting ? n + h + others.size() : n + h;
        for (std::size_t c : candidates) {
            const Point2d& cp = hole[c];
            for (std::size_t k = 0; k < n; ++k)
                byDistance[k] = {distanceSq(cp, boundary[k]), k};
            // Nearest first, lowest index on ties: the first unblocked vertex is the plain scan's
            // choice. The order is settled for a short head first and for the rest on demand.
            const std::size_t head = std::min<std::size_t>(n, 16);
            std::partial_sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(head),
                              byDistance.end());
            std::size_t sorted = head;
            const std::size_t skipH1 = n + c;
            const std::size_t skipH2 = n + (c + h - 1) % h;
            // The first unblocked vertex wins; among copies of it at the same place (earlier
            // bridges end there), the one whose corner opens towards the hole, so the new bridge
            // does not overlap an old one.
            std::size_t chosen = n;
            for (std::size_t at = 0; at < n; ++at) {
                if (at == sorted) {
                    std::sort(byDistance.begin() + static_cast<std::ptrdiff_t>(at), byDistance.end());
                    sorted = n;
                }
                const auto [dist, k] = byDistance[at];
                if (!(dist < std::numeric_limits<double>::max()))
                    break;
                if (chosen != n && dist != byDistance[chosen].first)
                    break;
                const Point2d& kp = boundary[k];
                const std::size_t skipA = k;
                const std::size_t skipB = (k + n - 1) % n;
                bool blocked = false;
                forEachEdgeNear(cp, kp, [&](std::uint32_t e) {
                    if (blocked || e >= edgeLimit || e == skipA || e == skipB || e == skipH1 || e == skipH2)
                        return;
                    Point2d a, b;
                    edgeEnds(e, a, b);
                    if (segmentsIntersect2d(cp, kp, a, b) && distanceSq(a, cp) > kEps * kEps &&
                        distanceSq(a, kp) > kEps * kEps && distanceSq(b, cp) > kEps * kEps &&
                        distanceSq(b, kp) > kEps * kEps)
                        blocked = true;
                });
                if (blocked)
                    continue;
                if (chosen == n)
                    chosen = at;
                if (opensTowards(boundary, k, cp)) {
                    chosen = at;
                    break;
                }
            }
            if (chosen != n) {
                const std::size_t k = byDistance[chosen].second;
                // boundary[0..k], the hole from c round to c, boundary[k..]: spliced in place.
                Loop inserted;
                inserted.reserve(h + 2);
                for (std::size_t i = 0; i <= h; ++i)
                    inserted.push_back(hole[(c + i) % h]);
                inserted.push_back(boundary[k]);
                boundary.insert(boundary.begin() + static_cast<std::ptrdiff_t>(k + 1), inserted.begin(),
                                inserted.end());
                mergeClosePoints(boundary, kEps);
                return boundary.size() >= 3;
            }
        }
    }
    return false;
}

// Removes vertices whose triangle with their neighbours has area measure at most t. After a
// removal at i only the neighbours i - 1 and i changed, so the scan resumes there (at 0 when the
// last vertex went, since vertex 0 then has a new predecessor): the same removals in the same
// order as restarting from 0 each time.
bool removeCollinear(Loop& b, double t)
{
    std::size_t i = 0;
    while (i < b.size()) {
        const std::size_t n = b.size();
        const Point2d& prev = b[(i + n - 1) % n];
        const Point2d& cur = b[i];
        const Point2d& next = b[(i + 1) % n];
        if (std::fabs(cross(next - prev, cur - prev)) <= t) {
            const bool last = i == n - 1;
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
            if (b.size() < 3)
                return false;
            i = last || i == 0 ? 0 : i - 1;
            continue;
        }
        ++i;
    }
    return true;
}

// The index list is a ring of links: cutting a vertex costs O(1), and every scan still starts at
// the list's first entry and runs in list order.
class IndexRing
{
public:
    explicit IndexRing(std::vector<std::uint32_t> order) : m_next(order.size()), m_prev(order.size())
    {
        const std::size_t n = order.size();
        for (std::size_t i = 0; i < n; ++i) {
            m_next[order[i]] = order[(i + 1) % n];
            m_prev[order[i]] = order[(i + n - 1) % n];
        }
        m_head = n ? order[0] : 0;
        m_size = n;
    }
    std::size_t size() const { return m_size; }
    std::uint32_t head() const { return m_head; }
    std::uint32_t next(std::uint32_t i) const { return m_next[i]; }
    std::uint32_t prev(std::uint32_t i) const { return m_prev[i]; }
    void remove(std::uint32_t i)
    {
        m_next[m_prev[i]] = m_next[i];
        m_prev[m_next[i]] = m_prev[i];
        if (i == m_head)
            m_head = m_next[i];
        --m_size;
    }

private:
    std::vector<std::uint32_t> m_next;
    std::vector<std::uint32_t> m_prev;
    std::uint32_t m_head = 0;
    std::size_t m_size = 0;
};

bool earClip(const Loop& pts, double t, double e, std::vector<std::uint32_t>& tris)
{
    const std::size_t n = pts.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (signedPolygonArea(pts) < 0.0)
        std::reverse(order.begin(), order.end());
    IndexRing list(std::move(order));
    PointGrid grid(pts);
    const double e0 = std::max(e, kEps);
    const std::uint64_t limit = std::max<std::uint64_t>(64, 4ull * n * n);
    std::uint64_t counter = 0;

    auto isEar = [&](std::uint32_t ip, std::uint32_t ic, std::uint32_t in) {
        const Point2d& a = pts[ip];
        const Point2d& b = pts[ic];
        const Point2d& c = pts[in];
        if (!(cross(b - a, c - a) > kEps))
            return false;
        const bool blocked =
            grid.anyInTriangle(a, b, c, [&](std::uint32_t q) {
                           if (q == ip || q == ic || q == in)
                               return false;
                           const Point2d& p = pts[q];
                           const double c1 = cross(b - a, p - a);
                           const double c2 = cross(c - b, p - b);
                           const double c3 = cross(a - c, p - c);
                           // Strictly inside, or on the new diagonal between its ends: cutting
                           // the ear would make the rest touch itself there.
                           return (c1 > kEps && c2 > kEps && c3 >= -kEps) || (c1 < -kEps && c2 < -kEps && c3 < -kEps);
                       });
        return !blocked;
    };
    auto drop = [&](std::uint32_t i) {
        grid.remove(i);
        list.remove(i);
        ++counter;
    };

    for (;;) {
        const std::size_t c = list.size();
        if (c <= 3 || counter >= limit) {
            if (c != 3)
                return false;
            const std::uint32_t h = list.head();
            tris.insert(tris.end(), {h, list.next(h), list.next(list.next(h))});
            return true;
        }
        bool found = false;
        std::uint32_t ic = list.head();
        for (std::size_t m = 0; m < c; ++m, ic = list.next(ic)) {
            const std::uint32_t ip = list.prev(ic), in = list.next(ic);
            if (isEar(ip, ic, in)) {
                tris.insert(tris.end(), {ip, ic, in});
                drop(ic);
                found = true;
                break;
            }
        }
        if (found)
            continue;

        // No ear: drop the thinnest sliver vertex, with a threshold that grows round by round.
        const AlignedBox box = boundsOfVisited([&](auto&& f) {
            std::uint32_t q = list.head();
            for (std::size_t m = 0; m < c; ++m, q = list.next(q))
                f(pts[q]);
        });
        const double e2 = std::max(box.maxX - box.minX, box.maxY - box.minY);
        const double v = std::max({e, std::sqrt(t), 1e-8 * e2, 1000.0 * kEps});
        const double cap = std::max(8.0 * v, 0.5 * std::max(e, e2) / std::max(16.0, double(c) * double(c)));
        bool dropped = false;
        for (int p = 0; p < 28 && !dropped; ++p) {
            const double u = std::min(std::ldexp(v, p), cap);
            std::uint32_t i = list.head();
            for (std::size_t m = 0; m < c; ++m, i = list.next(i)) {
                const Point2d& a = pts[list.prev(i)];
                const Point2d& b = pts[i];
                const Point2d& d = pts[list.next(i)];
                const double area = std::fabs(cross(d - a, b - a));
                const double len = std::sqrt(distanceSq(d, a));
                if (area <= t || len <= e0 || area / len <= u) {
                    drop(i);
                    dropped = true;
                    break;
                }
            }
        }
        if (!dropped)
            return false;
    }
}

struct RegionFillContext
{
    const std::vector<PreparedLoop>& loops;
    double tolerance;
    LineWeightDiscretizer::Mesh& outputMesh;
    bool outermostOnly;
};

bool triangulateRegionNode(RegionFillContext& ctx, std::int32_t node)
{
    const PreparedLoop& loop = ctx.loops[static_cast<std::size_t>(node)];
    if (loop.isHole && ctx.outermostOnly)
        return true;
    if (!loop.isHole) {
        std::vector<const Loop*> holes;
        for (std::int32_t child : loop.children) {
            if (ctx.loops[static_cast<std::size_t>(child)].isHole)
                holes.push_back(&ctx.loops[static_cast<std::size_t>(child)].points);
        }
        Loop boundary;
        std::size_t room = loop.points.size();
        for (const Loop* hole : holes)
            room += hole->size() + 2;
        boundary.reserve(room);
        boundary = loop.points;
        if (boundary.size() >= 3 && signedPolygonArea(boundary) < 0.0)
            std::reverse(boundary.begin(), boundary.end());
        auto absArea = [](const Loop* l) { return l->size() < 3 ? 0.0 : std::fabs(signedPolygonArea(*l)); };
        std::stable_sort(holes.begin(), holes.end(),
                         [&](const Loop* a, const Loop* b) { return absArea(a) > absArea(b); });
        for (std::size_t i = 0; i < holes.size(); ++i) {
            const std::vector<const Loop*> waiting(holes.begin() + static_cast<std::ptrdiff_t>(i + 1), holes.end());
            if (!bridgeHole(boundary, *holes[i], waiting))
                return false;
        }
        if (boundary.size() < 3)
            return false;
        const AlignedBox box = boundsOf(boundary);
        const double extent = std::max(box.maxX - box.minX, box.maxY - box.minY);
        const double tol = ctx.tolerance;
        const double t = std::max(kEps, std::min(std::max(kEps, 1e-5 * extent), 10.0 * tol * tol));
        const double e = std::min(std::max(kEps, 1e-4 * extent), tol);
        if (!removeCollinear(boundary, t))
            return false;
        std::vector<std::uint32_t> tris;
        tris.reserve(3 * boundary.size());
        if (!earClip(boundary, t, e, tris) || tris.empty() || tris.size() % 3 != 0)
            return false;
        auto& out = LineWeightMeshAccess::storage(ctx.outputMesh);
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        for (const Point2d& p : boundary)
            out.vertices.emplace_back(p.x, p.y, 0.0);
        for (std::uint32_t i : tris)
            out.indices.push_back(i + base);
    }
    for (std::int32_t child : loop.children) {
        if (!triangulateRegionNode(ctx, child))
            return false;
    }
    return true;
}

} // namespace

bool segmentsIntersect2d(const Point2d& p1, const Point2d& p2, const Point2d& q1, const Point2d& q2)
{
    const double o1 = cross(q2 - q1, p1 - q1);
    const double o2 = cross(q2 - q1, p2 - q1);
    const double o3 = cross(p2 - p1, q1 - p1);
    const double o4 = cross(p2 - p1, q2 - p1);
    auto straddles = [](double a, double b) {
        const bool sameSide = (a > kEps && b > kEps) || (a < -kEps && b < -kEps);
        const bool bothNear = std::fabs(a) <= kEps && std::fabs(b) <= kEps;
        return !sameSide && !bothNear;
    };
    if (straddles(o1, o2) && straddles(o3, o4))
        return true;
    auto inBox = [](const Point2d& p, const Point2d& a, const Point2d& b) {
        return p.x >= std::min(a.x, b.x) - kEps && p.x <= std::max(a.x, b.x) + kEps &&
               p.y >= std::min(a.y, b.y) - kEps && p.y <= std::max(a.y, b.y) + kEps;
    };
    return (std::fabs(o3) <= kEps && inBox(q1, p1, p2)) || (std::fabs(o4) <= kEps && inBox(q2, p1, p2)) ||
           (std::fabs(o1) <= kEps && inBox(p1, q1, q2)) || (std::fabs(o2) <= kEps && inBox(p2, q1, q2));
}

bool fillByRegions(const std::vector<PreparedLoop>& loops, std::int32_t fillStyle, double tolerance,
                   LineWeightDiscretizer::Mesh& mesh)
{
    mesh.clear();
    if (loops.empty())
        return false;
    RegionFillContext ctx{loops, tolerance, mesh, fillStyle == 1};
    if (!triangulateRegionNode(ctx, 0))
        return false;
    return mesh.vertexCount() > 0 && mesh.indexCount() > 0 && mesh.indexCount() % 3 == 0;
}

} // namespace mervik::geometry::hatch

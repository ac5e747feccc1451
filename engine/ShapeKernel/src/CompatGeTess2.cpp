/*
 * Splits a polygon with holes into pieces. Each contour is a circular doubly linked ring of
 * vertices that index a shared 2D or 3D point array, and a pooled holder allocates both vertices
 * and contours. `partition` takes a `next`-linked list whose first contour is the outer ring and
 * whose others are holes. It bridges each hole into the outer ring, then cuts rings at probed
 * targets and at pinches until each ring is small or has no qualifying vertex. Bridges and cuts
 * are pairs of coincident edges built from copied vertices. On failure it reports `kInvalidInput`
 * and returns null.
 */
#include "CompatGeTess2.h"

#include "ShapeKernel/Extents.h"
#include "ShapeKernel/LinearEnt.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mervik::geometry::CompatGeTess2 {

// ---- Contours and the pooled holder

Point2d Contour::pointOf(const Vertex* v) const
{
    // A 3D point array is read in the XY plane by dropping z.
    if (flags & kIs2d)
        return static_cast<const Point2d*>(points)[v->index];
    const Point3d& p = static_cast<const Point3d*>(points)[v->index];
    return Point2d(p.x, p.y);
}

std::size_t Contour::size() const
{
    if (!head)
        return 0;
    // A closed ring cannot have more nodes than the holder ever allocated, so a longer walk
    // returns `kBrokenRing`. Without a holder the limit is 0, so any non-empty ring counts as
    // broken.
    const std::size_t limit = holder ? holder->vertexCount() : 0;
    std::size_t n = 0;
    const Vertex* v = head;
    do {
        if (++n > limit)
            return kBrokenRing;
        v = v->next;
    } while (v != head);
    return n;
}

Vertex* Contour::appendVertex(std::int32_t index, std::int32_t tag)
{
    // The new vertex is linked just before `head`, at the ring's end. When the pool is exhausted,
    // null is returned and the ring is untouched.
    Vertex* v = holder->allocVertex();
    if (!v)
        return nullptr;
    v->owner = this;
    v->index = index;
    v->tag = tag;
    if (!head) {
        head = v;
        v->next = v->prev = v;
    } else {
        Vertex* last = head->prev;
        last->next = v;
        v->prev = last;
        v->next = head;
        head->prev = v;
    }
    return v;
}

OptimizedHolder::OptimizedHolder(std::size_t vertexCapacity, std::size_t contourCapacity, std::size_t maxBlocks)
    : m_maxBlocks(maxBlocks)
{
    // Capacities are at least 1. If either first block cannot be allocated, the holder is
    // exhausted from the start and every later `take` returns null.
    m_vertices.capacity = std::max<std::size_t>(vertexCapacity, 1);
    m_contours.capacity = std::max<std::size_t>(contourCapacity, 1);
    m_vertices.first = new (std::nothrow) Vertex[m_vertices.capacity]();
    m_contours.first = new (std::nothrow) Contour[m_contours.capacity]();
    if (!m_vertices.first || !m_contours.first) {
        m_exhausted = true;
        Context::reportError(kInvalidInput);
    }
}

OptimizedHolder::~OptimizedHolder()
{
    release(m_contours);
    release(m_vertices);
}

template <typename T>
void OptimizedHolder::release(Pool<T>& pool)
{
    // Blocks are freed only here. Vertices dropped from rings stay allocated until the holder is
    // destroyed.
    delete[] pool.first;
    for (T* block : pool.blocks)
        delete[] block;
    pool.blocks.clear();
}

template <typename T>
T* OptimizedHolder::take(Pool<T>& pool)
{
    // Exhaustion is permanent: after one failed growth, every request fails.
    if (m_exhausted)
        return nullptr;
    if (pool.used >= pool.capacity) {
        // A full block: start another of the same size, unless the list may not grow.
        T* block = nullptr;
        // The first block counts toward `m_maxBlocks`. For example, with 3, two extra blocks can
        // be added and a third request fails. A new block goes to the front of `blocks`, and the
        // front is where later items are taken from.
        if (pool.blocks.size() + 1 < m_maxBlocks && pool.blocks.size() < pool.blocks.max_size()) {
            block = new (std::nothrow) T[pool.capacity]();
            if (block) {
                try {
                    // If the insert throws, the block is freed and the pool is marked exhausted.
                    pool.blocks.insert(pool.blocks.begin(), block);
                } catch (...) {
                    delete[] block;
                    block = nullptr;
                }
            }
        }
        if (!block) {
            m_exhausted = true;
            Context::reportError(kInvalidInput);
            return nullptr;
        }
        pool.firstIsCurrent = false;
        pool.used = 0;
    }
    T* current = pool.firstIsCurrent ? pool.first : pool.blocks.front();
    return current + pool.used++;
}

Vertex* OptimizedHolder::allocVertex()
{
    Vertex* v = take(m_vertices);
    // Only successful allocations are counted. The count is the upper bound that `size` and
    // `advance` use for every ring walk.
    m_vertexCount += v != nullptr;
    return v;
}

Contour* OptimizedHolder::allocContour()
{
    Contour* c = take(m_contours);
    // The back pointer lets contours made from this one allocate from the same pool.
    if (c)
        c->holder = this;
    return c;
}

Contour* createContour(const void* points, bool is2d, MemoryHolder* holder)
{
    Contour* c = holder->allocContour();
    if (!c)
        return nullptr;
    c->points = points;
    if (is2d)
        c->flags |= Contour::kIs2d;
    return c;
}

// ---- The partition

namespace {

// The machine epsilon of `double` (`DBL_EPSILON`). It scales the rounding bounds in
// `testOrientation`.
constexpr double kEpsilon = 2.220446049250313e-16;

double cross(const Vector2d& a, const Vector2d& b)
{
    return a.x * b.y - a.y * b.x;
}

struct Hit
{
    Vertex* node;
    double u;
};

// One partition run over the contour list starting at `m_outer`. `m_failed` is sticky: once set,
// the loops stop and `run` returns false.
class Partitioner
{
public:
    explicit Partitioner(Contour* outer) : m_outer(outer) { m_hits.reserve(30); }

    // False when the partition failed and its contours must be discarded.
    bool run();

private:
    Point2d pt(const Vertex* v) const { return m_outer->pointOf(v); }
    // Points are the same when they lie within `m_tol`, which is scaled to the outer ring's size.
    bool same(const Vertex* a, const Vertex* b) const
    {
        return pt(a).isEqualTo(pt(b), Tol(m_tol, m_tol));
    }
    bool fail()
    {
        m_failed = true;
        return false;
    }
    // Counts one step of a walk around a ring. A closed ring never needs more steps than there
    // are nodes; past that the ring is broken and the partition fails instead of walking on.
    bool advance(std::size_t& steps) const
    {
        if (++steps <= m_outer->holder->vertexCount())
            return true;
        m_failed = true;
        return false;
    }
    bool ringsClosed()
    {
        for (const Contour* c = m_outer; c; c = c->next)
            if (c->size() == Contour::kBrokenRing)
                return fail();
        return true;
    }

    void removeDuplicates(Contour* c);
    void testOrientation(Contour* c);
    void reverseRing(Contour* c) const;
    bool qualifies(const Vertex* p, Point2d& q) const;
    bool hitRule(double u, double ld) const;
    bool edgeHit(const Point2d& p, const Point2d& q, const Vertex* a, double& u) const;
    // Edges crossed by the segment p->q, sorted along it; edges touching an ignored index are skipped.
    void gatherHits(const Point2d& p, const Point2d& q, int ignoreA, int ignoreB, const std::vector<Contour*>& rings,
                    std::vector<Hit>& out) const;
    void collectHits(const Vertex* p, const Point2d& q, const std::vector<Contour*>& rings, std::vector<Hit>& out) const
    {
        gatherHits(pt(p), q, p->index, p->index, rings, out);
    }
    bool segmentHits(const Vertex* v, const Vertex* w, const std::vector<Contour*>& rings, std::vector<Hit>& out) const
    {
        gatherHits(pt(v), pt(w), v->index, w->index, rings, out);
        return !out.empty();
    }
    // Joins v1 and v2 by a pair of coincident edges: ...v1.prev -> v1' -> v2... and
    // ...v2.prev -> v2' -> v1... Two rings become one; one ring splits in two.
    bool crossLink(Vertex* v1, Vertex* v2, Contour* owner);
    bool inCone(const Vertex* v, const Point2d& o) const;
    Vertex* findTarget(Vertex* v, std::vector<Hit> hits, const std::vector<Contour*>& rings, bool otherRing);
    std::vector<Contour*> listRings() const;
    void unlink(Contour* c);
    bool splice(Contour* c1, Vertex* v1, Contour* c2, Vertex* v2);
    // Whether a hole with area has a vertex strictly inside the outer ring: such a hole cannot be
    // left out without filling over it.
    bool reachesInside(const Contour* hole) const;
    void mergeHoles();
    bool findBridge(Contour* hole, Vertex* start, Vertex* stop, Vertex*& from, Vertex*& to);
    Contour* newContourAfter(Contour* c, Vertex* head);
    bool cutRing(Contour* c, Vertex* q, Vertex* target);
    bool splitAtPinch(Contour* c);
    void splitConvex();

    // The head of the contour list. Merged and emptied holes are unlinked from it, and new pieces
    // are inserted after the contour they were cut from.
    Contour* m_outer;
    double m_tol = 0.0;
    // Probe length: 1.1 times the outer box diagonal, so a probe reaches past every edge of the
    // outer ring's box.
    double m_probe = 0.0;
    mutable bool m_failed = false;
    std::vector<Hit> m_hits;
    // The hits of the most recent probe in `findBridge`. `mergeHoles` counts them to choose
    // between reversing a hole and dropping it.
    std::vector<Hit> m_lastHits;
};

void Partitioner::removeDuplicates(Contour* c)
{
    if (!c->head || c->head->next == c->head)
        return;
    auto unlinkNode = [](Vertex* v) {
        v->prev->next = v->next;
        v->next->prev = v->prev;
    };
    Vertex* v = c->head;
    std::size_t steps = 0;
    // When the next node coincides with `v` it is unlinked and `v` stays, so a run of duplicates
    // collapses to one node. Unlinked nodes stay in the pool.
    while (v->next != c->head && advance(steps)) {
        Vertex* n = v->next;
        if (same(n, v))
            unlinkNode(n);
        else
            v = n;
    }
    // Duplicates that wrap round to the head are removed from its `prev` side.
    while (c->head->prev != c->head && same(c->head->prev, c->head) && advance(steps))
        unlinkNode(c->head->prev);
    if (c->head->next == c->head)
        c->head = nullptr; // every node was the same point
}

void Partitioner::testOrientation(Contour* c)
{
    // `state` true marks a ring with no usable area, and an empty ring counts as one. Otherwise
    // `clockwise` follows the sign of the shoelace area. The square (0,0),(1,0),(1,1),(0,1) sums
    // to 2, giving area 1, so it is counter-clockwise.
    if (!c->head) {
        c->state = true;
        return;
    }
    const Point2d h = pt(c->head);
    double sumX = 0, sumY = 0, maxX = 0, maxY = 0, area = 0;
    const Vertex* v = c->head;
    std::size_t steps = 0;
    do {
        const Point2d a = pt(v), b = pt(v->next);
        area += a.x * b.y - b.x * a.y;
        if (v != c->head) {
            sumX += std::fabs(a.x);
            sumY += std::fabs(a.y);
            maxX = std::max(maxX, std::fabs(a.x));
            maxY = std::max(maxY, std::fabs(a.y));
        }
        v = v->next;
    } while (v != c->head && advance(steps));
    area *= 0.5;
    const double m = std::max(maxX, maxY);
    // This bound is the rounding error of the absolute sum, from epsilon and the coordinate
    // magnitudes. An area inside it is too noisy to trust and is recomputed below.
    const double t1 = 2 * kEpsilon * m * (m == maxX ? sumY : sumX);
    if (std::fabs(area) > t1) {
        c->clockwise = area < 0;
        c->state = false;
        return;
    }
    // Relative to the head point the area loses fewer digits.
    double rel = 0, hiX = 0, hiY = 0, loX = 1e300, loY = 1e300;
    std::size_t n = 0;
    v = c->head;
    steps = 0;
    do {
        const Vector2d a = pt(v) - h, b = pt(v->next) - h;
        rel += a.x * b.y - b.x * a.y;
        if (v != c->head) {
            ++n;
            hiX = std::max(hiX, std::fabs(a.x));
            hiY = std::max(hiY, std::fabs(a.y));
            loX = std::min(loX, std::fabs(a.x));
            loY = std::min(loY, std::fabs(a.y));
        }
        v = v->next;
    } while (v != c->head && advance(steps));
    rel *= 0.5;
    const double w = n ? (hiX - loX) + (hiY - loY) : 0.0;
    // Even the head-relative area counts as zero when it is within this bound, which grows with
    // the vertex count and the spread of the offsets. Such a ring is marked degenerate.
    const double t2 = 1000 * kEpsilon * std::max(hiX, hiY) * double(n) * w;
    if (std::fabs(rel) <= t2) {
        c->state = true;
        return;
    }
    c->state = false;
    c->clockwise = rel < 0;
}

void Partitioner::reverseRing(Contour* c) const
{
    if (c->head) {
        Vertex* v = c->head;
        std::size_t steps = 0;
        do {
            // The links are swapped first, so `prev` now holds the old `next` and the walk still
            // moves forward.
            std::swap(v->next, v->prev);
            v = v->prev; // the old next
        } while (v != c->head && advance(steps));
    }
    c->clockwise = !c->clockwise;
}

bool Partitioner::qualifies(const Vertex* p, Point2d& q) const
{
    // Both vectors point into p from its neighbours, so the angle between them is the vertex
    // angle. Vertices with an edge shorter than the tolerance are rejected.
    const Point2d pp = pt(p);
    const Vector2d o = pp - pt(p->prev);
    const Vector2d e = pp - pt(p->next);
    const double oo = o.lengthSqrd(), ee = e.lengthSqrd();
    const double t2 = m_tol * m_tol;
    if (oo <= t2 || ee <= t2)
        return false;
    const double s = cross(o, e) / std::sqrt(oo * ee);
    // Accepted when the normalized cross product is ≤ 0, or up to 0.1 with an angle of at least
    // 90°, that is, nearly straight. For example, o = (1,0), e = (0,-1) gives s = -1, which is
    // accepted; e = (0,1) gives s = 1, which is rejected.
    if (!(s <= 0.1 && (s <= 0 || o.dotProduct(e) <= 0)))
        return false;
    // A clearly turned vertex probes along the sum of its two vectors. A nearly straight one
    // probes along the normal of its incoming edge, because there that sum can be tiny.
    if (s < -0.2) {
        Vector2d dir = o + e;
        int status = 0;
        dir.normalize(Tol(m_tol, m_tol), status);
        q = pp + dir * m_probe;
    } else {
        q = pp + Vector2d(o.y, -o.x) * (m_probe / std::sqrt(oo));
    }
    return true;
}

bool Partitioner::hitRule(double u, double ld) const
{
    const double t2 = m_tol * m_tol;
    // u is the hit's fraction along the probe. A hit slightly before p counts only within
    // tolerance of p, and a hit on [0,1) counts only when it is farther than tolerance from q.
    return (u < 0 && ld * u * u <= t2) || (0 <= u && u < 1 && ld * (1 - u) * (1 - u) > t2);
}

bool Partitioner::edgeHit(const Point2d& p, const Point2d& q, const Vertex* a, double& u) const
{
    const Point2d pa = pt(a), pb = pt(a->next);
    const double t2 = m_tol * m_tol;
    // Cheap rejection: both ends beyond one side of the probe's box.
    const double minX = std::min(p.x, q.x) - m_tol, maxX = std::max(p.x, q.x) + m_tol;
    const double minY = std::min(p.y, q.y) - m_tol, maxY = std::max(p.y, q.y) + m_tol;
    if ((pa.x < minX && pb.x < minX) || (pa.x > maxX && pb.x > maxX) || (pa.y < minY && pb.y < minY)
        || (pa.y > maxY && pb.y > maxY))
        return false;
    const Vector2d d = q - p;
    const double ld = d.lengthSqrd();
    const Vector2d ap = pa - p;
    const double c1 = cross(d, ap);
    // The edge's start point lies on the probe's line, so its projection is the hit.
    if (c1 * c1 <= t2) {
        u = d.dotProduct(ap) / ld;
        return hitRule(u, ld);
    }
    const Vector2d f = pb - pa;
    const double c2 = f.x * d.y - f.y * d.x;
    // Edges parallel to the probe are ignored.
    if (c2 * c2 <= t2)
        return false;
    const double t = c1 / c2;
    const double ff = f.lengthSqrd();
    // The same half-open rule along the edge makes a hit at a shared vertex count once, for the
    // edge that starts there, and never for the edge ending there.
    if (!((t < 0 && ff * t * t <= t2) || (0 <= t && t < 1 && ff * (1 - t) * (1 - t) > t2)))
        return false;
    u = (f.x * (pa.y - p.y) - f.y * (pa.x - p.x)) / c2;
    return hitRule(u, ld);
}

void Partitioner::gatherHits(const Point2d& p, const Point2d& q, int ignoreA, int ignoreB,
                             const std::vector<Contour*>& rings, std::vector<Hit>& out) const
{
    out.clear();
    for (Contour* c : rings) {
        if (!c->head)
            continue;
        Vertex* a = c->head;
        std::size_t steps = 0;
        do {
            const int ia = a->index, ib = a->next->index;
            double u;
            // Edges touching the ignored indices are skipped. Bridge copies share their original's
            // index, so their edges are skipped too.
            if (ia != ignoreA && ib != ignoreA && ia != ignoreB && ib != ignoreB && edgeHit(p, q, a, u))
                out.push_back({a, u});
            a = a->next;
        } while (a != c->head && advance(steps));
    }
    std::sort(out.begin(), out.end(), [](const Hit& x, const Hit& y) { return x.u < y.u; });
}

bool Partitioner::inCone(const Vertex* v, const Point2d& o) const
{
    const Point2d pv = pt(v);
    const Vector2d u = pt(v->prev) - pv, w = pt(v->next) - pv, z = o - pv;
    // Convex corner: o must lie strictly between both edges. Reflex corner: either side test
    // suffices.
    if (cross(u, w) >= 0)
        return cross(u, z) > 0 && cross(w, z) < 0;
    return cross(u, z) > 0 || cross(w, z) < 0;
}

// Starting from the nearest hit edge, picks its end that sees v and that v sees, skipping v's own
// neighbours. If the segment to that end crosses other edges, the nearest crossing is tried next,
// and each new candidate must be strictly nearer than the last. With `otherRing`, a nearest edge
// on v's own ring gives up. When neither end works, the next hit is skipped only if it is the same
// edge traced backward, as a bridge leaves it.
Vertex* Partitioner::findTarget(Vertex* v, std::vector<Hit> hits, const std::vector<Contour*>& rings, bool otherRing)
{
    double best = 1e300;
    const Point2d pv = pt(v);
    std::vector<Hit> crossings;
    for (std::size_t guard = 0; guard < 100000 && !hits.empty(); ++guard) {
        Vertex* e0 = hits.front().node;
        Vertex* e1 = e0->next;
        if (otherRing && e0->owner == v->owner)
            return nullptr;
        Vertex* candidate = nullptr;
        double candidateD = 0;
        const bool c0 = e0->prev != v && inCone(e0, pv) && inCone(v, pt(e0));
        const bool c1 = e1->next != v && inCone(e1, pv) && inCone(v, pt(e1));
        const double d0 = pt(e0).distanceSqrdTo(pv), d1 = pt(e1).distanceSqrdTo(pv);
        if (c0 && c1) {
            candidate = d0 < d1 ? e0 : e1;
            candidateD = std::min(d0, d1);
        } else if (c0) {
            candidate = e0;
            candidateD = d0;
        } else if (c1) {
            candidate = e1;
            candidateD = d1;
        }
        if (!candidate) {
            if (hits.size() < 2)
                return nullptr;
            const Vertex* f = hits[1].node;
            if (f->index == e1->index && f->next->index == e0->index) {
                hits.erase(hits.begin());
                continue;
            }
            return nullptr;
        }
        // `best` shrinks on every round, which rules out cycling between candidates. A target
        // within tolerance of v is refused.
        if (!(candidateD < best) || candidateD <= m_tol)
            return nullptr;
        if (!segmentHits(v, candidate, rings, crossings))
            return candidate;
        best = candidateD;
        hits.swap(crossings);
    }
    return nullptr;
}

std::vector<Contour*> Partitioner::listRings() const
{
    std::vector<Contour*> rings;
    for (Contour* c = m_outer; c; c = c->next)
        rings.push_back(c);
    return rings;
}

void Partitioner::unlink(Contour* c)
{
    // Only contours after the first can be unlinked, since the search compares `next` pointers.
    // Unlinked contours keep their nodes.
    for (Contour* p = m_outer; p; p = p->next) {
        if (p->next == c) {
            p->next = c->next;
            c->next = nullptr;
            return;
        }
    }
}

bool Partitioner::crossLink(Vertex* v1, Vertex* v2, Contour* owner)
{
    Vertex* v1c = owner->holder->allocVertex();
    Vertex* v2c = owner->holder->allocVertex();
    if (!v1c || !v2c)
        return fail();
    *v1c = Vertex{owner, nullptr, nullptr, v1->index, 0};
    *v2c = Vertex{owner, nullptr, nullptr, v2->index, 0};
    Vertex* a = v1->prev;
    Vertex* b = v2->prev;
    a->next = v1c;
    v1c->prev = a;
    v1c->next = v2;
    v2->prev = v1c;
    b->next = v2c;
    v2c->prev = b;
    v2c->next = v1;
    v1->prev = v2c;
    return true;
}

// Merges `c2` into `c1` with a double edge between `v1` and `v2`. After `crossLink`, the walk from
// `v2` around to `v1` covers `c2`'s old nodes and the copy of `v2`, and each of them is moved to
// `c1`.
bool Partitioner::splice(Contour* c1, Vertex* v1, Contour* c2, Vertex* v2)
{
    if (!crossLink(v1, v2, c1))
        return false;
    c1->head = v1;
    Vertex* v = v2;
    std::size_t steps = 0;
    do {
        v->owner = c1;
        v = v->next;
    } while (v != v1 && advance(steps));
    c2->head = nullptr;
    return ringsClosed();
}

// Scans the hole's vertices from `start` up to `stop`. Each qualifying vertex shoots a probe, and
// the nearest edge it hits must belong to another ring. `findTarget` then looks for a visible
// vertex on that ring.
bool Partitioner::findBridge(Contour* hole, Vertex* start, Vertex* stop, Vertex*& from, Vertex*& to)
{
    const std::vector<Contour*> rings = listRings();
    m_lastHits.clear();
    Vertex* v = start;
    std::size_t steps = 0;
    do {
        Point2d q;
        if (qualifies(v, q)) {
            collectHits(v, q, rings, m_hits);
            m_lastHits = m_hits;
            if (!m_hits.empty() && m_hits.front().node->owner != hole) {
                if (Vertex* t = findTarget(v, m_hits, rings, true)) {
                    from = v;
                    to = t;
                    return true;
                }
            }
        }
        v = v->next;
    } while (v != stop && !m_failed && advance(steps));
    return false;
}

bool Partitioner::reachesInside(const Contour* hole) const
{
    if (hole->state || !hole->head)
        return false;
    const Vertex* h = hole->head;
    std::size_t holeSteps = 0;
    do {
        const Point2d p = pt(h);
        bool inside = false, onRing = false;
        const Vertex* a = m_outer->head;
        std::size_t steps = 0;
        do {
            const Point2d pa = pt(a), pb = pt(a->next);
            if (LineSeg2d(pa, pb).isOn(p, Tol(m_tol, m_tol)))
                onRing = true;
            // Even-odd ray test against the outer ring. A hole vertex lying on that ring does not
            // count as inside.
            if ((pa.y > p.y) != (pb.y > p.y) && p.x < pa.x + (p.y - pa.y) * (pb.x - pa.x) / (pb.y - pa.y))
                inside = !inside;
            a = a->next;
        } while (a != m_outer->head && !onRing && advance(steps));
        if (inside && !onRing)
            return true;
        h = h->next;
    } while (h != hole->head && advance(holeSteps));
    return false;
}

void Partitioner::mergeHoles()
{
    // The hole right after the outer ring is always handled next. Each pass either splices it,
    // unlinks it, or fails, so the loop moves on.
    while (m_outer->next && !m_failed) {
        Contour* hole = m_outer->next;
        const std::size_t holeSize = hole->size();
        if (holeSize == Contour::kBrokenRing) {
            fail();
            return;
        }
        // A hole with fewer than 3 vertices has no area and is dropped.
        if (holeSize < 3) {
            unlink(hole);
            continue;
        }
        bool reversed = false;
        Vertex* start = hole->head;
        Vertex* stop = hole->head;
        for (;;) {
            Vertex *from = nullptr, *to = nullptr;
            if (findBridge(hole, start, stop, from, to)) {
                if (to->owner == m_outer) {
                    // Once bridged into the outer ring, the hole is finished.
                    if (!splice(m_outer, to, hole, from))
                        return;
                    unlink(hole);
                    break;
                }
                Contour* other = to->owner;
                // A bridge into another hole merges that hole into this one. The scan then starts
                // over on the grown ring.
                if (!splice(hole, from, other, to))
                    return;
                unlink(other);
                reversed = false;
                start = stop = hole->head;
                continue;
            }
            // Nothing was found after a reversal, or the search failed. The hole is dropped unless
            // it has a vertex strictly inside the outer ring, in which case the partition fails.
            if (m_failed || reversed) {
                if (!m_failed && reachesInside(hole)) {
                    fail();
                    return;
                }
                unlink(hole);
                break;
            }
            // k is 1 plus the hits on this hole among the last probe's later hits. Hits [other,
            // hole, hole] give k = 3, which is odd, so the hole is reversed once and scanned
            // again. Fewer than two hits also reverse it.
            bool flip = m_lastHits.size() < 2;
            if (!flip) {
                std::size_t k = 1;
                for (std::size_t i = 1; i < m_lastHits.size(); ++i)
                    if (m_lastHits[i].node->owner == hole)
                        ++k;
                flip = (k % 2) == 1;
            }
            if (!flip) {
                if (reachesInside(hole)) {
                    fail();
                    return;
                }
                unlink(hole);
                break;
            }
            reverseRing(hole);
            reversed = true;
            start = hole->head->next;
            stop = hole->head;
        }
    }
}

// The piece shares the point array, flags, orientation and tolerance. It is inserted right after
// `c`, so the loop in `splitConvex` reaches it later.
Contour* Partitioner::newContourAfter(Contour* c, Vertex* head)
{
    Contour* n = c->holder->allocContour();
    if (!n)
        return nullptr;
    n->points = c->points;
    n->flags = c->flags;
    n->clockwise = c->clockwise;
    n->tolerance = c->tolerance;
    n->head = head;
    n->next = c->next;
    c->next = n;
    return n;
}

bool Partitioner::cutRing(Contour* c, Vertex* q, Vertex* target)
{
    // q ... target.prev -> target' -> q stays; target ... q.prev -> q' -> target goes to a new contour.
    if (!crossLink(q, target, c))
        return false;
    // `q` heads the remaining ring, and the part from `target` becomes the new contour.
    c->head = q;
    if (!newContourAfter(c, target))
        return fail();
    return ringsClosed();
}

// Finds a vertex p lying on a non-adjacent edge r→s of its own ring and splits the ring there.
// Unless p already coincides with s, a copy of p is inserted between r and s. The result is the
// ring p…r and the ring sNode…before, and the new contour starts at p.
bool Partitioner::splitAtPinch(Contour* c)
{
    const std::size_t n = c->size();
    if (n < 4 || n == Contour::kBrokenRing)
        return false;
    Vertex* p = c->head;
    std::size_t outerSteps = 0;
    do {
        const Point2d pp = pt(p);
        Vertex* last = p->prev->prev;
        std::size_t steps = 0;
        for (Vertex* r = p->next->next; advance(steps); r = r->next) {
            Vertex* s = r->next;
            const Point2d pr = pt(r), ps = pt(s);
            if (LineSeg2d(pr, ps).isOn(pp, Context::gTol)) {
                c->state = false;
                const Vector2d d = ps - pr;
                const double dd = d.lengthSqrd();
                const double t = dd > 0 ? (pp - pr).dotProduct(d) / dd : 0.0;
                Vertex* sNode = s;
                // Edges shorter than 1e-12 are not treated as ending at p, so a copy of p is
                // always inserted there.
                if (!(dd >= 1e-24 && std::fabs(t - 1) <= 1e-10)) {
                    Vertex* copy = c->holder->allocVertex();
                    if (!copy)
                        return fail();
                    *copy = Vertex{c, /*next*/ s, /*prev*/ r, p->index, 0};
                    r->next = copy;
                    s->prev = copy;
                    sNode = copy;
                }
                Vertex* before = p->prev;
                r->next = p;
                p->prev = r;
                before->next = sNode;
                sNode->prev = before;
                c->head = before;
                if (!newContourAfter(c, p))
                    return fail();
                return ringsClosed();
            }
            if (r == last)
                break;
        }
        p = p->next;
    } while (p != c->head && advance(outerSteps));
    return false;
}

void Partitioner::splitConvex()
{
    if (!ringsClosed())
        return;
    // Each attempt on a ring with more than three vertices costs one unit: 64 plus 16 per vertex
    // across all rings. For example, one ring of 10 vertices allows 224 attempts.
    std::size_t budget = 64;
    for (Contour* c = m_outer; c; c = c->next)
        budget += 16 * c->size();
    for (Contour* c = m_outer; c && !m_failed; c = c->next) {
        c->tolerance = m_tol;
        for (;;) {
            if (c->size() <= 3)
                break;
            // Out of cuts with a ring still to cut: its fan would not be a triangulation.
            if (budget == 0) {
                fail();
                return;
            }
            --budget;
            // Within this loop, `state` records whether any vertex qualified. A ring where none
            // qualifies, or where no pinch split succeeds, is left whole.
            c->state = false;
            bool cut = false;
            const std::vector<Contour*> self{c};
            Vertex* q = c->head;
            std::size_t steps = 0;
            do {
                Point2d probe;
                if (qualifies(q, probe)) {
                    c->state = true;
                    collectHits(q, probe, self, m_hits);
                    if (!m_hits.empty()) {
                        if (Vertex* target = findTarget(q, m_hits, self, false)) {
                            // After a cut the same ring is tried again. The cut-off piece follows
                            // it in the list and gets its own turn.
                            if (!cutRing(c, q, target))
                                return;
                            cut = true;
                            break;
                        }
                    }
                }
                q = q->next;
            } while (q != c->head && advance(steps));
            if (cut) {
                c->state = false;
                continue;
            }
            if (!(c->state && splitAtPinch(c)))
                break;
        }
    }
}

bool Partitioner::run()
{
    // A missing or empty outer ring counts as success, with nothing changed.
    if (!m_outer || !m_outer->head)
        return true;
    // This check guarantees the box walk below closes, since that walk has no step limit.
    if (!ringsClosed())
        return false;
    Extents2d box;
    const Vertex* v = m_outer->head;
    do {
        box.addPoint(pt(v));
        v = v->next;
    } while (v != m_outer->head);
    const double diag = box.maxPoint().distanceTo(box.minPoint());
    // Both tolerances scale with the outer ring's size. For example, a diagonal of 100 gives m_tol
    // 1e-7 and probe length 110.
    m_tol = 1e-9 * diag;
    m_probe = 1.1 * diag;
    m_outer->tolerance = m_tol;

    for (Contour* c = m_outer; c; c = c->next)
        removeDuplicates(c);

    testOrientation(m_outer);
    // A degenerate outer ring ends the run as a success, without merging holes or splitting.
    if (m_outer->state)
        return true;
    // The outer ring is made clockwise and each hole with area counter-clockwise, so holes run
    // opposite to the outer ring.
    if (!m_outer->clockwise)
        reverseRing(m_outer);
    for (Contour* c = m_outer->next; c; c = c->next) {
        testOrientation(c);
        if (!c->state && c->clockwise)
            reverseRing(c);
    }
    mergeHoles();
    if (!m_failed)
        splitConvex();
    return !m_failed;
}

} // namespace

Contour* partition(Contour* first)
{
    // On success the contours have been rewritten in place, and the list still starts at `first`.
    if (!Partitioner(first).run()) {
        Context::reportError(kInvalidInput);
        return nullptr;
    }
    return first;
}

} // namespace mervik::geometry::CompatGeTess2

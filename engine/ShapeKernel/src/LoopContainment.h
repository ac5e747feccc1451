#pragma once
// Point against a closed loop: on an edge within tol, or inside by crossing parity. Long loops
// that take many points get an edge index by height, so a test visits only the edges level with
// its point; every edge left out could neither hold the point nor change the parity.

#include "ShapeKernel/Point2d.h"

#include "BoxTree.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace mervik::geometry {

// The edges of a loop by height: edge i runs from point i - 1 (the last for i = 0) to point i.
class LoopEdgeIndex
{
public:
    // Lists edge i for a height y within its height range widened by w.
    LoopEdgeIndex(ArrayView<Point2d> loop, double w)
    {
        std::vector<AlignedBox> boxes(loop.size());
        for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const double lo = std::min(loop[j].y, loop[i].y);
            const double hi = std::max(loop[j].y, loop[i].y);
            boxes[i] = {0.0, lo - w, 0.0, hi + w};
        }
        m_tree = BoxTree(std::move(boxes));
    }

    template <class F>
    void forEachEdgeAt(double y, F&& f) const
    {
        m_tree.forEachContaining(Point2d(0.0, y), f);
    }

private:
    BoxTree m_tree;
};

// Builds a loop's edge index on first use when the loop is long enough to gain from it.
class LoopEdgeIndexCache
{
public:
    LoopEdgeIndexCache(std::size_t loops, double w) : m_index(loops), m_w(w) {}

    const LoopEdgeIndex* get(std::size_t k, ArrayView<Point2d> loop)
    {
        if (loop.size() < 64)
            return nullptr;
        if (!m_index[k])
            m_index[k] = std::make_unique<LoopEdgeIndex>(loop, m_w);
        return m_index[k].get();
    }

private:
    std::vector<std::unique_ptr<LoopEdgeIndex>> m_index;
    double m_w;
};

// Calls f(prev, cur) for every edge of the loop, or, with an index, for the edges it lists at y.
template <class F>
void forEachLoopEdge(ArrayView<Point2d> loop, const LoopEdgeIndex* index, double y, F&& f)
{
    const std::size_t n = loop.size();
    if (index) {
        index->forEachEdgeAt(y, [&](std::uint32_t i) { f(loop[i == 0 ? n - 1 : i - 1], loop[i]); });
        return;
    }
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        f(loop[j], loop[i]);
}

inline bool pointOnLoopEdge(const Point2d& p, const Point2d& prev, const Point2d& cur, double tol)
{
    const double cross = (cur.x - prev.x) * (p.y - prev.y) - (cur.y - prev.y) * (p.x - prev.x);
    return std::fabs(cross) <= tol && p.x >= std::min(prev.x, cur.x) - tol && p.x <= std::max(prev.x, cur.x) + tol &&
           p.y >= std::min(prev.y, cur.y) - tol && p.y <= std::max(prev.y, cur.y) + tol;
}

// True when the edge crosses the rightward ray from p.
inline bool edgeCrossesRayOf(const Point2d& p, const Point2d& prev, const Point2d& cur)
{
    if ((prev.y > p.y) == (cur.y > p.y))
        return false;
    // Plain division: the edge straddles p.y, so its height is not zero.
    const double x = prev.x + (p.y - prev.y) * (cur.x - prev.x) / (cur.y - prev.y);
    return x > p.x;
}

inline bool pointOnOrInsideLoop(const Point2d& p, const std::vector<Point2d>& loop, double tol)
{
    const std::size_t n = loop.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (pointOnLoopEdge(p, loop[j], loop[i], tol))
            return true;
    }
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (edgeCrossesRayOf(p, loop[j], loop[i]))
            inside = !inside;
    }
    return inside;
}

// The same test over the edges an index built with w = tol lists at p.y.
inline bool pointOnOrInsideLoop(const Point2d& p, const std::vector<Point2d>& loop, double tol,
                                const LoopEdgeIndex& index)
{
    bool on = false;
    bool inside = false;
    forEachLoopEdge(loop, &index, p.y, [&](const Point2d& prev, const Point2d& cur) {
        on = on || pointOnLoopEdge(p, prev, cur, tol);
        inside = inside != edgeCrossesRayOf(p, prev, cur);
    });
    return on || inside;
}

} // namespace mervik::geometry

#pragma once
// Static bounding-box tree: lists the boxes that contain a point or overlap a box, visiting only
// the branches whose union box qualifies. Bounds are inclusive. A box with a NaN bound is listed
// by every query, so callers that re-apply their own exact test see every box that may pass it.

#include "ShapeKernel/Point2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mervik::geometry {

struct AlignedBox
{
    double minX, minY, maxX, maxY;

    bool contains(const Point2d& p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
    bool overlaps(const AlignedBox& b) const
    {
        return minX <= b.maxX && b.minX <= maxX && minY <= b.maxY && b.minY <= maxY;
    }
    bool hasNaN() const { return std::isnan(minX) || std::isnan(minY) || std::isnan(maxX) || std::isnan(maxY); }
};

class BoxTree
{
public:
    BoxTree() = default;
    explicit BoxTree(std::vector<AlignedBox> boxes) : m_boxes(std::move(boxes)) { build(); }

    // Calls f(index) for every box containing p (in no particular order).
    template <class F>
    void forEachContaining(const Point2d& p, F&& f) const
    {
        visit([&](const AlignedBox& b) { return b.contains(p); }, f);
    }

    // Calls f(index) for every box overlapping q (in no particular order).
    template <class F>
    void forEachOverlapping(const AlignedBox& q, F&& f) const
    {
        visit([&](const AlignedBox& b) { return b.overlaps(q); }, f);
    }

private:
    static constexpr std::uint32_t kLeafSize = 8;

    struct Node
    {
        AlignedBox box;
        std::uint32_t begin; // into m_order
        std::uint32_t end;
        std::uint32_t right; // second child; the first follows the node; 0 for a leaf
    };

    template <class Test, class F>
    void visit(const Test& test, F& f) const
    {
        for (std::uint32_t i : m_always)
            f(i);
        if (m_nodes.empty())
            return;
        // Depth-first; the median split keeps the depth below 64.
        std::uint32_t stack[128];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = m_nodes[stack[--top]];
            if (!test(n.box))
                continue;
            if (n.right == 0) {
                for (std::uint32_t k = n.begin; k < n.end; ++k) {
                    if (test(m_boxes[m_order[k]]))
                        f(m_order[k]);
                }
                continue;
            }
            stack[top++] = n.right;
            stack[top++] = static_cast<std::uint32_t>(&n - m_nodes.data()) + 1;
        }
    }

    void build()
    {
        std::vector<double> cx(m_boxes.size()), cy(m_boxes.size());
        for (std::uint32_t i = 0; i < m_boxes.size(); ++i) {
            const AlignedBox& b = m_boxes[i];
            cx[i] = 0.5 * b.minX + 0.5 * b.maxX;
            cy[i] = 0.5 * b.minY + 0.5 * b.maxY;
            // A box spanning both infinities has no centre to sort by.
            if (b.hasNaN() || std::isnan(cx[i]) || std::isnan(cy[i]))
                m_always.push_back(i);
            else
                m_order.push_back(i);
        }
        if (!m_order.empty())
            buildNode(0, static_cast<std::uint32_t>(m_order.size()), cx, cy);
    }

    void buildNode(std::uint32_t begin, std::uint32_t end, const std::vector<double>& cx,
                   const std::vector<double>& cy)
    {
        const std::uint32_t self = static_cast<std::uint32_t>(m_nodes.size());
        AlignedBox box = m_boxes[m_order[begin]];
        double lo[2] = {cx[m_order[begin]], cy[m_order[begin]]};
        double hi[2] = {lo[0], lo[1]};
        for (std::uint32_t k = begin; k < end; ++k) {
            const std::uint32_t i = m_order[k];
            const AlignedBox& b = m_boxes[i];
            box = {std::min(box.minX, b.minX), std::min(box.minY, b.minY), std::max(box.maxX, b.maxX),
                   std::max(box.maxY, b.maxY)};
            lo[0] = std::min(lo[0], cx[i]);
            hi[0] = std::max(hi[0], cx[i]);
            lo[1] = std::min(lo[1], cy[i]);
            hi[1] = std::max(hi[1], cy[i]);
        }
        m_nodes.push_back({box, begin, end, 0});
        if (end - begin <= kLeafSize)
            return;
        const std::vector<double>& c = (hi[0] - lo[0] >= hi[1] - lo[1]) ? cx : cy;
        const std::uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(m_order.begin() + begin, m_order.begin() + mid, m_order.begin() + end,
                         [&](std::uint32_t a, std::uint32_t b) { return c[a] < c[b]; });
        buildNode(begin, mid, cx, cy);
        m_nodes[self].right = static_cast<std::uint32_t>(m_nodes.size());
        buildNode(mid, end, cx, cy);
    }

    std::vector<AlignedBox> m_boxes;
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint32_t> m_always;
    std::vector<Node> m_nodes;
};

} // namespace mervik::geometry

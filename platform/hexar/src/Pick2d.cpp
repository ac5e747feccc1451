// 2D picks against what the viewer draws: the clipped strokes and markers in viewer pixels.
#include "Strokes2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hexar {

namespace {

// distance stays infinite until a segment or marker is measured. point is the nearest spot found,
// in viewer pixels.
struct Nearest {
    double distance = INFINITY;
    Vec2 point;
};

// Projects p onto a-b with the parameter clamped to [0, 1], and uses a itself when the segment has
// no length. n is updated only when the result is nearer.
void nearestOnSegment(Vec2 p, Vec2 a, Vec2 b, Nearest& n)
{
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const Vec2 q{a.x + t * dx, a.y + t * dy};
    const double d = std::hypot(p.x - q.x, p.y - q.y);
    if (d < n.distance)
        n = {d, q};
}

// Liang-Barsky: does segment a-b meet the rectangle?
bool segmentMeetsRect(Vec2 a, Vec2 b, double x0, double y0, double x1, double y1)
{
    // Shrinks the parameter interval [t0, t1] by each of the four edge half-planes. A zero p means
    // the segment runs parallel to that edge, and it misses when q is negative.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

// The low 16 bits of packed are the layer mask.
uint16_t maskOf(uint64_t packed)
{
    return uint16_t(packed & 0xFFFF);
}

} // namespace

// The high 32 bits of packed hold the tolerance as float bits. Every stroke within the tolerance
// is listed, nearest first. The sort is stable, so ties keep stroke order.
void pickList(const SceneView2d& view, float x, float y, uint64_t packed, PickList2d& out)
{
    const View2dSetup setup(view);
    const uint32_t bits = uint32_t(packed >> 32);
    float tolerance;
    std::memcpy(&tolerance, &bits, sizeof tolerance);
    // Written as !(>= 0), so a NaN tolerance is rejected too.
    if (!setup.valid() || !(tolerance >= 0) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const Vec2 at{x, y};
    struct Hit {
        Graphic2d* graphic;
        Nearest nearest;
    };
    std::vector<Hit> hits;
    for (const auto& s : collectStrokes(view, setup)) {
        if (!(s.layer & maskOf(packed)))
            continue;
        Nearest n;
        for (size_t i = 0; i + 1 < s.segments.size(); i += 2)
            nearestOnSegment(at, s.segments[i], s.segments[i + 1], n);
        for (const Vec2& m : s.markers) {
            // A marker counts as a square of half side kMarkerHalf, so any point inside it is at
            // distance 0. The point reported is the marker's centre.
            const Vec2 q{std::clamp(at.x, m.x - kMarkerHalf, m.x + kMarkerHalf),
                         std::clamp(at.y, m.y - kMarkerHalf, m.y + kMarkerHalf)};
            const double d = std::hypot(at.x - q.x, at.y - q.y);
            if (d < n.distance)
                n = {d, m};
        }
        if (n.distance <= tolerance)
            hits.push_back({s.graphic, n});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.nearest.distance < b.nearest.distance; });
    for (const Hit& h : hits) {
        out.graphics.push_back(toHandle<Hxr2dGraphicHandle>(h.graphic));
        // The nearest pixel point is mapped back to world coordinates.
        const Hxr2dPoint world = setup.unproject({h.nearest.point.x, h.nearest.point.y});
        out.points.push_back(float(world.x));
        out.points.push_back(float(world.y));
    }
}

void pickArea(const SceneView2d& view, float x1, float y1, float x2, float y2, uint64_t packed, PickArea2d& out)
{
    const View2dSetup setup(view);
    // The sum is non-finite if any corner coordinate is.
    if (!setup.valid() || !std::isfinite(x1 + y1 + x2 + y2))
        return;
    const uint32_t option = uint32_t(packed >> 32);
    // If touching, any marker or any part of a segment inside the rectangle counts. Otherwise
    // every marker and every segment end must be inside it.
    const bool touching = option == 1 || option == 0x3F800000u; // 1 as an integer or as a float
    const double rx0 = std::min(x1, x2), rx1 = std::max(x1, x2), ry0 = std::min(y1, y2), ry1 = std::max(y1, y2);
    auto inRect = [&](Vec2 p) { return p.x >= rx0 && p.x <= rx1 && p.y >= ry0 && p.y <= ry1; };
    for (const auto& s : collectStrokes(view, setup)) {
        // Empty strokes are skipped, because otherwise all_of would accept them vacuously.
        if (!(s.layer & maskOf(packed)) || (s.segments.empty() && s.markers.empty()))
            continue;
        bool hit;
        if (touching) {
            hit = std::any_of(s.markers.begin(), s.markers.end(), inRect);
            for (size_t i = 0; !hit && i + 1 < s.segments.size(); i += 2)
                hit = segmentMeetsRect(s.segments[i], s.segments[i + 1], rx0, ry0, rx1, ry1);
        } else {
            hit = std::all_of(s.markers.begin(), s.markers.end(), inRect)
                  && std::all_of(s.segments.begin(), s.segments.end(), inRect);
        }
        if (hit)
            out.hits.emplace_back(s.graphic);
    }
    for (const auto& g : out.hits)
        out.graphics.push_back(reinterpret_cast<Hxr2dGraphicHandle>(static_cast<Object*>(g.get())));
}

} // namespace hexar

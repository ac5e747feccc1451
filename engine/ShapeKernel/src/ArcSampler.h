#pragma once
// Chord sampling of circular and elliptical arcs: the point at angle t is
// C + a cos(t + offset) X + b sin(t + offset) Y; parameters are t.

#include "ShapeKernel/Context.h"

#include "AngleConstants.h"

#include <algorithm>
#include <cmath>

namespace mervik::geometry::detail {

// Number of chords for a sweep so that no chord strays from a circle of radius a by more than
// the clamped deviation, and no chord spans more than 3.75 degrees.
inline int arcStepCount(double sweep, double deviation, double a)
{
    if (std::fabs(a) <= 1e-7)
        return 64;
    double dev = deviation;
    if (dev > 2.0 * a || dev < 0.0)
        dev = 0.01 * a;
    if (a > 0.0 && dev > 0.0025 * a)
        dev = 0.0025 * a;
    const double m = dev / a;
    double stepAngle;
    if (!(m > 0.0)) {
        stepAngle = kPi / 16;
    } else if (m < 5e-6) {
        stepAngle = kTwoPi / 1000;
    } else if (1.0 - m <= -1.0) {
        stepAngle = kPi / 2;
    } else {
        stepAngle = std::min(2.0 * std::acos(1.0 - m), kPi / 4);
        if (!(stepAngle > 1e-10))
            return 64;
    }
    const double s = std::fabs(sweep);
    // The small allowance keeps an exact multiple of 3.75 degrees from gaining a step by rounding.
    const double byDeviation = std::trunc(s / stepAngle) + 1.0;
    const double byAngle = std::ceil(s / (kPi / 48) - 1e-9);
    return static_cast<int>(std::min(std::max(byDeviation, byAngle), 4096.0));
}

template <typename P, typename V>
bool sampleArcChords(double from, double to, double deviation, const P& center, const V& xAxis, const V& yAxis,
                     double a, double b, ArraySink<P>& points, ArraySink<double>& params, double angleOffset = 0.0)
{
    const double sweep = to - from;
    const int n = arcStepCount(sweep, deviation, a);
    const std::size_t samples = static_cast<std::size_t>(n) + 1;
    points.count = 0;
    params.count = 0;
    if (!points.data || !params.data || points.capacity < samples || params.capacity < samples)
        return false;
    const double step = sweep / n;
    const double cd = std::cos(step), sd = std::sin(step);
    double c = std::cos(from + angleOffset), s = std::sin(from + angleOffset);
    double t = from;
    for (std::size_t i = 0; i < samples; ++i) {
        points.data[i] = center + xAxis * (a * c) + yAxis * (b * s);
        params.data[i] = t;
        const double nc = c * cd - s * sd;
        s = s * cd + c * sd;
        c = nc;
        t += step;
    }
    points.count = samples;
    params.count = samples;
    return true;
}

// Whole-turn shift of an angle that brings it nearest to `target`.
inline double nearestTurn(double angle, double target)
{
    return angle + kTwoPi * std::round((target - angle) / kTwoPi);
}

// Reduces into [0, 2pi); a value within 1e-7 of 2pi becomes 0 when `snap`.
inline double reduceAngle(double angle, bool snap = true)
{
    double r = std::fmod(angle, kTwoPi);
    if (r < 0)
        r += kTwoPi;
    if (snap && std::fabs(r - kTwoPi) <= 1e-7)
        r = 0.0;
    return r;
}

} // namespace mervik::geometry::detail

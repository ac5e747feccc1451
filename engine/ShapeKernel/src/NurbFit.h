/*
 * Holds the fit points, parameters, derivatives and end conditions of a NURBS curve and turns them
 * into a cubic piecewise Bezier definition. Parameters and derivatives are either given explicitly
 * or derived on each rebuild from the points, the parameterization kind and the end tangents, and
 * after a rebuild the end tangents mirror the first and last derivative.
 */
#pragma once
// Fit data of the NURBS curves and the cubic Hermite rebuild from it.

#include "ShapeKernel/NurbCurve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervik::geometry {
namespace detail {

template <typename P, typename V>
struct FitCore
{
    std::vector<P> points;
    std::vector<double> params;
    std::vector<V> derivs;
    Tol fitTolerance = Context::gTol;
    KnotParameterization kind = kChord;
    V startTangent;
    V endTangent;
    bool hasFitData = false;
    bool explicitDerivs = false;
    bool explicitParams = false;
    bool startDefined = false;
    bool endDefined = false;

    // Drops values tied to the point count, so the next rebuild recomputes them.
    void clearDerived()
    {
        params.clear();
        derivs.clear();
        explicitParams = false;
        explicitDerivs = false;
    }

    // Builds the cubic definition; false (with a report) when the fit data cannot define one.
    bool rebuild(bool periodic, KnotVector& knots, std::vector<P>& cps)
    {
        const std::size_t n = points.size();
        // At least two points are needed, and a periodic fit needs three or more with the last
        // within equal-point distance of the first.
        if (!hasFitData || n < 2 || (periodic && (n < 3 || points.front().distanceTo(points.back()) > fitTolerance.equalPoint()))) {
            Context::reportError(kInvalidInput);
            return false;
        }
        if (!explicitParams) {
            params.assign(n, 0.0);
            for (std::size_t i = 1; i < n; ++i) {
                const double dist = points[i].distanceTo(points[i - 1]);
                // Chord steps by point distance, sqrt-chord by its square root, any other kind by
                // 1; a step at or below 1e-12 becomes 1, keeping the total positive. For (0,0),
                // (3,4), (3,4) with chord the steps are 5 and 1, giving 0, 5/6, 1 after
                // normalizing.
                double step = kind == kChord ? dist : (kind == kSqrtChord ? std::sqrt(dist) : 1.0);
                if (step <= 1e-12)
                    step = 1.0;
                params[i] = params[i - 1] + step;
            }
            const double total = params.back();
            for (std::size_t i = 1; i < n; ++i)
                params[i] /= total;
        } else if (params.size() != n) {
            Context::reportError(kInvalidInput);
            return false;
        }
        const auto& t = params;
        // Gaps are floored at 1e-12 so the divisions below never divide by zero.
        auto delta = [&](std::size_t i, std::size_t j) { return std::max(t[j] - t[i], 1e-12); };
        if (!explicitDerivs) {
            derivs.assign(n, V());
            if (periodic) {
                // A closed fit shares one end derivative: the mean of both defined tangents, the
                // single defined one, or a difference across the seam from points[1] to
                // points[n-2].
                V s;
                if (startDefined && endDefined)
                    s = (startTangent + endTangent) / 2;
                else if (startDefined)
                    s = startTangent;
                else if (endDefined)
                    s = endTangent;
                else
                    s = (points[1] - points[n - 2]) / std::max((t[n - 1] - t[n - 2]) + (t[1] - t[0]), 1e-12);
                derivs.front() = derivs.back() = s;
            } else {
                derivs.front() = startDefined ? startTangent : (points[1] - points[0]) / delta(0, 1);
                derivs.back() = endDefined ? endTangent : (points[n - 1] - points[n - 2]) / delta(n - 2, n - 1);
            }
            // Interior derivatives are central differences over the parameter gap between the
            // neighbours.
            for (std::size_t i = 1; i + 1 < n; ++i)
                derivs[i] = (points[i + 1] - points[i - 1]) / delta(i - 1, i + 1);
        } else if (derivs.size() != n) {
            Context::reportError(kInvalidInput);
            return false;
        }
        startTangent = derivs.front();
        endTangent = derivs.back();

        // Each span becomes a cubic Bezier whose inner control points lie a third of the parameter
        // gap along the end derivatives, so n points give 3n-2 control points; the shared
        // derivative keeps the tangent continuous at each fit point.
        cps.assign(1, points[0]);
        for (std::size_t j = 0; j + 1 < n; ++j) {
            const double h = delta(j, j + 1) / 3;
            cps.push_back(points[j] + derivs[j] * h);
            cps.push_back(points[j + 1] - derivs[j + 1] * h);
            cps.push_back(points[j + 1]);
        }
        knots = KnotVector(1e-9);
        // First and last parameters appear four times and interior ones three times, 3n+2 knots,
        // four more than the control points; for n = 3 that is 7 control points and 11 knots, and
        // the triple knots pass the curve through each fit point.
        for (int k = 0; k < 4; ++k)
            knots.append(t.front());
        for (std::size_t j = 1; j + 1 < n; ++j)
            for (int k = 0; k < 3; ++k)
                knots.append(t[j]);
        for (int k = 0; k < 4; ++k)
            knots.append(t.back());
        return true;
    }
};

} // namespace detail

struct NurbCurve2d::FitData : detail::FitCore<Point2d, Vector2d>
{
};
struct NurbCurve3d::FitData : detail::FitCore<Point3d, Vector3d>
{
};

} // namespace mervik::geometry

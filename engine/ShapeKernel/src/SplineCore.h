/*
 * Holds one B-spline or NURBS definition and the algorithms that run on it. The definition is a
 * degree, a knot vector, control points, optional weights and a periodic flag. It is templated on
 * the point type so the 2D and 3D classes share one body. The domain runs from knot(degree) to
 * knot(n()). Evaluation finds the knot span by bisection, builds the nonzero basis functions and
 * blends the weighted control points. Errors are reported through Context::reportError rather than
 * thrown, and knot reads clamp their index, so methods still run on data that fails valid().
 */
#pragma once
// The spline definition and its algorithms, shared by the 2D and 3D spline classes.

#include "ShapeKernel/Extents.h"
#include "ShapeKernel/Interval.h"
#include "ShapeKernel/KnotVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace mervik::geometry::detail {

template <typename P>
struct SplineCore
{
    // Must lie between 1 and n()-1 for valid(). The default of 1, with the default knots and two
    // points, describes a straight line.
    int degree = 1;
    // Needs exactly n()+degree+1 values in non-decreasing order. The four default values fit
    // degree 1 with two control points.
    KnotVector knots{0.0, 0.0, 1.0, 1.0};
    std::vector<P> points;
    // Empty means every weight is 1 (see weight()). Otherwise there is one weight per control
    // point.
    std::vector<double> weights;
    // Only a stored flag: span search, evaluation and the domain bounds here never read it, and
    // equals compares it.
    bool periodic = false;

    int n() const { return static_cast<int>(points.size()); }

    // Checks the degree range, the knot count n+p+1, the knot order and the weight count. Example:
    // degree 3 with 5 points needs 9 knots.
    bool valid() const
    {
        const int p = degree;
        return p > 0 && p < n() && knots.length() == static_cast<std::uint64_t>(n() + p + 1)
            && knots.isNonDecreasing() && (weights.empty() || weights.size() == points.size());
    }
    // Reports kInvalidInput when valid() fails. Either way the data is left as it is.
    bool validate() const
    {
        if (valid())
            return true;
        Context::reportError(kInvalidInput);
        return false;
    }
    // Indexing by degree and control point count stays inside the arrays.
    bool indexable() const
    {
        return degree > 0 && degree < n() && knots.length() == static_cast<std::uint64_t>(n() + degree + 1);
    }
    // Clamps the index to the knot array, so reads past either end return the first or last knot.
    // An empty vector reads as 0.
    double knot(std::int64_t i) const
    {
        if (knots.isEmpty())
            return 0.0;
        const std::int64_t last = static_cast<std::int64_t>(knots.length()) - 1;
        return knots[static_cast<std::uint64_t>(std::clamp<std::int64_t>(i, 0, last))];
    }
    double start() const { return knot(degree); }
    double end() const { return knot(n()); }
    double weight(int i) const
    {
        return i >= 0 && static_cast<std::size_t>(i) < weights.size() ? weights[static_cast<std::size_t>(i)] : 1.0;
    }

    // Returns s with knot(s) <= u < knot(s+1), kept within [degree, n()-1]. Example: degree 2,
    // knots {0,0,0,0.5,1,1,1}, n()=4, u=0.7 gives low=2, high=4, mid=3. Since knot(3)=0.5 <= 0.7 <
    // knot(4)=1, it returns 3 at once.
    int span(double u) const
    {
        const double tol = knots.tolerance();
        const int p = degree;
        // A parameter at the end, within tolerance, goes to the last span. There the half-open
        // test of the loop could never hold.
        if (u >= knot(n()) - tol)
            return n() - 1;
        if (u <= knot(p) + tol)
            return p;
        int low = p, high = n(), mid = (low + high) / 2;
        // The cap keeps knots that break the ordering rule from looping forever.
        for (int guard = 0; guard < 200 && (u < knot(mid) || u >= knot(mid + 1)); ++guard) {
            if (u < knot(mid))
                high = mid;
            else
                low = mid;
            mid = (low + high) / 2;
        }
        return mid;
    }

    P eval(double u) const
    {
        if (!indexable())
            return points.empty() ? P() : points.front();
        const int p = degree;
        // Parameters outside the domain evaluate at the nearer end.
        u = std::clamp(u, start(), end());
        const int s = span(u);
        const double tol = knots.tolerance();
        std::vector<double> heap;
        // Stack room covers degree 16 and lower, and higher degrees switch to the heap vector. N,
        // left and right each take degree+1 slots of the same buffer.
        std::array<double, 3 * 17> local{};
        double* N = local.data();
        if (p + 1 > 17) {
            heap.assign(3 * (p + 1), 0.0);
            N = heap.data();
        }
        double* left = N + (p + 1);
        double* right = left + (p + 1);
        N[0] = 1.0;
        // Raises the basis one degree per pass until N holds the degree+1 nonzero functions of
        // span s. N[r] belongs to control point s-degree+r.
        for (int j = 1; j <= p; ++j) {
            left[j] = u - knot(s + 1 - j);
            right[j] = knot(s + j) - u;
            double saved = 0.0;
            for (int r = 0; r < j; ++r) {
                const double d = right[r + 1] + left[j - r];
                // A zero-length knot gap, from repeated knots, contributes nothing instead of
                // dividing by zero.
                const double temp = std::fabs(d) <= tol ? 0.0 : N[r] / d;
                N[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            N[j] = saved;
        }
        P num;
        double den = 0.0;
        // Scales each point by basis times weight and divides the sum by the summed products; with
        // all weights 1 this is the plain B-spline. Example: degree 1, knots {0,0,1,1}, points A
        // and B, u=0.25 gives span 1 and N = {0.75, 0.25}, so the result is 0.75A + 0.25B.
        for (int j = 0; j <= p; ++j) {
            const int i = s - p + j;
            const double w = N[j] * weight(i);
            num += points[static_cast<std::size_t>(i)].asVector() * w;
            den += w;
        }
        // A vanishing denominator falls back to the first control point of the span.
        if (std::fabs(den) <= tol)
            return points[static_cast<std::size_t>(s - p)];
        return num / den;
    }

    // Reverses points and weights and mirrors the knots about the domain midpoint. The domain
    // stays the same, and parameter start+end-u now gives the old point at u. Example: degree 1,
    // knots {0,0,1,3,3}: the sum is 3, so the new knots are {0,0,2,3,3}.
    void reverse()
    {
        std::reverse(points.begin(), points.end());
        std::reverse(weights.begin(), weights.end());
        // The knots are not yet rewritten, so the sum uses the old domain.
        const double sum = start() + end();
        const std::uint64_t m = knots.length();
        std::vector<double> k(m);
        for (std::uint64_t i = 0; i < m; ++i)
            k[i] = sum - knots[m - 1 - i];
        knots.setValues(k);
    }

    // Maps every knot linearly so the old domain [a,b] becomes [lo,hi]. Example: mapping [0,3] to
    // [0,1] sends knot 1 to 1/3.
    bool setInterval(const Interval& range)
    {
        validate();
        if (!range.isBounded() || range.upperBound() < range.lowerBound()) {
            Context::reportError(kInvalidInput);
            return false;
        }
        const double a = start(), b = end();
        // A zero-length domain cannot be scaled and is reported as singular.
        if (std::fabs(b - a) <= knots.tolerance()) {
            Context::reportError(kSingular);
            return false;
        }
        const double lo = range.lowerBound(), hi = range.upperBound();
        for (std::uint64_t i = 0; i < knots.length(); ++i)
            knots[i] = (knots[i] - a) * (hi - lo) / (b - a) + lo;
        return true;
    }

    // Writes first and checks the whole vector afterwards. If the order breaks, it restores the
    // old value and reports kInvalidInput.
    bool setKnot(int index, double value)
    {
        if (index < 0 || static_cast<std::uint64_t>(index) >= knots.length()) {
            Context::reportError(kIndexOutOfRange);
            return false;
        }
        const double old = knots[static_cast<std::uint64_t>(index)];
        knots[static_cast<std::uint64_t>(index)] = value;
        if (!knots.isNonDecreasing()) {
            knots[static_cast<std::uint64_t>(index)] = old;
            Context::reportError(kInvalidInput);
            return false;
        }
        return true;
    }

    // Samples 257 evenly spaced parameters and returns the curve point at the nearest sample, with
    // no refinement. On ties the earlier parameter wins.
    P closest(const P& q) const
    {
        const double a = start(), b = end();
        if (std::fabs(b - a) <= knots.tolerance())
            return eval(a);
        double bestT = a;
        double bestD = eval(a).distanceSqrdTo(q);
        for (int i = 1; i <= 256; ++i) {
            const double t = a + i * (b - a) / 256;
            const double d = eval(t).distanceSqrdTo(q);
            if (d < bestD) {
                bestD = d;
                bestT = t;
            }
        }
        return eval(bestT);
    }

    // Empty weights, or weights all within the knot tolerance of 1, count as non-rational.
    bool isRational() const
    {
        for (double w : weights)
            if (std::fabs(w - 1.0) > knots.tolerance())
                return true;
        return false;
    }

    // Requires equal degree, flag and counts. Knots and weights are then compared within
    // tol.equalPoint(), and points by isEqualTo.
    template <typename Other>
    bool equals(const Other& o, const Tol& tol) const
    {
        if (degree != o.degree || periodic != o.periodic || knots.length() != o.knots.length()
            || points.size() != o.points.size() || weights.size() != o.weights.size())
            return false;
        const double e = tol.equalPoint();
        for (std::uint64_t i = 0; i < knots.length(); ++i)
            if (std::fabs(knots[i] - o.knots[i]) > e)
                return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!points[i].isEqualTo(o.points[i], tol))
                return false;
        for (std::size_t i = 0; i < weights.size(); ++i)
            if (std::fabs(weights[i] - o.weights[i]) > e)
                return false;
        return true;
    }

    // Returns the degree minus the multiplicity at that knot, never below 0. Example: degree 3 and
    // a knot of multiplicity 2 give 1.
    int continuity(int index) const
    {
        if (index < 0 || static_cast<std::uint64_t>(index) >= knots.length()) {
            Context::reportError(kIndexOutOfRange);
            return 0;
        }
        return std::max(0, degree - knots.multiplicityAt(static_cast<std::uint64_t>(index)));
    }
};

} // namespace mervik::geometry::detail

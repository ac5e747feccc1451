/*
 * Keeps a list of knot values with a comparison tolerance in a heap-held State. It answers range,
 * membership, multiplicity and distinct-value queries under that tolerance. Whether the knots are
 * non-decreasing is computed on demand and cached in State. Every mutator, including the writable
 * operator[], resets that cache through changed(). Moves hand over the State and give the source a
 * fresh empty one, so d is not left null.
 */
#include "ShapeKernel/KnotVector.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mervik::geometry {

namespace {
enum Order : std::int8_t { Unknown = 0, Ordered = 1, Unordered = 2 };
}

struct KnotVector::State
{
    std::vector<double> knots;
    double tol = 1e-9;
    // Result of the ordering check, kept until the knots or the tolerance change. Atomic so that
    // concurrent const readers of one vector may fill it.
    mutable std::atomic<std::int8_t> order{Unknown};

    State() = default;
    // std::atomic cannot be copied, so the cached order is copied by value explicitly.
    State(const State& o) : knots(o.knots), tol(o.tol), order(o.order.load(std::memory_order_relaxed)) {}
    State& operator=(const State& o)
    {
        knots = o.knots;
        tol = o.tol;
        order.store(o.order.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    // Resets the cached ordering; called after each change to the knots or the tolerance.
    void changed() { order.store(Unknown, std::memory_order_relaxed); }
};

KnotVector::KnotVector(double tol) : d(std::make_unique<State>())
{
    d->tol = tol;
}
KnotVector::KnotVector(ArrayView<double> values, double tol) : KnotVector(tol)
{
    if (!values.empty())
        d->knots.assign(values.begin(), values.end());
}
KnotVector::KnotVector(std::initializer_list<double> values, double tol) : KnotVector(tol)
{
    d->knots.assign(values.begin(), values.end());
}
KnotVector::KnotVector(const KnotVector& other) : d(std::make_unique<State>(*other.d)) {}
// The moved-from vector gets a default State, so it is empty with tolerance 1e-9 rather than null.
KnotVector::KnotVector(KnotVector&& other) noexcept : d(std::move(other.d))
{
    other.d = std::make_unique<State>();
}
KnotVector& KnotVector::operator=(const KnotVector& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
KnotVector& KnotVector::operator=(KnotVector&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = std::make_unique<State>();
    }
    return *this;
}
KnotVector::~KnotVector() = default;

std::uint64_t KnotVector::length() const
{
    return d->knots.size();
}
bool KnotVector::isEmpty() const
{
    return d->knots.empty();
}
double KnotVector::tolerance() const
{
    return d->tol;
}
void KnotVector::setTolerance(double tol)
{
    d->tol = tol;
    d->changed();
}
// front() and back() need at least one knot.
double KnotVector::startParam() const
{
    return d->knots.front();
}
double KnotVector::endParam() const
{
    return d->knots.back();
}
double KnotVector::operator[](std::uint64_t i) const
{
    return d->knots[i];
}
double& KnotVector::operator[](std::uint64_t i)
{
    d->changed();
    return d->knots[i];
}
bool KnotVector::copyValues(ArraySink<double>& sink) const
{
    return sink.assign(d->knots.data(), d->knots.size());
}
void KnotVector::setValues(ArrayView<double> values)
{
    if (values.empty())
        d->knots.clear();
    else
        d->knots.assign(values.begin(), values.end());
    d->changed();
}
KnotVector& KnotVector::append(double value)
{
    d->knots.push_back(value);
    d->changed();
    return *this;
}
void KnotVector::clear()
{
    d->knots.clear();
    d->changed();
}

bool KnotVector::contains(double x) const
{
    if (d->knots.empty())
        return false;
    return d->knots.front() - d->tol <= x && x <= d->knots.back() + d->tol;
}

bool KnotVector::isOn(double x) const
{
    for (double k : d->knots)
        if (std::fabs(k - x) <= d->tol)
            return true;
    return false;
}

// Adjacent knots may descend by up to the tolerance: with tol 1e-9, {0, 1, 1 - 1e-10} counts as
// ordered. Concurrent first calls may both scan and store the same answer.
bool KnotVector::isNonDecreasing() const
{
    const std::int8_t known = d->order.load(std::memory_order_relaxed);
    if (known != Unknown)
        return known == Ordered;
    bool ordered = true;
    for (std::size_t i = 0; ordered && i + 1 < d->knots.size(); ++i)
        ordered = !(d->knots[i] > d->knots[i + 1] + d->tol);
    d->order.store(ordered ? Ordered : Unordered, std::memory_order_relaxed);
    return ordered;
}

// Counts the contiguous knots on both sides that are within tolerance of knot i, itself included:
// {0, 0, 0, 1, 2, 2} at i = 1 gives 3. An index past the end gives 0.
int KnotVector::multiplicityAt(std::uint64_t i) const
{
    const auto& k = d->knots;
    if (i >= k.size())
        return 0;
    int m = 1;
    for (std::uint64_t j = i; j > 0 && std::fabs(k[j - 1] - k[i]) <= d->tol; --j)
        ++m;
    for (std::uint64_t j = i + 1; j < k.size() && std::fabs(k[j] - k[i]) <= d->tol; ++j)
        ++m;
    return m;
}

// Each knot is compared with the last value kept, so a run is represented by its first knot. A
// failed append empties the sink and returns false.
bool KnotVector::getDistinctKnots(ArraySink<double>& values) const
{
    values.count = 0;
    for (double k : d->knots) {
        if (values.count > 0 && std::fabs(k - values.data[values.count - 1]) <= d->tol)
            continue;
        if (!values.append(k)) {
            values.count = 0;
            return false;
        }
    }
    return true;
}

// A run's length is appended when the next distinct value starts, and once more after the loop:
// {0, 0, 0, 1, 2, 2} gives values {0, 1, 2} and multiplicities {3, 1, 2}.
bool KnotVector::getDistinctKnots(ArraySink<double>& values, ArraySink<int>& multiplicities) const
{
    values.count = 0;
    multiplicities.count = 0;
    auto fail = [&] {
        values.count = 0;
        multiplicities.count = 0;
        return false;
    };
    int run = 0;
    for (double k : d->knots) {
        if (values.count > 0 && std::fabs(k - values.data[values.count - 1]) <= d->tol) {
            ++run;
            continue;
        }
        if (values.count > 0 && !multiplicities.append(run))
            return fail();
        if (!values.append(k))
            return fail();
        run = 1;
    }
    if (values.count > 0 && !multiplicities.append(run))
        return fail();
    return true;
}

} // namespace mervik::geometry

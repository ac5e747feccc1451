#pragma once
// Knot values of a B-spline with the tolerance under which two knots are equal. Stores what it
// is given: no sorting, merging or validation.

#include "ShapeKernel/Context.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace mervik::geometry {

class KnotVector
{
public:
    explicit KnotVector(double tol = 1e-9);
    KnotVector(ArrayView<double> values, double tol = 1e-9);
    KnotVector(std::initializer_list<double> values, double tol = 1e-9);
    KnotVector(const KnotVector& other);
    KnotVector(KnotVector&& other) noexcept;
    KnotVector& operator=(const KnotVector& other);
    KnotVector& operator=(KnotVector&& other) noexcept;
    ~KnotVector();

    std::uint64_t length() const;
    bool isEmpty() const;
    double tolerance() const;
    void setTolerance(double tol);
    double startParam() const;
    double endParam() const;
    double operator[](std::uint64_t i) const;
    // The reference is meant for an immediate write: the ordering check is cached and only
    // invalidated when this operator (or another modifier) is called.
    double& operator[](std::uint64_t i);
    bool copyValues(ArraySink<double>& sink) const;

    void setValues(ArrayView<double> values);
    KnotVector& append(double value);
    void clear();

    bool contains(double x) const;
    bool isOn(double x) const;
    // Checked once per change of the knots or the tolerance.
    bool isNonDecreasing() const;
    int multiplicityAt(std::uint64_t i) const;
    bool getDistinctKnots(ArraySink<double>& values) const;
    bool getDistinctKnots(ArraySink<double>& values, ArraySink<int>& multiplicities) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace mervik::geometry

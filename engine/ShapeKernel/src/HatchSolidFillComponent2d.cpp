/*
 * Stores one outer point loop and a list of further loops behind a uniquely owned Record. Copies
 * deep-copy the whole Record, while moves only hand over the pointer. Readers get non-owning
 * ArrayViews or a copy into an ArraySink. outer() and holes() return the stored vectors for
 * in-place editing.
 */
#include "ShapeKernel/HatchSolidFillComponent2d.h"

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

struct HatchSolidFillComponent2d::Record
{
    Loop outer;
    std::vector<Loop> holes;
};

HatchSolidFillComponent2d::HatchSolidFillComponent2d() : d(std::make_unique<Record>()) {}

HatchSolidFillComponent2d::HatchSolidFillComponent2d(Loop outer, std::vector<Loop> holes)
    : d(std::make_unique<Record>(Record{std::move(outer), std::move(holes)}))
{
}

// A null source pointer, as the defaulted moves leave behind, is copied as an empty Record, so the
// copy still owns one.
HatchSolidFillComponent2d::HatchSolidFillComponent2d(const HatchSolidFillComponent2d& other)
    : d(other.d ? std::make_unique<Record>(*other.d) : std::make_unique<Record>())
{
}

HatchSolidFillComponent2d::HatchSolidFillComponent2d(HatchSolidFillComponent2d&& other) noexcept = default;

HatchSolidFillComponent2d& HatchSolidFillComponent2d::operator=(const HatchSolidFillComponent2d& other)
{
    if (this != &other)
        d = other.d ? std::make_unique<Record>(*other.d) : std::make_unique<Record>();
    return *this;
}

HatchSolidFillComponent2d& HatchSolidFillComponent2d::operator=(HatchSolidFillComponent2d&& other) noexcept = default;

HatchSolidFillComponent2d::~HatchSolidFillComponent2d() = default;

ArrayView<HatchSolidFillComponent2d::Point2d> HatchSolidFillComponent2d::outerView() const
{
    // An empty loop yields a null pointer with size zero rather than data() of an empty vector.
    return ArrayView<Point2d>(d->outer.empty() ? nullptr : d->outer.data(), d->outer.size());
}

std::size_t HatchSolidFillComponent2d::holeCount() const
{
    return d->holes.size();
}

bool HatchSolidFillComponent2d::holeView(std::size_t index, ArrayView<Point2d>& view) const
{
    // An out-of-range index clears the caller's view and returns false. An empty hole still
    // returns true, with a null, zero-size view.
    if (index >= d->holes.size()) {
        view = ArrayView<Point2d>();
        return false;
    }
    const Loop& hole = d->holes[index];
    view = ArrayView<Point2d>(hole.empty() ? nullptr : hole.data(), hole.size());
    return true;
}

bool HatchSolidFillComponent2d::copyOuter(ArraySink<Point2d>& sink) const
{
    // The count is reset first, so an empty outer loop succeeds with zero points. Otherwise
    // success is whatever assign reports.
    sink.count = 0;
    if (d->outer.empty())
        return true;
    return sink.assign(d->outer.data(), d->outer.size());
}

// Views taken earlier can dangle once this loop is resized through the returned reference.
HatchSolidFillComponent2d::Loop& HatchSolidFillComponent2d::outer()
{
    return d->outer;
}

std::vector<HatchSolidFillComponent2d::Loop>& HatchSolidFillComponent2d::holes()
{
    return d->holes;
}

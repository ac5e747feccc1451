/*
 * Out-of-line bodies for the adapter's value types SimpleLoop, RebuildResult and Result, each of
 * which keeps its data behind a unique_ptr record. Copying duplicates the record. Moving a
 * SimpleLoop or a Result hands over the pointer, while RebuildResult moves its lists field by
 * field and keeps its own record. Indexed loop access goes through one bounds-checked helper. The
 * helper returns a view on the loop, or an empty view and false past the end. Result's getters
 * read the Record that normalizeLoops fills.
 */
#include "ShapeKernel/GeHatchRawAdapter.h"

#include "GeHatchRawAdapterRecord.h"
#include "RecordCopy.h"

using mervik::geometry::ArrayView;

namespace {

using mervik::geometry::detail::viewOf;

bool loopView(const std::vector<GeHatchRawAdapter::Loop>& loops, std::uint64_t index, GeHatchRawAdapter::PointView& view)
{
    // Past the end, the view is reset as well as false being returned, so a caller never keeps a
    // stale view.
    if (index >= loops.size()) {
        view = GeHatchRawAdapter::PointView();
        return false;
    }
    view = viewOf(loops[index]);
    return true;
}

template <typename R>
std::unique_ptr<R> copyRecord(const std::unique_ptr<R>& source)
{
    // A source without a record, such as a SimpleLoop or Result left behind by a move, copies into
    // a fresh default record instead of being dereferenced.
    return source ? std::make_unique<R>(*source) : std::make_unique<R>();
}

} // namespace

// SimpleLoop

struct GeHatchRawAdapter::SimpleLoop::Record
{
    std::int32_t depth = 0;
    bool outerBoundary = false;
    // Until set, a new loop is a fill boundary and not an outer boundary, at depth 0 with no
    // points.
    bool fillBoundary = true;
    Loop points;
};

GeHatchRawAdapter::SimpleLoop::SimpleLoop() : d(std::make_unique<Record>()) {}
GeHatchRawAdapter::SimpleLoop::SimpleLoop(const SimpleLoop& other) : d(copyRecord(other.d)) {}
// The defaulted move hands over the record pointer and leaves the source without one until it is
// assigned again.
GeHatchRawAdapter::SimpleLoop::SimpleLoop(SimpleLoop&& other) noexcept = default;
GeHatchRawAdapter::SimpleLoop& GeHatchRawAdapter::SimpleLoop::operator=(const SimpleLoop& other)
{
    // Self-assignment is skipped. Otherwise the new record is built before the old one is
    // released.
    if (this != &other)
        d = copyRecord(other.d);
    return *this;
}
GeHatchRawAdapter::SimpleLoop& GeHatchRawAdapter::SimpleLoop::operator=(SimpleLoop&& other) noexcept = default;
GeHatchRawAdapter::SimpleLoop::~SimpleLoop() = default;

std::int32_t GeHatchRawAdapter::SimpleLoop::depth() const { return d->depth; }
void GeHatchRawAdapter::SimpleLoop::setDepth(std::int32_t depth) { d->depth = depth; }
bool GeHatchRawAdapter::SimpleLoop::isOuterBoundary() const { return d->outerBoundary; }
void GeHatchRawAdapter::SimpleLoop::setOuterBoundary(bool value) { d->outerBoundary = value; }
bool GeHatchRawAdapter::SimpleLoop::isFillBoundary() const { return d->fillBoundary; }
void GeHatchRawAdapter::SimpleLoop::setFillBoundary(bool value) { d->fillBoundary = value; }
std::uint64_t GeHatchRawAdapter::SimpleLoop::pointCount() const { return d->points.size(); }
GeHatchRawAdapter::PointView GeHatchRawAdapter::SimpleLoop::pointsView() const { return viewOf(d->points); }

bool GeHatchRawAdapter::SimpleLoop::pointAt(std::uint64_t index, Point2d& point) const
{
    if (index >= d->points.size())
        return false;
    point = d->points[index];
    return true;
}

void GeHatchRawAdapter::SimpleLoop::setPoints(PointView points)
{
    // An empty view clears the points without its begin and end being used.
    if (points.empty())
        d->points.clear();
    else
        d->points.assign(points.begin(), points.end());
}

// RebuildResult

GeHatchRawAdapter::RebuildResult::RebuildResult() : d(std::make_unique<Data>()) {}
GeHatchRawAdapter::RebuildResult::RebuildResult(const RebuildResult& other) : d(std::make_unique<Data>(*other.d)) {}

// The new object gets an empty record first and then takes the lists through move assignment.
GeHatchRawAdapter::RebuildResult::RebuildResult(RebuildResult&& other) noexcept : d(std::make_unique<Data>())
{
    *this = std::move(other);
}

GeHatchRawAdapter::RebuildResult& GeHatchRawAdapter::RebuildResult::operator=(const RebuildResult& other)
{
    // The copy goes into the existing record, which keeps its allocation.
    if (this != &other)
        *d = *other.d;
    return *this;
}

// Moves the lists; the source keeps empty lists and its fill rule and fallback policy.
GeHatchRawAdapter::RebuildResult& GeHatchRawAdapter::RebuildResult::operator=(RebuildResult&& other) noexcept
{
    if (this == &other)
        return *this;
    Data& s = *other.d;
    d->boundaryLoops = std::move(s.boundaryLoops);
    d->boundaryLoopDepths = std::move(s.boundaryLoopDepths);
    d->boundaryLoopTypeFlags = std::move(s.boundaryLoopTypeFlags);
    d->boundaryLoopSourceIds = std::move(s.boundaryLoopSourceIds);
    d->outerLoops = std::move(s.outerLoops);
    d->outerLoopDepths = std::move(s.outerLoopDepths);
    d->holeLoops = std::move(s.holeLoops);
    d->holeLoopDepths = std::move(s.holeLoopDepths);
    d->appliedFillRule = s.appliedFillRule;
    d->fallbackPolicy = s.fallbackPolicy;
    // Clearing after the moves leaves the source's lists empty, whatever state the moved-from
    // vectors were in.
    s.boundaryLoops.clear();
    s.boundaryLoopDepths.clear();
    s.boundaryLoopTypeFlags.clear();
    s.boundaryLoopSourceIds.clear();
    s.outerLoops.clear();
    s.outerLoopDepths.clear();
    s.holeLoops.clear();
    s.holeLoopDepths.clear();
    return *this;
}

GeHatchRawAdapter::RebuildResult::~RebuildResult() = default;

GeHatchRawAdapter::RebuildResult::FillRule GeHatchRawAdapter::RebuildResult::appliedFillRule() const
{
    return d->appliedFillRule;
}
GeHatchRawAdapter::RebuildResult::FallbackPolicy GeHatchRawAdapter::RebuildResult::fallbackPolicy() const
{
    return d->fallbackPolicy;
}
std::uint64_t GeHatchRawAdapter::RebuildResult::boundaryLoopCount() const { return d->boundaryLoops.size(); }
std::uint64_t GeHatchRawAdapter::RebuildResult::outerLoopCount() const { return d->outerLoops.size(); }
std::uint64_t GeHatchRawAdapter::RebuildResult::holeLoopCount() const { return d->holeLoops.size(); }
bool GeHatchRawAdapter::RebuildResult::boundaryLoopView(std::uint64_t index, PointView& view) const
{
    return loopView(d->boundaryLoops, index, view);
}
bool GeHatchRawAdapter::RebuildResult::outerLoopView(std::uint64_t index, PointView& view) const
{
    return loopView(d->outerLoops, index, view);
}
bool GeHatchRawAdapter::RebuildResult::holeLoopView(std::uint64_t index, PointView& view) const
{
    return loopView(d->holeLoops, index, view);
}
ArrayView<std::int32_t> GeHatchRawAdapter::RebuildResult::boundaryLoopDepthsView() const
{
    return viewOf(d->boundaryLoopDepths);
}
ArrayView<std::uint32_t> GeHatchRawAdapter::RebuildResult::boundaryLoopTypeFlagsView() const
{
    return viewOf(d->boundaryLoopTypeFlags);
}
ArrayView<std::int32_t> GeHatchRawAdapter::RebuildResult::boundaryLoopSourceIdsView() const
{
    return viewOf(d->boundaryLoopSourceIds);
}
ArrayView<std::int32_t> GeHatchRawAdapter::RebuildResult::outerLoopDepthsView() const
{
    return viewOf(d->outerLoopDepths);
}
ArrayView<std::int32_t> GeHatchRawAdapter::RebuildResult::holeLoopDepthsView() const
{
    return viewOf(d->holeLoopDepths);
}
// Mutable access to the lists; normalizeLoops reads the rebuild output through the const overload.
GeHatchRawAdapter::RebuildResult::Data& GeHatchRawAdapter::RebuildResult::data() { return *d; }
const GeHatchRawAdapter::RebuildResult::Data& GeHatchRawAdapter::RebuildResult::data() const { return *d; }

// Result

GeHatchRawAdapter::Result::Result() : d(std::make_unique<Record>()) {}
GeHatchRawAdapter::Result::Result(const Result& other) : d(copyRecord(other.d)) {}
GeHatchRawAdapter::Result::Result(Result&& other) noexcept = default;
GeHatchRawAdapter::Result& GeHatchRawAdapter::Result::operator=(const Result& other)
{
    if (this != &other)
        d = copyRecord(other.d);
    return *this;
}
GeHatchRawAdapter::Result& GeHatchRawAdapter::Result::operator=(Result&& other) noexcept = default;
GeHatchRawAdapter::Result::~Result() = default;

bool GeHatchRawAdapter::Result::isValid() const { return d->valid; }
void GeHatchRawAdapter::Result::setValid(bool valid) { d->valid = valid; }
std::uint64_t GeHatchRawAdapter::Result::sweepEventCount() const { return d->sweepEventCount; }
void GeHatchRawAdapter::Result::setSweepEventCount(std::uint64_t count) { d->sweepEventCount = count; }
GeHatchRawAdapter::PointView GeHatchRawAdapter::Result::primaryOuterLoopView() const
{
    return viewOf(d->primaryOuterLoop);
}
std::uint64_t GeHatchRawAdapter::Result::primaryInnerLoopCount() const { return d->primaryInnerLoops.size(); }
// Inner loops keep the order in which normalizeLoops gathered them.
bool GeHatchRawAdapter::Result::primaryInnerLoopView(std::uint64_t index, PointView& view) const
{
    return loopView(d->primaryInnerLoops, index, view);
}
std::uint64_t GeHatchRawAdapter::Result::solidFillComponentCount() const { return d->components.size(); }
bool GeHatchRawAdapter::Result::solidFillComponentAt(std::uint64_t index, HatchSolidFillComponent2d& component) const
{
    if (index >= d->components.size())
        return false;
    component = d->components[index];
    return true;
}
std::uint64_t GeHatchRawAdapter::Result::fillBoundaryCount() const { return d->fillBoundaries.size(); }
bool GeHatchRawAdapter::Result::fillBoundaryView(std::uint64_t index, PointView& view) const
{
    return loopView(d->fillBoundaries, index, view);
}

const GeHatchRawAdapter::RebuildResult& GeHatchRawAdapter::Result::rebuildResult() const
{
    return d->rebuildResult;
}

void GeHatchRawAdapter::Result::clear()
{
    // Clearing swaps in a fresh default record: not valid, no loops and a sweep count of 0.
    d = std::make_unique<Record>();
}

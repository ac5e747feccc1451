/*
 * Gives value semantics and accessors to the applier's Segment and Result and to the applier
 * itself, each of which keeps its state in a Record behind d. A Segment is read-only here; the
 * layout code fills it through LinetypeApplierAccess. A Result holds the segments together with
 * counts of exact-parameter and fallback-parameter segments, and refreshRatios derives two ratios
 * from those counts. The applier stores three optional resolver callbacks, each with its own
 * context. LinetypeApplierAccess::record hands out an applier's record, or a shared empty one when
 * the applier has none.
 */
#include "LinetypeRecords.h"
#include "RecordCopy.h"

#include <new>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;
using mervik::geometry::Point3d;

// ---- Segment

LinetypeApplier::Segment::Segment() : d(std::make_unique<Record>()) {}
// Destroys the segment's record, including its dash and points.
LinetypeApplier::Segment::~Segment() = default;
LinetypeApplier::Segment::Segment(const Segment& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeApplier::Segment& LinetypeApplier::Segment::operator=(const Segment& other)
{
    if (this != &other)
        mervik::geometry::detail::assignRecord(d, other.d);
    return *this;
}
// The whole record moves: the source's element and points go with it, and a moved-from segment
// is only destroyed or assigned, so nothing is left to allocate for it.
LinetypeApplier::Segment::Segment(Segment&& other) noexcept : d(std::move(other.d)) {}
LinetypeApplier::Segment& LinetypeApplier::Segment::operator=(Segment&& other) noexcept
{
    if (this != &other)
        d = std::move(other.d);
    return *this;
}

LinetypeApplier::SegmentType LinetypeApplier::Segment::type() const { return d->type; }
LinetypeApplier::ParamSource LinetypeApplier::Segment::paramSource() const { return d->paramSource; }
double LinetypeApplier::Segment::startParam() const { return d->startParam; }
double LinetypeApplier::Segment::endParam() const { return d->endParam; }
double LinetypeApplier::Segment::markerParam() const { return d->markerParam; }
const LinetypeDash& LinetypeApplier::Segment::dash() const { return d->dash; }
bool LinetypeApplier::Segment::isTextFill() const { return d->isTextFill; }
std::uint64_t LinetypeApplier::Segment::pointCount() const { return d->points.size(); }
// An empty point list gives a null data pointer rather than a pointer into an empty vector. The
// view is tied to this segment's storage.
ArrayView<Point3d> LinetypeApplier::Segment::pointsView() const
{
    return ArrayView<Point3d>(d->points.empty() ? nullptr : d->points.data(), d->points.size());
}
// Returns whatever the sink reports for the full point list.
bool LinetypeApplier::Segment::copyPoints(ArraySink<Point3d>& sink) const
{
    return sink.assign(d->points.data(), d->points.size());
}

// ---- Result

void LinetypeApplier::Result::Record::refreshRatios()
{
    // The sum is taken in double so two large int32 counts cannot overflow. Example: 3 exact and 1
    // fallback give ratios 0.75 and 0.25. When there are no segments, both ratios become 0 instead
    // of dividing by zero.
    const double n = double(exactSegmentCount) + double(fallbackSegmentCount);
    if (n <= 0.0) {
        exactRatio = 0.0;
        fallbackRatio = 0.0;
        return;
    }
    exactRatio = exactSegmentCount / n;
    fallbackRatio = fallbackSegmentCount / n;
}

namespace {

// Copies the scalars of a result record (everything but the segments).
void copyScalars(LinetypeApplierAccess::ResultRecord& to, const LinetypeApplierAccess::ResultRecord& from)
{
    to.valid = from.valid;
    to.totalLength = from.totalLength;
    to.exactSegmentCount = from.exactSegmentCount;
    to.fallbackSegmentCount = from.fallbackSegmentCount;
    to.exactRatio = from.exactRatio;
    to.fallbackRatio = from.fallbackRatio;
}

} // namespace

LinetypeApplier::Result::Result() : d(std::make_unique<Record>()) {}
LinetypeApplier::Result::~Result() = default;
LinetypeApplier::Result::Result(const Result& other) : d(std::make_unique<Record>(*other.d)) {}
LinetypeApplier::Result& LinetypeApplier::Result::operator=(const Result& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}
// The new result gets a fresh record. After taking the scalars and segments, the source is
// cleared, so it is left invalid and empty but still usable.
LinetypeApplier::Result::Result(Result&& other) : d(std::make_unique<Record>())
{
    copyScalars(*d, *other.d);
    d->segments = std::move(other.d->segments);
    other.clear();
}
LinetypeApplier::Result& LinetypeApplier::Result::operator=(Result&& other)
{
    if (this != &other) {
        copyScalars(*d, *other.d);
        d->segments = std::move(other.d->segments);
        other.clear();
    }
    return *this;
}

bool LinetypeApplier::Result::isValid() const { return d->valid; }
void LinetypeApplier::Result::setValid(bool valid) { d->valid = valid; }
double LinetypeApplier::Result::getTotalLength() const { return d->totalLength; }
void LinetypeApplier::Result::setTotalLength(double length) { d->totalLength = length; }
// The count setters do not touch the ratios. Call refreshRatios after changing either count.
std::int32_t LinetypeApplier::Result::getExactSegmentCount() const { return d->exactSegmentCount; }
void LinetypeApplier::Result::setExactSegmentCount(std::int32_t count) { d->exactSegmentCount = count; }
std::int32_t LinetypeApplier::Result::getFallbackSegmentCount() const { return d->fallbackSegmentCount; }
void LinetypeApplier::Result::setFallbackSegmentCount(std::int32_t count) { d->fallbackSegmentCount = count; }
double LinetypeApplier::Result::getExactRatio() const { return d->exactRatio; }
double LinetypeApplier::Result::getFallbackRatio() const { return d->fallbackRatio; }

std::uint64_t LinetypeApplier::Result::segmentCount() const { return d->segments.size(); }
// Unchecked access: the index must be below segmentCount.
const LinetypeApplier::Segment& LinetypeApplier::Result::segmentAt(std::uint64_t index) const
{
    return d->segments[index];
}
LinetypeApplier::Segment& LinetypeApplier::Result::segmentAt(std::uint64_t index) { return d->segments[index]; }
ArrayView<LinetypeApplier::Segment> LinetypeApplier::Result::segmentsView() const
{
    return ArrayView<Segment>(d->segments.empty() ? nullptr : d->segments.data(), d->segments.size());
}

// Copies the segment. On allocation failure it returns false with the segment list unchanged. The
// exact and fallback counts are not updated here.
bool LinetypeApplier::Result::appendSegment(const Segment& segment)
{
    try {
        d->segments.push_back(segment);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Returns whatever the sink reports for the full segment list.
bool LinetypeApplier::Result::copySegments(ArraySink<Segment>& sink) const
{
    return sink.assign(d->segments.data(), d->segments.size());
}

void LinetypeApplier::Result::refreshRatios() { d->refreshRatios(); }

// Resets every scalar and drops all segments, leaving the result invalid.
void LinetypeApplier::Result::clear()
{
    d->valid = false;
    d->totalLength = 0.0;
    d->exactSegmentCount = 0;
    d->fallbackSegmentCount = 0;
    d->exactRatio = 0.0;
    d->fallbackRatio = 0.0;
    d->segments.clear();
}

// ---- Applier

const LinetypeApplierAccess::ApplierRecord& LinetypeApplierAccess::record(const LinetypeApplier& applier)
{
    // A moved-from applier has a null d. Reads and copies then see a static empty record instead
    // of dereferencing null.
    static const ApplierRecord kEmpty;
    return applier.d ? *applier.d : kEmpty;
}

LinetypeApplier::LinetypeApplier() : d(std::make_unique<Record>()) {}
LinetypeApplier::~LinetypeApplier() = default;
LinetypeApplier::LinetypeApplier(const LinetypeApplier& other)
    : d(std::make_unique<Record>(LinetypeApplierAccess::record(other)))
{
}
LinetypeApplier& LinetypeApplier::operator=(const LinetypeApplier& other)
{
    // The replacement record is built before the old one is released. If allocation throws, this
    // applier keeps its old state.
    if (this != &other)
        d = std::make_unique<Record>(LinetypeApplierAccess::record(other));
    return *this;
}
// Afterwards other.d is null. Access::record covers reads and copies of such an applier.
LinetypeApplier::LinetypeApplier(LinetypeApplier&& other) noexcept : d(std::move(other.d)) {}
LinetypeApplier& LinetypeApplier::operator=(LinetypeApplier&& other) noexcept
{
    if (this != &other)
        d = std::move(other.d);
    return *this;
}

// The context is kept only when a function is given. Clearing the function also resets the context
// to its default.
void LinetypeApplier::setTextStyleResolverStable(TextStyleResolver fn, CallbackContext ctx)
{
    d->textStyle = fn;
    d->textStyleContext = fn ? ctx : CallbackContext();
}
// Removes the text style resolver by passing a null function, which also resets its context.
void LinetypeApplier::clearTextStyleResolver() { setTextStyleResolverStable(nullptr, {}); }
void LinetypeApplier::setTextOutlineResolverStable(TextOutlineResolver fn, CallbackContext ctx)
{
    // The context is kept only with a non-null function and is otherwise reset to its default.
    d->textOutline = fn;
    d->textOutlineContext = fn ? ctx : CallbackContext();
}
void LinetypeApplier::setShapeOutlineResolverStable(ShapeOutlineResolver fn, CallbackContext ctx)
{
    // The context is kept only with a non-null function and is otherwise reset to its default.
    d->shapeOutline = fn;
    d->shapeOutlineContext = fn ? ctx : CallbackContext();
}

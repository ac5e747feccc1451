/*
 * Implements a pattern line as a record held behind a pointer: an angle, a base point, an offset
 * and a list of dashes, with value semantics. Every constructor allocates the record, so d is
 * never null, even in a moved-from object. The move constructor builds an empty record and then
 * reuses move assignment. A move copies the scalar fields and takes the dash vector, so the source
 * keeps its old angle, base and offset but has no dashes. Dashes can be read as a view, copied
 * into a sink, replaced as a whole or appended one at a time.
 */
#include "ShapeKernel/HatchLine.h"

#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

struct HatchLine::Record
{
    double angle = 0.0;
    double baseX = 0.0;
    double baseY = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    std::vector<double> dashes;
};

HatchLine::HatchLine() : d(std::make_unique<Record>()) {}

HatchLine::HatchLine(double angle, double baseX, double baseY, double offsetX, double offsetY, ArrayView<double> dashes)
    : d(std::make_unique<Record>(Record{angle, baseX, baseY, offsetX, offsetY, {}}))
{
    // Going through setDashes means an empty view clears the list instead of reading its range.
    setDashes(dashes);
}

HatchLine::HatchLine(const HatchLine& other) : d(std::make_unique<Record>(*other.d)) {}

HatchLine::HatchLine(HatchLine&& other) noexcept : d(std::make_unique<Record>())
{
    *this = std::move(other);
}

HatchLine& HatchLine::operator=(const HatchLine& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

HatchLine& HatchLine::operator=(HatchLine&& other) noexcept
{
    if (this == &other)
        return *this;
    d->angle = other.d->angle;
    d->baseX = other.d->baseX;
    d->baseY = other.d->baseY;
    d->offsetX = other.d->offsetX;
    d->offsetY = other.d->offsetY;
    d->dashes = std::move(other.d->dashes);
    // Clearing after the move gives the source a defined empty dash list. The standard only
    // promises a moved-from vector is valid but unspecified.
    other.d->dashes.clear();
    return *this;
}

HatchLine::~HatchLine() = default;

double HatchLine::angle() const { return d->angle; }
void HatchLine::setAngle(double value) { d->angle = value; }
double HatchLine::baseX() const { return d->baseX; }
void HatchLine::setBaseX(double value) { d->baseX = value; }
double HatchLine::baseY() const { return d->baseY; }
void HatchLine::setBaseY(double value) { d->baseY = value; }
double HatchLine::offsetX() const { return d->offsetX; }
void HatchLine::setOffsetX(double value) { d->offsetX = value; }
double HatchLine::offsetY() const { return d->offsetY; }
void HatchLine::setOffsetY(double value) { d->offsetY = value; }

std::uint64_t HatchLine::dashCount() const
{
    return d->dashes.size();
}

ArrayView<double> HatchLine::dashesView() const
{
    // An empty list yields a null data pointer rather than whatever data() returns for an empty
    // vector.
    return ArrayView<double>(d->dashes.empty() ? nullptr : d->dashes.data(), d->dashes.size());
}

void HatchLine::setDashes(ArrayView<double> dashes)
{
    if (dashes.empty())
        d->dashes.clear();
    else
        d->dashes.assign(dashes.begin(), dashes.end());
}

void HatchLine::appendDash(double value)
{
    d->dashes.push_back(value);
}

void HatchLine::clearDashes()
{
    d->dashes.clear();
}

bool HatchLine::copyDashes(ArraySink<double>& sink) const
{
    // The whole list goes through the sink's assign, and its result is returned unchanged.
    return sink.assign(d->dashes.data(), d->dashes.size());
}

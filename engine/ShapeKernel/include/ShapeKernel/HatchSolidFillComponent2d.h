#pragma once
// One region of a solid fill: an outer loop with the holes cut out of it.

#include "ShapeKernel/Point2d.h"

#include <cstddef>
#include <memory>
#include <vector>

// Holds one owned record. Copies are deep; a move takes the record over and leaves the source
// without one, so a moved-from component may only be destroyed or assigned to.
class HatchSolidFillComponent2d
{
public:
    using Point2d = mervik::geometry::Point2d;
    using Loop = std::vector<Point2d>;

    HatchSolidFillComponent2d();
    HatchSolidFillComponent2d(Loop outer, std::vector<Loop> holes);
    HatchSolidFillComponent2d(const HatchSolidFillComponent2d& other);
    HatchSolidFillComponent2d(HatchSolidFillComponent2d&& other) noexcept;
    HatchSolidFillComponent2d& operator=(const HatchSolidFillComponent2d& other);
    HatchSolidFillComponent2d& operator=(HatchSolidFillComponent2d&& other) noexcept;
    ~HatchSolidFillComponent2d();

    // Views borrow the stored points; valid until the component changes.
    mervik::geometry::ArrayView<Point2d> outerView() const;
    std::size_t holeCount() const;
    // False and a null view when index is not below holeCount().
    bool holeView(std::size_t index, mervik::geometry::ArrayView<Point2d>& view) const;
    // Copy-out rule: count 0 first; false and nothing written when the sink is too small.
    bool copyOuter(mervik::geometry::ArraySink<Point2d>& sink) const;

    // Mutable access for the code that builds components.
    Loop& outer();
    std::vector<Loop>& holes();

private:
    struct Record;
    std::unique_ptr<Record> d;
};

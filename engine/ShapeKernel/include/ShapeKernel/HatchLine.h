#pragma once
// One family of parallel dashed lines of a hatch pattern.

#include "ShapeKernel/Context.h"

#include <memory>

// Holds one owned record (five numbers and the dashes). Copies are deep; a move copies the
// numbers and takes the dashes over, the source keeping its numbers and no dashes.
class HatchLine
{
public:
    HatchLine();
    HatchLine(double angle, double baseX, double baseY, double offsetX, double offsetY,
              mervik::geometry::ArrayView<double> dashes = {});
    HatchLine(const HatchLine& other);
    HatchLine(HatchLine&& other) noexcept;
    HatchLine& operator=(const HatchLine& other);
    HatchLine& operator=(HatchLine&& other) noexcept;
    ~HatchLine();

    // Radians; angleRadians is the same field under the pattern records' name.
    double angle() const;
    void setAngle(double value);
    double angleRadians() const { return angle(); }
    void setAngleRadians(double value) { setAngle(value); }
    double baseX() const;
    void setBaseX(double value);
    double baseY() const;
    void setBaseY(double value);
    double offsetX() const;
    void setOffsetX(double value);
    double offsetY() const;
    void setOffsetY(double value);

    // Positive a dash, negative a gap, zero a dot. The view is valid until the dashes change.
    std::uint64_t dashCount() const;
    mervik::geometry::ArrayView<double> dashesView() const;
    // A view with a null data pointer counts as empty.
    void setDashes(mervik::geometry::ArrayView<double> dashes);
    void assignDashes(mervik::geometry::ArrayView<double> dashes) { setDashes(dashes); }
    // Count set to 0 first; false, count 0, when the sink cannot take every dash.
    bool copyDashes(mervik::geometry::ArraySink<double>& sink) const;
    void appendDash(double value);
    void clearDashes();

private:
    struct Record;
    std::unique_ptr<Record> d;
};

#pragma once
// Records and static operations of the hatching code.

#include "ShapeKernel/Point2d.h"

class HatchDiscretizer
{
public:
    // One stroke of a hatch line, from start to end.
    struct StrokeSegment2d
    {
        mervik::geometry::Point2d start;
        mervik::geometry::Point2d end;

        bool operator==(const StrokeSegment2d& o) const
        {
            return start.x == o.start.x && start.y == o.start.y && end.x == o.end.x && end.y == o.end.y;
        }
    };
};

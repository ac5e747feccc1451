#pragma once
// Records behind the linetype applier's handles, shared by its accessors and the layout.
// Library-internal: the line-weight and packing code read and amend laid geometry in place here.

#include "ShapeKernel/LinetypeApplier.h"

#include <vector>

struct LinetypeApplier::Segment::Record
{
    SegmentType type = Dash;
    ParamSource paramSource = None;
    double startParam = 0.0;
    double endParam = 0.0;
    double markerParam = 0.0;
    LinetypeDash dash;
    bool isTextFill = false;
    std::vector<mervik::geometry::Point3d> points;
};

struct LinetypeApplier::Result::Record
{
    bool valid = false;
    double totalLength = 0.0;
    std::int32_t exactSegmentCount = 0;
    std::int32_t fallbackSegmentCount = 0;
    double exactRatio = 0.0;
    double fallbackRatio = 0.0;
    std::vector<Segment> segments;

    void refreshRatios();
};

struct LinetypeApplier::Record
{
    TextStyleResolver textStyle = nullptr;
    CallbackContext textStyleContext;
    TextOutlineResolver textOutline = nullptr;
    CallbackContext textOutlineContext;
    ShapeOutlineResolver shapeOutline = nullptr;
    CallbackContext shapeOutlineContext;
};

struct LinetypeApplierAccess
{
    using SegmentRecord = LinetypeApplier::Segment::Record;
    using ResultRecord = LinetypeApplier::Result::Record;
    using ApplierRecord = LinetypeApplier::Record;

    static SegmentRecord& record(LinetypeApplier::Segment& segment) { return *segment.d; }
    static ResultRecord& record(LinetypeApplier::Result& result) { return *result.d; }
    // Empty slots when the applier's record was moved away.
    static const ApplierRecord& record(const LinetypeApplier& applier);

    static std::vector<LinetypeApplier::Segment>& segments(LinetypeApplier::Result& result)
    {
        return result.d->segments;
    }
    static std::vector<mervik::geometry::Point3d>& points(LinetypeApplier::Segment& segment)
    {
        return segment.d->points;
    }
};

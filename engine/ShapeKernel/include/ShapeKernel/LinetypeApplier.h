#pragma once
// Lays a Linetype along one 2D or 3D curve: dashes, gaps, dots and text, shape and
// complex-symbol markers, each with its curve parameters and points.
//
// apply() is const and reentrant: several threads may use one applier with different results,
// provided the installed resolvers are themselves safe to call concurrently. Resolvers are
// called synchronously on the calling thread. Results and segments are not synchronised.

#include "ShapeKernel/Linetype.h"
#include "ShapeKernel/Point3d.h"

#include <cstdint>
#include <memory>

namespace mervik::geometry {
class Curve2d;
class Curve3d;
} // namespace mervik::geometry

struct LinetypeApplierAccess;

class LinetypeApplier
{
public:
    enum SegmentType : std::int32_t { Dash = 0, Gap = 1, Dot = 2, Text = 3, Shape = 4, ComplexSymbol = 5 };
    // Where a segment's parameters came from: the curve's own inversion, or the length table.
    enum ParamSource : std::int32_t { None = 0, Exact = 1, Fallback = 2 };

    // Handed back unchanged to every resolver call.
    struct CallbackContext
    {
        void* userData = nullptr;
    };

    // Anchor frame of a marker in world coordinates, rotation and scaled offset included.
    struct MarkerFrame
    {
        mervik::geometry::Point3d origin;
        mervik::geometry::Vector3d xAxis{1, 0, 0};
        mervik::geometry::Vector3d yAxis{0, 1, 0};
    };

    struct TextStyleInfo
    {
        double height = 1.0;
        double widthFactor = 1.0;
        double obliqueAngle = 0.0;
        double trackingFactor = 1.0;
        bool backward = false;
        bool upsideDown = false;
        bool vertical = false;
    };

    // True: `info` is the marker's style.
    using TextStyleResolver = bool (*)(std::uint64_t styleHandle, TextStyleInfo& info, CallbackContext ctx);
    // Writes the text's outline into the sink (256 points); true when it handled the text.
    using TextOutlineResolver = bool (*)(const MarkerFrame& frame, const LinetypeDashView& view,
                                         const TextStyleInfo* style, mervik::geometry::ArraySink<mervik::geometry::Point3d>& sink,
                                         CallbackContext ctx);
    // Writes a shape's outline into the sink (256 points); the points written are kept either way.
    using ShapeOutlineResolver = bool (*)(const MarkerFrame& frame, const LinetypeDashView& view,
                                          mervik::geometry::ArraySink<mervik::geometry::Point3d>& sink,
                                          CallbackContext ctx);

    class Segment
    {
    public:
        Segment();
        ~Segment();
        Segment(const Segment& other);
        Segment& operator=(const Segment& other);
        // The moved-from segment may only be destroyed or assigned.
        Segment(Segment&& other) noexcept;
        Segment& operator=(Segment&& other) noexcept;

        SegmentType type() const;
        ParamSource paramSource() const;
        double startParam() const;
        double endParam() const;
        // The end for dashes and gaps, the anchor for markers.
        double markerParam() const;
        // The element that produced the segment; for markers with offset and scale already scaled.
        const LinetypeDash& dash() const;
        bool isTextFill() const;
        std::uint64_t pointCount() const;
        // Valid until the segment changes.
        mervik::geometry::ArrayView<mervik::geometry::Point3d> pointsView() const;
        // False with count 0 when the sink cannot take every point.
        [[nodiscard]] bool copyPoints(mervik::geometry::ArraySink<mervik::geometry::Point3d>& sink) const;

    private:
        friend struct ::LinetypeApplierAccess;
        struct Record;
        std::unique_ptr<Record> d;
    };

    class Result
    {
    public:
        Result();
        ~Result();
        Result(const Result& other);
        Result& operator=(const Result& other);
        // The source is left cleared.
        Result(Result&& other);
        Result& operator=(Result&& other);

        bool isValid() const;
        void setValid(bool valid);
        double getTotalLength() const;
        void setTotalLength(double length);
        std::int32_t getExactSegmentCount() const;
        void setExactSegmentCount(std::int32_t count);
        std::int32_t getFallbackSegmentCount() const;
        void setFallbackSegmentCount(std::int32_t count);
        double getExactRatio() const;
        double getFallbackRatio() const;

        std::uint64_t segmentCount() const;
        // No bounds check: index < segmentCount() is the caller's duty.
        const Segment& segmentAt(std::uint64_t index) const;
        Segment& segmentAt(std::uint64_t index);
        // Valid until the result changes.
        mervik::geometry::ArrayView<Segment> segmentsView() const;
        // Appends a deep copy; false (list unchanged) only when the copy cannot be made.
        [[nodiscard]] bool appendSegment(const Segment& segment);
        // Copy-assigns into constructed slots; false with count 0 when they do not all fit.
        [[nodiscard]] bool copySegments(mervik::geometry::ArraySink<Segment>& sink) const;
        // Ratios from the two counts; both 0 when their sum is not positive.
        void refreshRatios();
        void clear();

    private:
        friend struct ::LinetypeApplierAccess;
        struct Record;
        std::unique_ptr<Record> d;
    };

    LinetypeApplier();
    ~LinetypeApplier();
    // Copies share the resolver functions and contexts.
    LinetypeApplier(const LinetypeApplier& other);
    LinetypeApplier& operator=(const LinetypeApplier& other);
    // The moved-from applier may only be destroyed or assigned.
    LinetypeApplier(LinetypeApplier&& other) noexcept;
    LinetypeApplier& operator=(LinetypeApplier&& other) noexcept;

    // Lays `linetype` along the curve into `result` (cleared first). `scale` multiplies every
    // element length (|scale| <= 1e-7 counts as 1, negative as 0); `tolerance` is the chordal
    // tolerance of the curve's sampling and arc-length inversion; `fitToClosedCurve` lets a closed
    // curve take a whole number of repetitions. False for an unbounded or unmeasurable curve and
    // for a linetype without a usable layout and without a visible dash.
    bool apply(const mervik::geometry::Curve3d& curve, const Linetype& linetype, Result& result, double scale,
               double tolerance, bool fitToClosedCurve) const;
    // The same for a 2D curve; points get z = 0.
    bool apply(const mervik::geometry::Curve2d& curve, const Linetype& linetype, Result& result, double scale,
               double tolerance, bool fitToClosedCurve) const;

    // A null function empties the slot.
    void setTextStyleResolverStable(TextStyleResolver fn, CallbackContext ctx);
    void clearTextStyleResolver();
    void setTextOutlineResolverStable(TextOutlineResolver fn, CallbackContext ctx);
    void setShapeOutlineResolverStable(ShapeOutlineResolver fn, CallbackContext ctx);

private:
    friend struct ::LinetypeApplierAccess;
    struct Record;
    std::unique_ptr<Record> d;
};

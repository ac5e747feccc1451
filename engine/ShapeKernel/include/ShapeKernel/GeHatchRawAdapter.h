#pragma once
// Raw hatch boundaries in, fillable regions out: the records of boundary normalisation and the
// normalisation itself.
//
// Loops are closed implicitly (last point back to the first). Normalised outer loops run
// counter-clockwise and holes clockwise. Every call runs on its caller's thread and keeps no state;
// records are not synchronised (one writer at a time, distinct records on any thread).

#include "ShapeKernel/HatchSolidFillComponent2d.h"

#include <cstdint>
#include <memory>
#include <vector>

class GeHatchRawAdapter
{
public:
    using Point2d = mervik::geometry::Point2d;
    using PointView = mervik::geometry::ArrayView<Point2d>;
    using Loop = std::vector<Point2d>;

    enum FillMode : std::uint32_t {
        Alternate = 0,
        Outermost = 1,
        PrimaryBoundary = 2,
    };

    // One rebuilt loop with its classification. Copies are deep; a move takes the record over and
    // leaves the source without one (then it may only be destroyed or assigned to).
    class SimpleLoop
    {
    public:
        SimpleLoop();
        SimpleLoop(const SimpleLoop& other);
        SimpleLoop(SimpleLoop&& other) noexcept;
        SimpleLoop& operator=(const SimpleLoop& other);
        SimpleLoop& operator=(SimpleLoop&& other) noexcept;
        ~SimpleLoop();

        std::int32_t depth() const;
        void setDepth(std::int32_t depth);
        bool isOuterBoundary() const;
        void setOuterBoundary(bool value);
        bool isFillBoundary() const;
        void setFillBoundary(bool value);
        std::uint64_t pointCount() const;
        PointView pointsView() const;
        // False at or beyond the end, leaving point as it was.
        bool pointAt(std::uint64_t index, Point2d& point) const;
        void setPoints(PointView points);

    private:
        struct Record;
        std::unique_ptr<Record> d;
    };

    // What the raw loop rebuild made of the raw loops. The four boundary lists are parallel; the
    // outer (even depth, counter-clockwise) and hole (odd depth, clockwise) lists are subsets of
    // the boundary loops with their own depth lists. A move leaves the source with empty lists and
    // its fill rule and fallback policy.
    class RebuildResult
    {
    public:
        enum FillRule : std::uint32_t {
            EvenOdd = 0,
            PrimaryBoundary = 1,
        };
        enum FallbackPolicy : std::uint32_t {
            None = 0,
            EvenOddFallback = 1,
        };

        RebuildResult();
        RebuildResult(const RebuildResult& other);
        RebuildResult(RebuildResult&& other) noexcept;
        RebuildResult& operator=(const RebuildResult& other);
        RebuildResult& operator=(RebuildResult&& other) noexcept;
        ~RebuildResult();

        FillRule appliedFillRule() const;
        FallbackPolicy fallbackPolicy() const;
        std::uint64_t boundaryLoopCount() const;
        std::uint64_t outerLoopCount() const;
        std::uint64_t holeLoopCount() const;
        // False and a null view at or beyond the count.
        bool boundaryLoopView(std::uint64_t index, PointView& view) const;
        bool outerLoopView(std::uint64_t index, PointView& view) const;
        bool holeLoopView(std::uint64_t index, PointView& view) const;
        mervik::geometry::ArrayView<std::int32_t> boundaryLoopDepthsView() const;
        mervik::geometry::ArrayView<std::uint32_t> boundaryLoopTypeFlagsView() const;
        mervik::geometry::ArrayView<std::int32_t> boundaryLoopSourceIdsView() const;
        mervik::geometry::ArrayView<std::int32_t> outerLoopDepthsView() const;
        mervik::geometry::ArrayView<std::int32_t> holeLoopDepthsView() const;

        // The record the rebuild fills in place.
        struct Data
        {
            std::vector<Loop> boundaryLoops;
            std::vector<std::int32_t> boundaryLoopDepths;
            std::vector<std::uint32_t> boundaryLoopTypeFlags;
            std::vector<std::int32_t> boundaryLoopSourceIds;
            std::vector<Loop> outerLoops;
            std::vector<std::int32_t> outerLoopDepths;
            std::vector<Loop> holeLoops;
            std::vector<std::int32_t> holeLoopDepths;
            FillRule appliedFillRule = EvenOdd;
            FallbackPolicy fallbackPolicy = None;
        };
        Data& data();
        const Data& data() const;

    private:
        std::unique_ptr<Data> d;
    };

    // The output of normalisation; valid exactly when the primary outer loop is not empty. Copies
    // are deep; a move takes the record over and leaves the source without one.
    class Result
    {
    public:
        Result();
        Result(const Result& other);
        Result(Result&& other) noexcept;
        Result& operator=(const Result& other);
        Result& operator=(Result&& other) noexcept;
        ~Result();

        bool isValid() const;
        void setValid(bool valid);
        std::uint64_t sweepEventCount() const;
        void setSweepEventCount(std::uint64_t count);
        // Counter-clockwise; empty when the result is not valid.
        PointView primaryOuterLoopView() const;
        std::uint64_t primaryInnerLoopCount() const;
        // False and a null view at or beyond the count.
        bool primaryInnerLoopView(std::uint64_t index, PointView& view) const;
        std::uint64_t solidFillComponentCount() const;
        // Copy-assigns into component; false out of range, leaving component as it was.
        bool solidFillComponentAt(std::uint64_t index, HatchSolidFillComponent2d& component) const;
        std::uint64_t fillBoundaryCount() const;
        bool fillBoundaryView(std::uint64_t index, PointView& view) const;
        // The rebuild record held whole (loops with depths, flags and source ids).
        const RebuildResult& rebuildResult() const;
        // Not valid, every list empty, a default rebuild result, sweep event count 0.
        void clear();

    private:
        friend class GeHatchRawAdapter;
        struct Record;
        std::unique_ptr<Record> d;
    };

    // Serves loop index into *points (copied at once) and *typeFlags; false aborts normalisation.
    using LoopAtCallback = bool (*)(std::uint64_t index, PointView* points, std::uint32_t* typeFlags,
                                    void* userData);

    struct RequestView
    {
        const Point2d* primaryPoints = nullptr;
        std::uint64_t primaryPointCount = 0;
        std::uint64_t loopCount = 0;
        LoopAtCallback loopAt = nullptr;
        void* userData = nullptr;
        std::uint32_t fillMode = Alternate;
        double tolerance = 1e-6;
        bool countSweepEvents = false;
    };

    struct OwnedRequest
    {
        Loop primaryLoop;
        std::vector<Loop> loops;
        // Parallel to loops; a loop without an entry has flags 0.
        std::vector<std::uint32_t> loopTypeFlags;
        std::uint32_t fillMode = Alternate;
        double tolerance = 1e-6;
        bool countSweepEvents = true;
    };

    GeHatchRawAdapter() = default;
    GeHatchRawAdapter(const GeHatchRawAdapter&) = default;
    GeHatchRawAdapter& operator=(const GeHatchRawAdapter&) { return *this; }
    GeHatchRawAdapter& operator=(GeHatchRawAdapter&&) noexcept { return *this; }

    // True when the result is valid. Returns false without touching result when the view has no
    // primary points, announces loops without a callback, or the callback fails or serves an empty
    // loop; any later failure leaves result reset (and the sweep event count when asked for).
    [[nodiscard]] static bool normalize(const RequestView& request, Result& result);
    // The same on owned data; the result is always reset first.
    [[nodiscard]] static bool normalizeOwned(const OwnedRequest& request, Result& result);

private:
    static bool normalizeLoops(const OwnedRequest& request, Result& result);
};

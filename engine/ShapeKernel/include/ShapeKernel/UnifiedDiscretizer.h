#pragma once
// One entry point from a drawing request (a plain curve, a curve with a linetype or a line weight,
// a solid or stroke hatch) to render-ready single-precision arrays: positions, normals, uvs and
// one index array, 16-bit up to 65,536 vertices and 32-bit beyond.

#include "ShapeKernel/Entity.h"
#include "ShapeKernel/HatchDiscretizer.h"
#include "ShapeKernel/Linetype.h"

#include <cstdint>
#include <memory>

class UnifiedDiscretizer
{
public:
    using Point3d = mervik::geometry::Point3d;
    template <class T>
    using ArrayView = mervik::geometry::ArrayView<T>;
    template <class T>
    using ArraySink = mervik::geometry::ArraySink<T>;

    enum Kind : std::uint32_t { Curve = 0, Linetype = 1, LineWeight = 2, HatchSolid = 3, HatchStroke = 4 };
    enum Topology : std::int32_t { Triangles = 1, Lines = 2, Points = 3 };

    // Before each call the points are empty, the flags 0 and the id -1; the points must stay
    // readable until the next call. Hole loops use the points only.
    using LoopCallback = bool (*)(std::uint64_t index, ArrayView<Point3d>* points, std::uint32_t* loopTypeFlags,
                                  std::int32_t* sourceLoopId, void* context);
    // The entity is cloned at once.
    using CurveCallback = bool (*)(std::uint64_t index, const mervik::geometry::Geometry** curve, void* context);

    // Filled completely by the caller and read during the call only.
    struct RequestView
    {
        std::uint32_t kind = Curve;
        const mervik::geometry::Geometry* curve = nullptr; // must be a Curve3d
        double deviation = 0.0;
        const ::Linetype* linetype = nullptr; // null: continuous
        double linetypeScale = 1.0;
        bool linetypeDetectClosed = false;
        const mervik::geometry::LineWeightDiscretizer::Params* lineWeight = nullptr;
        ArrayView<Point3d> outerPoints;
        std::uint64_t holeLoopCount = 0;
        LoopCallback holeLoopCallback = nullptr;
        void* holeLoopContext = nullptr;
        std::uint64_t boundaryLoopCount = 0;
        LoopCallback boundaryLoopCallback = nullptr;
        void* boundaryLoopContext = nullptr;
        std::uint64_t outerCurveCount = 0;
        CurveCallback outerCurveCallback = nullptr;
        void* outerCurveContext = nullptr;
        std::uint64_t holeCurveCount = 0;
        CurveCallback holeCurveCallback = nullptr;
        void* holeCurveContext = nullptr;
        double loopDeviation = 0.0;
        const HatchDiscretizer::Params* hatchParams = nullptr;
        const HatchDiscretizer::StrokeParams* strokeParams = nullptr;
    };

    // Caller-owned buffers for Result::copyMesh.
    struct MeshConfigView
    {
        std::int32_t topology = Triangles;
        ArraySink<float> positions;
        ArraySink<float> normals;
        ArraySink<float> uvs;
        ArraySink<float> colors;
        ArraySink<std::uint16_t> indices16;
        ArraySink<std::uint32_t> indices32;
    };

    // Counts are element counts (floats or indices). A moved-from result is invalid, topology 1,
    // with no arrays.
    class Result
    {
    public:
        Result();
        Result(const Result& other);
        Result(Result&& other) noexcept;
        Result& operator=(const Result& other);
        Result& operator=(Result&& other) noexcept;
        ~Result();

        // Releases the arrays and clears the flag; the topology stays.
        void clear();
        bool isValid() const;
        void setValid(bool valid);
        std::int32_t topology() const;
        std::uint32_t positionCount() const;
        std::uint32_t normalCount() const;
        std::uint32_t uvCount() const;
        std::uint32_t colorCount() const;
        std::uint32_t index16Count() const;
        std::uint32_t index32Count() const;

        bool copyPositions(ArraySink<float>& sink) const;
        bool copyNormals(ArraySink<float>& sink) const;
        bool copyUvs(ArraySink<float>& sink) const;
        bool copyColors(ArraySink<float>& sink) const;
        bool copyIndices16(ArraySink<std::uint16_t>& sink) const;
        bool copyIndices32(ArraySink<std::uint32_t>& sink) const;
        // Topology first, then the six arrays in order; stops at the first that fails (earlier
        // sinks keep their copies, the failing one has count 0, later ones are untouched).
        bool copyMesh(MeshConfigView& view) const;

    private:
        friend class UnifiedDiscretizer;
        struct Record;
        std::unique_ptr<Record> d;
    };

    // False with `result` untouched when the request cannot be taken (a curve that is not a
    // Curve3d, a count without a callback, a callback that fails or delivers no curve). Otherwise
    // the result is rebuilt and the return value is its valid flag.
    static bool discretize(const RequestView& request, Result& result);

    UnifiedDiscretizer() = default;
    UnifiedDiscretizer(const UnifiedDiscretizer&) = default;
    UnifiedDiscretizer& operator=(const UnifiedDiscretizer&) { return *this; }
    UnifiedDiscretizer& operator=(UnifiedDiscretizer&&) noexcept { return *this; }
};

#pragma once
// One curve drawn with a linetype and a line weight at once: the applier's segments become one
// thick-line mesh with dot markers or discs, and a render mesh; and the filled outline of such a
// drawing as closed counter-clockwise loops.

#include "ShapeKernel/LineWeightDiscretizer.h"
#include "ShapeKernel/LinetypeApplier.h"

#include <cstdint>
#include <memory>

struct LinetypeLineWeightAccess;

class LinetypeLineWeightDiscretizer
{
public:
    struct Params
    {
        double linetypeScale = 1.0;
        double linetypeTolerance = 0.001;
        bool linetypeDetectClosed = true;
        bool includeGaps = false;  // gaps are meshed like dashes
        bool includeDots = false;  // dots become markers or discs; otherwise skipped entirely
        bool dotsAsDiscs = false;  // true: filled discs in the mesh; false: marker centres
        std::int32_t dotDiscSegments = 12; // rim vertices, at least 3
        double dotRadiusScale = 0.5;       // times the absolute width at the dot
        double dotMinRadius = 0.001;
        mervik::geometry::LineWeightDiscretizer::Params lineWeight;
        double renderUvScale = 1.0;
    };

    // Handed back unchanged to every outline callback call.
    struct CallbackContext
    {
        void* userData = nullptr;
    };
    // Receives one closed loop; the view is valid during the call only. False stops the walk.
    using OutlineCallback = bool (*)(std::uint64_t loopIndex, mervik::geometry::ArrayView<mervik::geometry::Point3d> loop,
                                     CallbackContext ctx);

    class Result
    {
    public:
        Result();
        ~Result();
        Result(const Result& other);
        Result& operator=(const Result& other);
        // The moved-from result owns no record: it may only be destroyed or assigned to.
        Result(Result&& other) noexcept;
        Result& operator=(Result&& other) noexcept;

        bool isValid() const;
        void setValid(bool valid);
        void clear();

        const LinetypeApplier::Result& linetype() const;
        [[nodiscard]] bool copyLinetypeSegments(mervik::geometry::ArraySink<LinetypeApplier::Segment>& sink) const;
        const mervik::geometry::LineWeightDiscretizer::Mesh& mesh() const;
        const mervik::geometry::LineWeightDiscretizer::RenderMesh& renderMesh() const;
        [[nodiscard]] bool copyMeshVertices(mervik::geometry::ArraySink<mervik::geometry::Point3d>& sink) const;
        [[nodiscard]] bool copyMeshIndices(mervik::geometry::ArraySink<std::uint32_t>& sink) const;

        std::uint64_t dotMarkerCenterCount() const;
        // Valid until the result changes.
        mervik::geometry::ArrayView<mervik::geometry::Point3d> dotMarkerCentersView() const;
        [[nodiscard]] bool copyDotMarkerCenters(mervik::geometry::ArraySink<mervik::geometry::Point3d>& sink) const;
        void clearDotMarkerCenters();
        // False only when memory runs out.
        bool appendDotMarkerCenter(const mervik::geometry::Point3d& center);

    private:
        friend class LinetypeLineWeightDiscretizer;
        friend struct LinetypeLineWeightAccess;
        struct Record;
        std::unique_ptr<Record> d;
    };

    // Clears `result`, lays the linetype and meshes the drawn segments; returns the new valid flag.
    static bool apply(const mervik::geometry::Curve3d& curve, const Linetype& linetype, const Params& params,
                      Result& result);
    // The same for a 2D curve, lifted to z = 0.
    static bool apply(const mervik::geometry::Curve2d& curve, const Linetype& linetype, const Params& params,
                      Result& result);

    // Hands the closed, counter-clockwise outline loops of the drawn curve to `callback`, in order;
    // true when every loop was handed out and accepted.
    static bool extractCurve2dOutlineCCW(const mervik::geometry::Curve2d& curve, const Linetype& linetype,
                                         const Params& params, OutlineCallback callback, CallbackContext ctx);

    LinetypeLineWeightDiscretizer() = default;
    LinetypeLineWeightDiscretizer(const LinetypeLineWeightDiscretizer&) = default;
    LinetypeLineWeightDiscretizer& operator=(const LinetypeLineWeightDiscretizer&) { return *this; }
    LinetypeLineWeightDiscretizer& operator=(LinetypeLineWeightDiscretizer&&) noexcept { return *this; }
};

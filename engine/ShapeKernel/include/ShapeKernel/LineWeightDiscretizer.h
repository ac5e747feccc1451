#pragma once
// Thick lines: a polyline or curve becomes a band of triangles with caps and joins in the plane
// perpendicular to a normal, welded into an indexed Mesh, and a RenderMesh with normals and uvs.

#include "ShapeKernel/Point2d.h"
#include "ShapeKernel/Point3d.h"
#include "ShapeKernel/Vector3d.h"

#include <cstdint>
#include <memory>

// Line weight in hundredths of a millimetre; 0 and the negative values take a caller's fallback.
enum LineWeight : std::int32_t {
    kLineWeightByLineType = -3,
    kLineWeightByBlock = -2,
    kLineWeightByLayer = -1,
    kLineWeight000 = 0,
    kLineWeight005 = 5,
    kLineWeight009 = 9,
    kLineWeight013 = 13,
    kLineWeight015 = 15,
    kLineWeight018 = 18,
    kLineWeight020 = 20,
    kLineWeight025 = 25,
    kLineWeight030 = 30,
    kLineWeight035 = 35,
    kLineWeight040 = 40,
    kLineWeight050 = 50,
    kLineWeight053 = 53,
    kLineWeight060 = 60,
    kLineWeight070 = 70,
    kLineWeight080 = 80,
    kLineWeight090 = 90,
    kLineWeight100 = 100,
    kLineWeight106 = 106,
    kLineWeight120 = 120,
    kLineWeight140 = 140,
    kLineWeight158 = 158,
    kLineWeight200 = 200,
    kLineWeight211 = 211,
};

// Cap at each end of an open line; other values give no cap.
enum class LineEndStyle : std::int32_t { Round = 0, Flat = 1, Square = 2, Triangle = 3 };
// Join at each interior vertex; other values give no join.
enum class LineJoinStyle : std::int32_t { Round = 0, Miter = 1, Bevel = 2, Bisector = 3 };

namespace mervik::geometry {

class TtfFillTriangulator;
class Curve2d;
class Curve3d;
class Polyline3d;
struct LineWeightMeshAccess;

class LineWeightDiscretizer
{
public:
    // Widths are full widths in the units of the coordinates.
    struct Params
    {
        double width = 0.25;
        double startWidth = -1.0; // negative: `width`
        double endWidth = -1.0;   // negative: `width`
        ArrayView<double> vertexWidths;
        LineEndStyle endStyle = LineEndStyle::Flat;
        LineJoinStyle joinStyle = LineJoinStyle::Miter;
        double miterLimit = 10.0; // at most 1e-12: no limit
        std::int32_t roundSegments = 12;
        bool closed = false;
        double segmentTolerance = 0.001;
        Vector3d normal{0.0, 0.0, 1.0};
    };
    // The same fields, for callers that keep their own parameter blocks.
    struct ParamsView
    {
        double width = 0.25;
        double startWidth = -1.0;
        double endWidth = -1.0;
        ArrayView<double> vertexWidths;
        LineEndStyle endStyle = LineEndStyle::Flat;
        LineJoinStyle joinStyle = LineJoinStyle::Miter;
        double miterLimit = 10.0;
        std::int32_t roundSegments = 12;
        bool closed = false;
        double segmentTolerance = 0.001;
        Vector3d normal{0.0, 0.0, 1.0};
    };

    // Vertices and 32-bit indices, three per triangle. A moved-from mesh is empty and usable.
    class Mesh
    {
    public:
        Mesh();
        ~Mesh();
        Mesh(const Mesh& other);
        Mesh& operator=(const Mesh& other);
        Mesh(Mesh&& other) noexcept;
        Mesh& operator=(Mesh&& other) noexcept;

        void clear();
        std::uint64_t vertexCount() const;
        std::uint64_t indexCount() const;
        // Valid until the mesh changes.
        ArrayView<Point3d> verticesView() const;
        ArrayView<std::uint32_t> indicesView() const;
        // False with count 0 when the sink cannot take every element.
        bool copyVertices(ArraySink<Point3d>& sink) const;
        bool copyIndices(ArraySink<std::uint32_t>& sink) const;

    private:
        friend class TtfFillTriangulator;
        friend struct LineWeightMeshAccess;
        struct Storage;
        std::unique_ptr<Storage> d;
    };

    // A Mesh with one normal and one uv per vertex. A moved-from mesh is empty and usable.
    class RenderMesh
    {
    public:
        RenderMesh();
        ~RenderMesh();
        RenderMesh(const RenderMesh& other);
        RenderMesh& operator=(const RenderMesh& other);
        RenderMesh(RenderMesh&& other) noexcept;
        RenderMesh& operator=(RenderMesh&& other) noexcept;

        void clear();
        std::uint64_t vertexCount() const;
        std::uint64_t normalCount() const;
        std::uint64_t uvCount() const;
        std::uint64_t indexCount() const;
        ArrayView<Point3d> verticesView() const;
        ArrayView<Vector3d> normalsView() const;
        ArrayView<Point2d> uvsView() const;
        ArrayView<std::uint32_t> indicesView() const;
        bool copyVertices(ArraySink<Point3d>& sink) const;
        bool copyNormals(ArraySink<Vector3d>& sink) const;
        bool copyUvs(ArraySink<Point2d>& sink) const;
        bool copyIndices(ArraySink<std::uint32_t>& sink) const;

    private:
        friend class LineWeightDiscretizer;
        struct Storage;
        std::unique_ptr<Storage> d;
    };

    // Positive weights / 100; 0 and the negative values give the normalised fallback.
    static double lineWeightToMillimeters(LineWeight weight, double fallback);

    // Triangle lists: three points per triangle, counter-clockwise seen from the normal's tip.
    static bool discretizePolyline2d(ArrayView<Point2d> points, const Params& params, ArraySink<Point3d>& triangles);
    static bool discretizePolyline2d(ArrayView<Point2d> points, const ParamsView& params,
                                     ArraySink<Point3d>& triangles);
    static bool discretizePolyline3d(ArrayView<Point3d> points, const Params& params, ArraySink<Point3d>& triangles);
    static bool discretizePolyline3d(ArrayView<Point3d> points, const ParamsView& params,
                                     ArraySink<Point3d>& triangles);
    static bool discretizePolyline3d(const Polyline3d& polyline, const Params& params, ArraySink<Point3d>& triangles);
    static bool discretizeCurve2d(const Curve2d& curve, const Params& params, ArraySink<Point3d>& triangles);
    static bool discretizeCurve3d(const Curve3d& curve, const Params& params, ArraySink<Point3d>& triangles);

    // The same bands welded into a Mesh (vertices equal on a 1e-9 grid merge).
    static bool discretizePolyline2dMesh(ArrayView<Point2d> points, const Params& params, Mesh& mesh);
    static bool discretizePolyline3dMesh(ArrayView<Point3d> points, const Params& params, Mesh& mesh);
    static bool discretizePolyline3dMesh(const Polyline3d& polyline, const Params& params, Mesh& mesh);
    static bool discretizeCurve2dMesh(const Curve2d& curve, const Params& params, Mesh& mesh);
    static bool discretizeCurve3dMesh(const Curve3d& curve, const Params& params, Mesh& mesh);

    // Area-weighted vertex normals (`normal` where they vanish) and uvs projected on the plane of
    // `normal`, one unit per `uvScale`.
    static bool buildRenderMesh(const Mesh& mesh, const Vector3d& normal, RenderMesh& out, double uvScale);

    LineWeightDiscretizer() = default;
    LineWeightDiscretizer(const LineWeightDiscretizer&) = default;
    LineWeightDiscretizer& operator=(const LineWeightDiscretizer&) { return *this; }
    LineWeightDiscretizer& operator=(LineWeightDiscretizer&&) noexcept { return *this; }
};

} // namespace mervik::geometry

// The drawing classes live in the global namespace.
using LineWeightDiscretizer = mervik::geometry::LineWeightDiscretizer;

#pragma once
// Records and static operations of the hatching code: solid fills (triangle meshes) and stroke
// hatches (parallel scanline segments) of an outer loop with holes, in 2D or in a 3D plane.
//
// Loop type word (uint32 per loop): bit 0 (1) excludes a loop (on the outer loop the 2D solid fill
// fails), bit 2 (4) marks the outer loop in loop lists, bit 3 (8) marks a text box, bit 8 (256)
// excludes under fill style 0. A hole without a word counts as 2; the outer default is 6.
// fillStyle: 0 alternates by nesting depth, 1 keeps the outermost area only, 2 ignores holes.
//
// Every operation is reentrant and runs on its caller's thread. Records are not synchronised: one
// object must not be used by two threads at once. Copy operations into an ArraySink set its count
// to 0 first and return false, writing nothing, when it cannot take every element.

#include "ShapeKernel/HatchLine.h"
#include "ShapeKernel/LineWeightDiscretizer.h"
#include "ShapeKernel/LinetypeParser.h"
#include "ShapeKernel/Point2d.h"
#include "ShapeKernel/Point3d.h"
#include "ShapeKernel/Vector3d.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct StrokeDiagnosticsAccess;

// Evaluation settings of one pattern hatch, copied into PatternParams by
// HatchDiscretizer::applyEvalContextToPatternParams. `reserved0` and `reserved1` are read by nothing.
struct HatchEvalContext
{
    double resolution = 0.0;
    std::uint64_t reserved0 = 0;
    double patternCounterRotation = 0.0;
    std::uint32_t maxHatchLines = 0;
    std::uint32_t contextId = 0;
    bool adaptiveTolerance = false;
    std::int16_t contextVariant = 0;
    std::uint32_t adaptiveToleranceMinPoints = 0;
    bool strictDensityCheck = false;
    bool recenterLoops = true;
    bool skipDensityCheck = false;
    bool ignoreBoundaryPointLimit = false;
    std::uint32_t reserved1 = 0;
    std::uint32_t maxBoundaryPoints = 0;
    bool useHatchLineCache = true;
};

class HatchDiscretizer
{
public:
    using Point2d = mervik::geometry::Point2d;
    using Point3d = mervik::geometry::Point3d;
    using Vector3d = mervik::geometry::Vector3d;
    template <class T>
    using ArrayView = mervik::geometry::ArrayView<T>;
    template <class T>
    using ArraySink = mervik::geometry::ArraySink<T>;

    // Solid fill parameters.
    struct Params
    {
        std::vector<std::uint32_t> holeLoopTypes; // one word per hole, in hole order
        double tolerance = 1e-6;                  // the fill uses max(1e-9, tolerance)
        Vector3d normal{0.0, 0.0, 1.0};           // plane normal of 3D input; render-mesh direction
        std::int32_t fillStyle = 0;               // 0, 1 or 2; anything else fails the fill
        double uvScale = 1.0;
        std::uint32_t outerLoopType = 6;
        bool preferScanlineFill = false; // scanline trapezoids first instead of the region fill
        bool allowFillFallback = true;   // try the other method when the first fails
        std::uint32_t scanlineDivisions = 1024; // 0 counts as 1024

        ArrayView<std::uint32_t> holeLoopTypesView() const { return holeLoopTypes; }
        bool copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const;
        // A view with a null data pointer counts as empty.
        void assignHoleLoopTypes(ArrayView<std::uint32_t> types);
        void appendHoleLoopType(std::uint32_t type) { holeLoopTypes.push_back(type); }
        void clearHoleLoopTypes() { holeLoopTypes.clear(); }
    };

    // A finished solid fill: triangles (z = 0 for 2D input) and the render mesh built from them.
    // A moved-from result is cleared and usable.
    class Result
    {
    public:
        using Mesh = mervik::geometry::LineWeightDiscretizer::Mesh;
        using RenderMesh = mervik::geometry::LineWeightDiscretizer::RenderMesh;

        Result();
        Result(const Result& other);
        Result(Result&& other) noexcept;
        Result& operator=(const Result& other);
        Result& operator=(Result&& other) noexcept;
        ~Result();

        bool isValid() const;
        void setValid(bool valid);
        const Mesh& mesh() const;
        const RenderMesh& renderMesh() const;
        RenderMesh& renderMesh(); // filled in place by the solid discretizer
        std::uint64_t meshVertexCount() const;
        std::uint64_t meshIndexCount() const;
        std::uint64_t renderMeshVertexCount() const;
        std::uint64_t renderMeshIndexCount() const;
        ArrayView<Point3d> meshVerticesView() const;
        ArrayView<std::uint32_t> meshIndicesView() const;
        bool copyMeshVertices(ArraySink<Point3d>& sink) const;
        bool copyMeshIndices(ArraySink<std::uint32_t>& sink) const;
        bool copyRenderMeshVertices(ArraySink<Point3d>& sink) const;
        bool copyRenderMeshNormals(ArraySink<Vector3d>& sink) const;
        bool copyRenderMeshUvs(ArraySink<Point2d>& sink) const;
        bool copyRenderMeshIndices(ArraySink<std::uint32_t>& sink) const;
        void replaceMesh(Mesh mesh);
        void replaceRenderMesh(RenderMesh mesh);
        // Not valid, both meshes empty.
        void clear();

    private:
        struct Record;
        std::unique_ptr<Record> d;
    };

    // One boundary loop with its type word and the caller's id. A moved-from loop keeps its flags
    // and id and has no points.
    template <class P>
    class BoundaryLoop
    {
    public:
        BoundaryLoop();
        BoundaryLoop(const BoundaryLoop& other);
        BoundaryLoop(BoundaryLoop&& other) noexcept;
        BoundaryLoop& operator=(const BoundaryLoop& other);
        BoundaryLoop& operator=(BoundaryLoop&& other) noexcept;
        ~BoundaryLoop();

        std::uint32_t loopTypeFlags() const;
        void setLoopTypeFlags(std::uint32_t flags);
        std::int32_t sourceLoopId() const;
        void setSourceLoopId(std::int32_t id);
        std::uint64_t pointCount() const;
        ArrayView<P> pointsView() const;
        bool copyPoints(ArraySink<P>& sink) const;
        void assignPoints(ArrayView<P> points);
        void appendPoint(const P& point);
        void clearPoints();

    private:
        struct Record;
        std::unique_ptr<Record> d;
    };
    using BoundaryLoop2d = BoundaryLoop<Point2d>;
    using BoundaryLoop3d = BoundaryLoop<Point3d>;

    struct BoundaryLoop2dView
    {
        ArrayView<Point2d> points;
        std::uint32_t loopTypeFlags = 0;
        std::int32_t sourceLoopId = -1;
    };
    struct BoundaryLoop3dView
    {
        ArrayView<Point3d> points;
        std::uint32_t loopTypeFlags = 0;
        std::int32_t sourceLoopId = -1;
    };

    // One stroke of a hatch line, from start to end.
    struct StrokeSegment2d
    {
        Point2d start;
        Point2d end;

        bool operator==(const StrokeSegment2d& o) const
        {
            return start.x == o.start.x && start.y == o.start.y && end.x == o.end.x && end.y == o.end.y;
        }
    };
    struct StrokeSegment3d
    {
        Point3d start;
        Point3d end;

        bool operator==(const StrokeSegment3d& o) const
        {
            return start.x == o.start.x && start.y == o.start.y && start.z == o.start.z && end.x == o.end.x &&
                   end.y == o.end.y && end.z == o.end.z;
        }
    };

    // One scanline of a stroke hatch: its position on the sweep axis, active-edge counters, the
    // fill spans before text boxes were cut out (raw), the removed pieces (cut) and the final
    // segments. A moved-from scanline keeps its position and counters with empty lists.
    template <class Seg>
    class StrokeScanline
    {
    public:
        StrokeScanline();
        StrokeScanline(const StrokeScanline& other);
        StrokeScanline(StrokeScanline&& other) noexcept;
        StrokeScanline& operator=(const StrokeScanline& other);
        StrokeScanline& operator=(StrokeScanline&& other) noexcept;
        ~StrokeScanline();

        double position() const;
        void setPosition(double position);
        // 2D name of the position (hatch-frame x) and 3D name (d); both read the same field.
        double x() const { return position(); }
        void setX(double x) { setPosition(x); }
        double d() const { return position(); }
        void setD(double d) { setPosition(d); }
        std::int32_t fillActiveEdgesPre() const;
        void setFillActiveEdgesPre(std::int32_t n);
        std::int32_t fillActiveEdgesPost() const;
        void setFillActiveEdgesPost(std::int32_t n);
        std::int32_t textboxActiveEdgesPre() const;
        void setTextboxActiveEdgesPre(std::int32_t n);
        std::int32_t textboxActiveEdgesPost() const;
        void setTextboxActiveEdgesPost(std::int32_t n);

        std::uint64_t rawIntervalCount() const;
        std::uint64_t cutIntervalCount() const;
        std::uint64_t intervalCount() const;
        bool emptyIntervals() const; // the final list only
        bool copyRawIntervals(ArraySink<Seg>& sink) const;
        bool copyCutIntervals(ArraySink<Seg>& sink) const;
        bool copyIntervals(ArraySink<Seg>& sink) const;
        ArrayView<Seg> rawIntervalsView() const;
        ArrayView<Seg> cutIntervalsView() const;
        ArrayView<Seg> intervalsView() const;
        void assignRawIntervals(ArrayView<Seg> segments);
        void assignCutIntervals(ArrayView<Seg> segments);
        void assignIntervals(ArrayView<Seg> segments);
        void appendRawInterval(const Seg& segment);
        void appendCutInterval(const Seg& segment);
        void appendInterval(const Seg& segment);
        // Empties the three lists; position and counters stay.
        void clearIntervals();

    private:
        struct Record;
        std::unique_ptr<Record> m_d;
    };
    using StrokeScanline2d = StrokeScanline<StrokeSegment2d>;
    using StrokeScanline3d = StrokeScanline<StrokeSegment3d>;

    // Scanlines only. A moved-from result is cleared and usable.
    template <class Scan>
    class StrokeScanlineResult
    {
    public:
        StrokeScanlineResult();
        StrokeScanlineResult(const StrokeScanlineResult& other);
        StrokeScanlineResult(StrokeScanlineResult&& other) noexcept;
        StrokeScanlineResult& operator=(const StrokeScanlineResult& other);
        StrokeScanlineResult& operator=(StrokeScanlineResult&& other) noexcept;
        ~StrokeScanlineResult();

        void clear();
        bool isValid() const;
        void setValid(bool valid);
        std::uint64_t scanlineCount() const;
        bool emptyScanlines() const;
        ArrayView<Scan> scanlinesView() const;
        // No bounds check.
        const Scan& scanlineAt(std::uint64_t index) const;
        // Copy-assigns into the sink's constructed elements.
        bool copyScanlines(ArraySink<Scan>& sink) const;
        void reserveScanlines(std::uint64_t n);
        void appendScanline(const Scan& scanline);
        void appendScanline(Scan&& scanline);

    private:
        struct Record;
        std::unique_ptr<Record> d;
    };
    using StrokeScanlineResult2d = StrokeScanlineResult<StrokeScanline2d>;
    using StrokeScanlineResult3d = StrokeScanlineResult<StrokeScanline3d>;

    struct SweepMismatchSample
    {
        double x = 0.0;
        bool fillMismatch = false;
        bool textboxMismatch = false;
    };
    struct SweepMismatchHotspot
    {
        double x = 0.0;
        std::uint64_t count = 0;
        std::uint64_t fillCount = 0;
        std::uint64_t textboxCount = 0;
    };

    // Segments and the scanlines that produced them. A moved-from result is cleared and usable.
    template <class Seg, class Scan>
    class StrokeResult
    {
    public:
        StrokeResult();
        StrokeResult(const StrokeResult& other);
        StrokeResult(StrokeResult&& other) noexcept;
        StrokeResult& operator=(const StrokeResult& other);
        StrokeResult& operator=(StrokeResult&& other) noexcept;
        ~StrokeResult();

        void clear();
        bool isValid() const;
        void setValid(bool valid);
        std::uint64_t segmentCount() const;
        std::uint64_t scanlineCount() const;
        bool emptySegments() const;
        bool emptyScanlines() const;
        ArrayView<Seg> segmentsView() const;
        ArrayView<Scan> scanlinesView() const;
        // No bounds check.
        const Seg& segmentAt(std::uint64_t index) const;
        const Scan& scanlineAt(std::uint64_t index) const;
        bool copySegments(ArraySink<Seg>& sink) const;
        bool copyScanlines(ArraySink<Scan>& sink) const;
        void reserveSegments(std::uint64_t n);
        void reserveScanlines(std::uint64_t n);
        void appendSegment(const Seg& segment);
        void appendScanline(const Scan& scanline);
        void appendScanline(Scan&& scanline);

    protected:
        struct Record;
        Record& record() { return *d; }
        const Record& record() const { return *d; }

    private:
        std::unique_ptr<Record> d;
    };

    // The 2D result adds the sweep diagnostics, filled only when they were asked for.
    class StrokeResult2d : public StrokeResult<StrokeSegment2d, StrokeScanline2d>
    {
    public:
        using StrokeResult::StrokeResult;

        std::uint64_t sweepLineEventCount() const;
        void setSweepLineEventCount(std::uint64_t n);
        std::uint64_t sweepSnapshotMismatchCount() const;
        void setSweepSnapshotMismatchCount(std::uint64_t n);
        std::uint64_t sweepFillSnapshotMismatchCount() const;
        void setSweepFillSnapshotMismatchCount(std::uint64_t n);
        std::uint64_t sweepTextboxSnapshotMismatchCount() const;
        void setSweepTextboxSnapshotMismatchCount(std::uint64_t n);
        bool sweepRotExtentValid() const;
        void setSweepRotExtentValid(bool valid);
        double sweepRotMinX() const;
        void setSweepRotMinX(double x);
        double sweepRotMaxX() const;
        void setSweepRotMaxX(double x);
        std::uint64_t sweepMismatchSampleCount() const;
        std::uint64_t sweepMismatchHotspotCount() const;
        std::uint64_t sweepFillMismatchHotspotCount() const;
        std::uint64_t sweepTextboxMismatchHotspotCount() const;
        ArrayView<SweepMismatchSample> sweepMismatchSamplesView() const;
        ArrayView<SweepMismatchHotspot> sweepMismatchHotspotsView() const;
        ArrayView<SweepMismatchHotspot> sweepFillMismatchHotspotsView() const;
        ArrayView<SweepMismatchHotspot> sweepTextboxMismatchHotspotsView() const;
        bool copySweepMismatchSamples(ArraySink<SweepMismatchSample>& sink) const;
        bool copySweepMismatchHotspots(ArraySink<SweepMismatchHotspot>& sink) const;
        bool copySweepFillMismatchHotspots(ArraySink<SweepMismatchHotspot>& sink) const;
        bool copySweepTextboxMismatchHotspots(ArraySink<SweepMismatchHotspot>& sink) const;

    private:
        friend struct ::StrokeDiagnosticsAccess;
    };
    using StrokeResult3d = StrokeResult<StrokeSegment3d, StrokeScanline3d>;

    // Stroke hatch parameters. Copies duplicate the hole types and share the compatibility view.
    struct StrokeParams
    {
        std::vector<std::uint32_t> holeLoopTypes;
        double tolerance = 1e-6;      // the hatch uses max(1e-9, tolerance)
        double sweepTolerance = 0.0;  // effective max(sweepTolerance, tolerance) when finite
        double offset = 0.0;          // scanline k lies at offset + k * spacing
        double spacing = 1.0;         // 1e-9 or less fails
        double angle = 0.0;           // sweep-axis direction, radians; segments run at angle + 90 degrees
        std::int32_t boundaryMode = 1; // 1 inclusive, anything else exclusive
        Vector3d normal{0.0, 0.0, 1.0}; // 3D only
        std::int32_t fillStyle = 0;
        std::uint32_t outerLoopType = 6;
        std::int32_t algorithm = 1; // only 1 (sweep-line scan) is implemented
        bool collectSweepDiagnostics = false;
        bool useLoopCompatTypes = true;
        double edgeMergeTolerance = 0.0;
        std::int32_t adaptiveToleranceMinPoints = 0;
        bool adaptiveTolerance = false;
        bool typedSpansOnly = false;
        ArrayView<std::uint32_t> strokeLoopCompatTypes; // caller-owned, outer loop first

        ArrayView<std::uint32_t> holeLoopTypesView() const { return holeLoopTypes; }
        bool copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const;
        void assignHoleLoopTypes(ArrayView<std::uint32_t> types);
        void appendHoleLoopType(std::uint32_t type) { holeLoopTypes.push_back(type); }
        void clearHoleLoopTypes() { holeLoopTypes.clear(); }
        ArrayView<std::uint32_t> strokeLoopCompatTypesView() const { return strokeLoopCompatTypes; }
    };

    // Pattern hatch parameters. Copies are deep (hole types, lines and their dashes); a moved-from
    // record keeps its scalars and has no hole types and no lines.
    struct PatternParams
    {
        using PatternLine = HatchLine;

        struct Lists;
        // Owns the hole types and lines: copies deeply, and a move leaves an empty record behind.
        class ListsHandle
        {
        public:
            ListsHandle();
            ListsHandle(const ListsHandle& other);
            ListsHandle(ListsHandle&& other) noexcept;
            ListsHandle& operator=(const ListsHandle& other);
            ListsHandle& operator=(ListsHandle&& other) noexcept;
            ~ListsHandle();
            Lists& operator*() const { return *m_lists; }
            Lists* operator->() const { return m_lists.get(); }

        private:
            std::unique_ptr<Lists> m_lists; // never null
        };

        ListsHandle lists;


        double tolerance = 1e-6;
        std::int32_t boundaryMode = 1;
        Vector3d normal{0.0, 0.0, 1.0};
        std::int32_t fillStyle = 0;
        std::uint32_t outerLoopType = 6; // bit 0 set fails at once
        double patternScale = 1.0;
        LineWeight patternLineWeight = kLineWeightByLayer;
        bool skipLineWeightMesh = true;
        bool solidFill = false;
        double patternAngle = 0.0;
        Point2d patternOrigin{0.0, 0.0};
        Point3d planeOrigin{0.0, 0.0, 0.0};
        Vector3d planeXAxis{0.0, 0.0, 0.0};
        Vector3d planeYAxis{0.0, 0.0, 0.0};
        double uvScale = 1.0;
        std::int32_t algorithm = 1;
        bool collectSweepDiagnostics = false;
        bool forcePointInstances = false;
        double densityPercent = 100.0;
        std::uint64_t maxSegments = 0;       // 0: 500,000
        std::uint64_t maxLinesPerFamily = 0; // 0: 65,536
        bool useHatchLineCache = true;
        bool useMeshCache = true;
        bool useLoopCompatTypes = true;
        double patternCounterRotation = 0.0;
        std::uint32_t maxHatchLines = 0; // 0: no density check
        std::uint32_t contextId = 0;
        double resolution = 0.0;
        bool adaptiveTolerance = false;
        std::int16_t contextVariant = 0;
        std::uint32_t adaptiveToleranceMinPoints = 0; // 0: 7500
        bool strictDensityCheck = false;
        bool recenterLoops = true;
        bool skipDensityCheck = false;
        bool ignoreBoundaryPointLimit = false;
        std::uint32_t maxBoundaryPoints = 0; // 0: no limit

        ArrayView<std::uint32_t> holeLoopTypesView() const;
        bool copyHoleLoopTypes(ArraySink<std::uint32_t>& sink) const;
        void assignHoleLoopTypes(ArrayView<std::uint32_t> types);
        void appendHoleLoopType(std::uint32_t type);
        void clearHoleLoopTypes();

        std::uint64_t patternLineCount() const;
        // No bounds check.
        const PatternLine& patternLineAt(std::uint64_t index) const;
        ArrayView<PatternLine> patternLinesView() const;
        // Copy-assigns into the sink's constructed slots.
        bool copyPatternLines(ArraySink<PatternLine>& sink) const;
        void assignPatternLines(ArrayView<PatternLine> lines);
        void appendPatternLine(const PatternLine& line);
        void clearPatternLines();
        void reservePatternLines(std::uint64_t n);
    };

    // Segments (drawn dashes, each along its family's direction), dots and, when asked for, the
    // thick-line or solid-fill meshes of a pattern hatch. A moved-from result reads as cleared.
    template <class P, class S>
    class PatternResult
    {
    public:
        using Mesh = mervik::geometry::LineWeightDiscretizer::Mesh;
        using RenderMesh = mervik::geometry::LineWeightDiscretizer::RenderMesh;

        PatternResult();
        PatternResult(const PatternResult& other);
        PatternResult(PatternResult&& other) noexcept;
        PatternResult& operator=(const PatternResult& other);
        PatternResult& operator=(PatternResult&& other) noexcept;
        ~PatternResult();

        void clear();
        bool isValid() const;
        void setValid(bool valid);
        bool hatchTooDenseRelaxedByDensityCheck() const;
        void setHatchTooDenseRelaxedByDensityCheck(bool relaxed);

        std::uint64_t segmentCount() const;
        bool emptySegments() const;
        ArrayView<S> segmentsView() const;
        const S& segmentAt(std::uint64_t index) const; // no bounds check
        bool copySegments(ArraySink<S>& sink) const;
        bool appendSegment(const S& segment);
        bool assignSegments(ArrayView<S> segments);
        void reserveSegments(std::uint64_t n);
        void clearSegments();

        std::uint64_t pointInstanceCount() const;
        bool emptyPointInstances() const;
        ArrayView<P> pointInstancesView() const;
        bool copyPointInstances(ArraySink<P>& sink) const;
        bool appendPointInstance(const P& point);
        bool assignPointInstances(ArrayView<P> points);
        void reservePointInstances(std::uint64_t n);
        void clearPointInstances();

        const Mesh& mesh() const;
        const RenderMesh& renderMesh() const;
        std::uint64_t meshVertexCount() const;
        std::uint64_t meshIndexCount() const;
        ArrayView<Point3d> meshVerticesView() const;
        ArrayView<std::uint32_t> meshIndicesView() const;
        bool copyMeshVertices(ArraySink<Point3d>& sink) const;
        bool copyMeshIndices(ArraySink<std::uint32_t>& sink) const;
        std::uint64_t renderMeshVertexCount() const;
        std::uint64_t renderMeshIndexCount() const;
        bool copyRenderMeshVertices(ArraySink<Point3d>& sink) const;
        bool copyRenderMeshNormals(ArraySink<Vector3d>& sink) const;
        bool copyRenderMeshUvs(ArraySink<Point2d>& sink) const;
        bool copyRenderMeshIndices(ArraySink<std::uint32_t>& sink) const;
        void replaceMesh(Mesh mesh);
        void replaceRenderMesh(RenderMesh mesh);

    private:
        struct Record;
        std::unique_ptr<Record> d;
    };
    using PatternResult2d = PatternResult<Point2d, StrokeSegment2d>;
    using PatternResult3d = PatternResult<Point3d, StrokeSegment3d>;

    // Solid fills. The result is cleared first; true only with a valid result. A view with a null
    // data pointer counts as empty; an empty hole stays in the list so hole types line up.
    [[nodiscard]] static bool discretizeSolid2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                                const Params& params, Result& result);
    [[nodiscard]] static bool discretizeSolid2d(ArrayView<BoundaryLoop2dView> loops, const Params& params,
                                                Result& result);
    // In the plane through the first outer point with params.normal; vertices lie in that plane.
    [[nodiscard]] static bool discretizeSolid3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                                const Params& params, Result& result);
    [[nodiscard]] static bool discretizeSolid3d(ArrayView<BoundaryLoop3dView> loops, const Params& params,
                                                Result& result);

    // Stroke hatches. False with a cleared, invalid result on bad input: non-finite points, offset,
    // spacing or angle, spacing at most 1e-9, more than 2^20 scanlines, an unknown fill style or
    // algorithm, a degenerate outer loop, a text box outside the outer loop.
    [[nodiscard]] static bool discretizeStroke2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                                 const StrokeParams& params, StrokeResult2d& result);
    [[nodiscard]] static bool discretizeStroke3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                                 const StrokeParams& params, StrokeResult3d& result);

    // Pattern hatches, in 2D or in the plane of params (planeOrigin/planeXAxis/planeYAxis, else the
    // plane through the first outer point with params.normal). True exactly with a valid result.
    // Both use the process-wide pattern caches, which lock themselves.
    [[nodiscard]] static bool discretizePattern2d(ArrayView<Point2d> outer, ArrayView<ArrayView<Point2d>> holes,
                                                  const PatternParams& params, PatternResult2d& result);
    [[nodiscard]] static bool discretizePattern3d(ArrayView<Point3d> outer, ArrayView<ArrayView<Point3d>> holes,
                                                  const PatternParams& params, PatternResult3d& result);
    // Copies the thirteen evaluation fields of the context; nothing else of params changes.
    static void applyEvalContextToPatternParams(const HatchEvalContext& context, PatternParams& params);
    static void clearPatternHatchLineCache();
    static void clearPatternMeshCache();

    // PAT text. Numbers, blanks and case follow the C locale whatever the process locale is; any
    // byte sequence is read safely. Bounds: a file of at most 16 MiB, lines of at most 64 KiB, at
    // most 256 dash fields per line, 4,096 definition lines per pattern, 65,536 listed names.
    static constexpr std::size_t kMaxPatLineBytes = 64 * 1024;
    static constexpr std::size_t kMaxPatDashFields = 256;
    static constexpr std::size_t kMaxPatDefinitionLines = 4096;
    static constexpr std::size_t kMaxPatListedNames = 65536;
    using PatProblem = LinetypeParser::Problem;

    // One definition line: angle (degrees), base x, base y, offset x, offset y, dashes. False when
    // invalid; a bad dash field leaves the five numbers and the dashes before it written.
    static bool parsePatPatternLine(std::string_view line, PatternParams::PatternLine& out,
                                    std::string* reason = nullptr);
    // The first pattern of the text (its header and definition lines up to the next header; lines
    // before any header belong to it too). False with params untouched for an empty or malformed
    // text or one without definition lines; `problem` then names the first invalid line.
    static bool parsePatPatternText(std::string_view text, PatternParams& params, PatProblem* problem = nullptr);
    // Also writes the pattern's name into the sink (no terminator); false with count 0 when it
    // does not fit, the lines having been taken all the same.
    static bool parsePatPatternText(std::string_view text, PatternParams& params, ArraySink<char>& name,
                                    PatProblem* problem = nullptr);
    // Every non-empty header name of the file in order, joined by line feeds.
    static bool listPatPatternNamesFromFile(std::string_view path, ArraySink<char>& names,
                                            PatProblem* problem = nullptr);

    // Most scanlines one stroke hatch (or scanline solid fill) walks.
    static constexpr std::uint64_t kMaxScanlines = std::uint64_t(1) << 20;

    HatchDiscretizer() = default;
    HatchDiscretizer(const HatchDiscretizer&) = default;
    HatchDiscretizer& operator=(const HatchDiscretizer&) { return *this; }
    HatchDiscretizer& operator=(HatchDiscretizer&&) noexcept { return *this; }
};

// A triangle or quadrilateral solid given by four corners, flat or extruded, as a hatch result.
class SolidDiscretizer
{
public:
    using Point3d = mervik::geometry::Point3d;
    using Vector3d = mervik::geometry::Vector3d;

    struct Input
    {
        Point3d corner1;
        Point3d corner2;
        Point3d corner3;
        Point3d corner4; // equal to corner1 (within 1e-10) for a triangle
        Vector3d extrusion{0.0, 0.0, 1.0};
        double thickness = 0.0; // |thickness| below 1e-10 is flat
    };

    // The outline runs corner1, corner2, corner4, corner3; a self-crossing quadrilateral is split
    // at its crossing. False with a cleared result when nothing could be meshed.
    [[nodiscard]] static bool discretize(const Input& input, HatchDiscretizer::Result& result);

    SolidDiscretizer() = default;
    SolidDiscretizer(const SolidDiscretizer&) = default;
    SolidDiscretizer& operator=(const SolidDiscretizer&) { return *this; }
    SolidDiscretizer& operator=(SolidDiscretizer&&) noexcept { return *this; }
};

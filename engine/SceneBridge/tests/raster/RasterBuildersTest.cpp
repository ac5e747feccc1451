// Snapshots, curve sampling and the shape-path, line-type and hatch mesh builders.
#include "SceneResource/RasterMeshBuilders.h"
#include "SceneResource/GeometryCacheStats.h"
#include "SceneResource/GeometryCaches.h"
#include "SceneResource/TextOutlineVectorize.h"
#include "SceneResource/TextPathMeshBuilder.h"

#include <SceneBridge/TextPath.h>

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/LinearEnt.h>
#include <ShapeKernel/PipelineTiming.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace mervik::SceneBridge;
using mervik::geometry::CircleArc3d;
using mervik::geometry::LineSeg3d;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

namespace {

// A 3d line segment from a to b as a generic geometry pointer.
std::shared_ptr<mervik::geometry::Geometry> seg(Point3d a, Point3d b) { return std::make_shared<LineSeg3d>(a, b); }

// A square of the given size at height z, walked counterclockwise as seen from +z, so its plane
// normal is +z.
GeometryPtrList square(double x0, double y0, double size, double z = 0.0)
{
    const Point3d a{x0, y0, z}, b{x0 + size, y0, z}, c{x0 + size, y0 + size, z}, d{x0, y0 + size, z};
    return {seg(a, b), seg(b, c), seg(c, d), seg(d, a)};
}

// Widths default to 0, which the builder tests show gives a line list; the id is fixed at 7.
ShapePathSnapshot pathOf(GeometryPtrList g, float start = 0.0f, float end = 0.0f)
{
    ShapePathSnapshot p;
    p.id = 7;
    p.geometry = std::move(g);
    p.startWidth = start;
    p.endWidth = end;
    return p;
}

std::uint64_t counter(const char* name) { return mervik::geometry::PipelineTiming::counter(name); }

// Takes the cache mutex because the Locked function is called with it held, as everywhere else in
// this file.
void clearShapeCache()
{
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    clearShapePathMeshCacheLocked();
}

} // namespace

TEST(RasterSnapshots, ShapePathWith2dCurveSnapshotsEmptyAndCloneIsPrivate)
{
    ShapePath3dImpl impl;
    impl.id = 5;
    impl.startWidth = 0.3f;
    impl.geometry = {seg({0, 0, 0}, {1, 0, 0})};
    // The snapshot clones each geometry: it holds a different object from the impl's.
    ShapePathSnapshot snap = impl.snapshot();
    ASSERT_EQ(snap.id, 5u);
    ASSERT_EQ(snap.geometry.size(), 1u);
    EXPECT_NE(snap.geometry[0].get(), impl.geometry[0].get());
    EXPECT_FLOAT_EQ(snap.startWidth, 0.3f);

    // One 2d segment among the 3d ones makes the whole snapshot empty: id 0, no geometry, and
    // startWidth back to 1 instead of 0.3.
    impl.geometry.push_back(std::make_shared<mervik::geometry::LineSeg2d>(mervik::geometry::Point2d{0, 0},
                                                                           mervik::geometry::Point2d{1, 1}));
    snap = impl.snapshot();
    EXPECT_EQ(snap.id, 0u);
    EXPECT_TRUE(snap.geometry.empty());
    EXPECT_FLOAT_EQ(snap.startWidth, 1.0f);
}

TEST(RasterSnapshots, HatchWithBadSecondHoleIsEmptyAndPatternIsCopied)
{
    Hatch3dImpl impl(9);
    impl.hatchType = HatchType::Solid;
    impl.outerLoop = square(0, 0, 4);
    impl.addInnerLoop(square(1, 1, 1));
    // A solid hatch with one valid hole keeps it and carries a pattern with an empty name.
    HatchSnapshot snap = impl.snapshot();
    EXPECT_EQ(snap.id, 9u);
    EXPECT_EQ(snap.innerLoops.size(), 1u);
    EXPECT_TRUE(snap.pattern.getName().empty());

    // A second hole holding a 2d segment empties the whole snapshot: id 0, no outer loop, and type
    // Pattern instead of Solid.
    impl.addInnerLoop({std::make_shared<mervik::geometry::LineSeg2d>(mervik::geometry::Point2d{0, 0},
                                                                      mervik::geometry::Point2d{1, 1})});
    snap = impl.snapshot();
    EXPECT_EQ(snap.id, 0u);
    EXPECT_EQ(snap.hatchType, HatchType::Pattern);
    EXPECT_TRUE(snap.outerLoop.empty());
}

TEST(RasterSnapshots, LineTypeTextPathChangedAfterCaptureLeavesCopy)
{
    LineType3dImpl impl(3);
    auto text = std::make_shared<TextPath>(11, TextPathBackend::Mesh);
    text->setContent("AB");
    TextLineTypePatternConfig element;
    element.textPath = text;
    impl.pushPattern(0.5f);
    impl.pushPattern(element);
    // The snapshot holds its own copy of the text element's path, so changing the original
    // afterwards leaves "AB" in it.
    const LineTypeSnapshot snap = impl.snapshot();
    text->setContent("changed");
    ASSERT_EQ(snap.patterns.size(), 2u);
    ASSERT_TRUE(snap.patterns[1].textPath);
    EXPECT_EQ(snap.patterns[1].textPath->getContent(), "AB");
}

TEST(RasterSampling, SamplesCleanPolylineAndPlaneNormal)
{
    // A circle needs more than 256 samples at a fine tolerance: the buffer grows.
    CircleArc3d circle({0, 0, 0}, Vector3d::kZAxis, 100.0);
    std::vector<Point3d> points;
    ASSERT_TRUE(sampleCurvePoints(circle, 1e-4, points));
    EXPECT_GT(points.size(), 256u);

    mervik::geometry::Polyline3d polyline;
    // A unit square cleans to a closed polyline of 4 fit points, its repeated start not stored
    // again.
    ASSERT_TRUE(buildCleanPolyline(pathOf(square(0, 0, 1)), 0.001, polyline));
    EXPECT_TRUE(polyline.isClosed());
    EXPECT_EQ(polyline.fitPointsView().size(), 4u);

    // Too short for the merge distance: collapses.
    EXPECT_FALSE(buildCleanPolyline(pathOf({seg({0, 0, 0}, {1e-5, 0, 0})}), 0.001, polyline));

    const GeometryPtrList ccw = square(0, 0, 1);
    // The counterclockwise square gives +z; the circle whose axis is x gives a normal along x, its
    // sign not checked; an empty list falls back to +z.
    EXPECT_NEAR(estimatePlaneNormal(ccw.begin(), ccw.end(), 0.001).z, 1.0, 1e-9);
    const GeometryPtrList wall = {std::make_shared<CircleArc3d>(Point3d{0, 0, 0}, Vector3d::kXAxis, 2.0)};
    EXPECT_NEAR(std::abs(estimatePlaneNormal(wall.begin(), wall.end(), 0.001).x), 1.0, 1e-9);
    const GeometryPtrList none;
    EXPECT_NEAR(estimatePlaneNormal(none.begin(), none.end(), 0.001).z, 1.0, 1e-12);
}

TEST(ShapePathBuilder, CodesTopologyAndIndexWidth)
{
    std::shared_ptr<OwnedMeshConfig> out;
    const std::uint64_t misses = counter("shape_path_mesh_cache.miss");
    // An empty path is refused before the cache is searched, so the miss counter does not move.
    EXPECT_EQ(buildShapePathMeshConfig(pathOf({}), 1.0f, out), ResultCode::InvalidArgument);
    EXPECT_EQ(counter("shape_path_mesh_cache.miss"), misses);

    // Zero widths give a line list; a start width of 0.5 gives triangles.
    struct Case
    {
        float start, end;
        PrimitiveTopology topology;
    } cases[] = {{0, 0, PrimitiveTopology::LineList}, {0.5f, 0, PrimitiveTopology::TriangleList}};
    for (const Case& c : cases) {
        ASSERT_EQ(buildShapePathMeshConfig(pathOf({seg({0, 0, 0}, {10, 0, 0})}, c.start, c.end), 1.0f, out),
                  ResultCode::Success);
        EXPECT_EQ(out->topology, c.topology);
    }

    // Two separate curves: two unconnected runs.
    ASSERT_EQ(buildShapePathMeshConfig(pathOf({seg({0, 0, 0}, {1, 0, 0}), seg({5, 0, 0}, {6, 0, 0})}), 1.0f, out),
              ResultCode::Success);
    ASSERT_EQ(out->index16Count, 4u);
    EXPECT_EQ(out->indices16[2], 2u);
    EXPECT_EQ(out->positionCount, 12u);

    // 70,000 sampled points: 32-bit indices.
    GeometryPtrList many;
    // 35,000 segments of two points each give 70,000 points, more than 16-bit indices can address,
    // so only 32-bit indices are filled.
    for (int i = 0; i < 35000; ++i)
        many.push_back(seg({double(i), 0, 0}, {double(i) + 0.5, 0, 0}));
    ASSERT_EQ(buildShapePathMeshConfig(pathOf(many), 1.0f, out), ResultCode::Success);
    EXPECT_EQ(out->positionCount / 3, 70000u);
    EXPECT_GT(out->index32Count, 0u);
    EXPECT_EQ(out->index16Count, 0u);

    // A non-curve entry fails.
    EXPECT_EQ(buildShapePathMeshConfig(pathOf({std::make_shared<mervik::geometry::LineSeg2d>(
                                                  mervik::geometry::Point2d{0, 0}, mervik::geometry::Point2d{1, 1})}),
                                       1.0f, out),
              ResultCode::Failed);
}

TEST(ShapePathBuilder, CacheHitsQuantisesAndTellsShapesApart)
{
    // Starts from an empty cache so the entry and miss counts below are exact.
    clearShapeCache();
    const ShapePathSnapshot path = pathOf({seg({0, 0, 0}, {3, 0, 0})}, 0.2f, 0.2f);
    std::shared_ptr<OwnedMeshConfig> first, second;
    const std::uint64_t hits = counter("shape_path_mesh_cache.hit");
    ASSERT_EQ(buildShapePathMeshConfig(path, 0.5f, first), ResultCode::Success);
    // A ratio this close to 0.5 lands on the same cache entry and returns the same object,
    // counting one hit; 0.500001 is far enough to build a new entry.
    ASSERT_EQ(buildShapePathMeshConfig(path, 0.5000004f, second), ResultCode::Success);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(counter("shape_path_mesh_cache.hit"), hits + 1);
    ASSERT_EQ(buildShapePathMeshConfig(path, 0.500001f, second), ResultCode::Success);
    EXPECT_NE(first.get(), second.get());

    // The two diagonals of one square share count, intervals and bounds, not their shape.
    std::shared_ptr<OwnedMeshConfig> d1, d2;
    // Both diagonals have two points, equal intervals and equal bounds; d2's first point has y =
    // 1, so it was not served from d1's entry.
    ASSERT_EQ(buildShapePathMeshConfig(pathOf({seg({0, 0, 0}, {1, 1, 0})}), 1.0f, d1), ResultCode::Success);
    ASSERT_EQ(buildShapePathMeshConfig(pathOf({seg({0, 1, 0}, {1, 0, 0})}), 1.0f, d2), ResultCode::Success);
    EXPECT_NE(d1.get(), d2.get());
    EXPECT_FLOAT_EQ(d2->positions[1], 1.0f);

    {
        std::lock_guard<std::mutex> lock(geometryCacheMutex());
        // The path at 0.5 and at 0.500001, and the two diagonals, are four entries.
        EXPECT_GE(shapePathMeshCacheStatsLocked().entries, 4u);
        EXPECT_GT(shapePathMeshCacheStatsLocked().bytes, 0u);
    }
    clearShapeCache();
    const std::uint64_t misses = counter("shape_path_mesh_cache.miss");
    // After clearing, the same request misses once and leaves exactly one entry.
    ASSERT_EQ(buildShapePathMeshConfig(path, 0.5f, second), ResultCode::Success);
    EXPECT_EQ(counter("shape_path_mesh_cache.miss"), misses + 1);
    std::lock_guard<std::mutex> lock(geometryCacheMutex());
    EXPECT_EQ(shapePathMeshCacheStatsLocked().entries, 1u);
}

TEST(LineTypeBuilder, PatternsAndWidths)
{
    LineTypeSnapshot lt;
    ::Linetype linetype;
    // An empty pattern list answers code 2.
    EXPECT_EQ(buildLinetype(lt, linetype, nullptr), 2);
    for (float length : {0.5f, -0.25f, 0.0f})
        lt.patterns.push_back(LineTypePatternEntry::pen(length));
    // Pens 0.5, -0.25 and 0 give three dashes and a pattern length of 0.75, the sum of their
    // magnitudes.
    ASSERT_EQ(buildLinetype(lt, linetype, nullptr), 0);
    EXPECT_DOUBLE_EQ(linetype.patternLength(), 0.75);
    EXPECT_EQ(linetype.dashCount(), 3u);

    // A leading text element is ignored; a text element after a pen joins it.
    TextLineTypePatternConfig text;
    text.elementType = 1;
    text.rotationMode = 2;
    LineTypeSnapshot withText;
    // The leading element is dropped; the trailing one attaches to the 0.5 pen, giving one dash,
    // length 0.5 and one text part.
    withText.patterns = {LineTypePatternEntry::element(text), LineTypePatternEntry::pen(0.5f),
                         LineTypePatternEntry::element(text)};
    std::vector<TextPartConfig> parts;
    ASSERT_EQ(buildLinetype(withText, linetype, &parts), 0);
    EXPECT_EQ(linetype.dashCount(), 1u);
    EXPECT_DOUBLE_EQ(linetype.patternLength(), 0.5);
    EXPECT_EQ(parts.size(), 1u);

    // Rotation modes and element types give the dash's flag bits and element type; its length counts once.
    struct ElementCase
    {
        std::int32_t rotationMode, elementType;
        std::uint16_t flags;
        LinetypeDash::ElementType type;
    };
    // Each case maps a rotation mode and element type to the dash's flags and element type;
    // unknown values 7 and 9 give no flags and a plain dash.
    for (const ElementCase& c : {ElementCase{2, 1, 0x2 | 0x8, LinetypeDash::Text},
                                 ElementCase{1, 2, 0x1 | 0x2, LinetypeDash::Text},
                                 ElementCase{0, 0, 0x4, LinetypeDash::Shape},
                                 ElementCase{7, 9, 0x0, LinetypeDash::Dash}}) {
        TextLineTypePatternConfig element;
        element.rotationMode = c.rotationMode;
        element.elementType = c.elementType;
        LineTypeSnapshot one;
        one.patterns = {LineTypePatternEntry::pen(0.5f), LineTypePatternEntry::element(element)};
        ASSERT_EQ(buildLinetype(one, linetype, nullptr), 0);
        ASSERT_EQ(linetype.dashCount(), 1u);
        EXPECT_EQ(linetype.dashAt(0).flags(), c.flags) << "rotation " << c.rotationMode << " type " << c.elementType;
        EXPECT_EQ(linetype.dashAt(0).elementType(), c.type) << "rotation " << c.rotationMode << " type " << c.elementType;
        EXPECT_DOUBLE_EQ(linetype.patternLength(), 0.5);
    }

    LineTypeSnapshot bad;
    bad.patterns = {LineTypePatternEntry::pen(1.0f)};
    // An entry kind that is neither pen nor element answers code 3.
    bad.patterns[0].kind = 2;
    EXPECT_EQ(buildLinetype(bad, linetype, nullptr), 3);

    std::shared_ptr<OwnedMeshConfig> out;
    lt.scale = 0.0; // used as 1e-12: still builds
    LineTypeSnapshot dashDot;
    // Dash, gap, dot, gap: the pattern drawn along the 10-unit line.
    for (float length : {0.5f, -0.25f, 0.0f, -0.25f})
        dashDot.patterns.push_back(LineTypePatternEntry::pen(length));
    const GeometryPtrList line = {seg({0, 0, 0}, {10, 0, 0})};
    // Zero widths give a line list, widths of 0.2 give triangles; an empty path is InvalidArgument
    // and an empty line type is Failed.
    ASSERT_EQ(buildLineTypeMeshConfig(pathOf(line), dashDot, 1.0f, out), ResultCode::Success);
    EXPECT_EQ(out->topology, PrimitiveTopology::LineList);
    ASSERT_EQ(buildLineTypeMeshConfig(pathOf(line, 0.2f, 0.2f), dashDot, 1.0f, out), ResultCode::Success);
    EXPECT_EQ(out->topology, PrimitiveTopology::TriangleList);
    EXPECT_EQ(buildLineTypeMeshConfig(pathOf({}), dashDot, 1.0f, out), ResultCode::InvalidArgument);
    EXPECT_EQ(buildLineTypeMeshConfig(pathOf(line), LineTypeSnapshot{}, 1.0f, out), ResultCode::Failed);
}

TEST(HatchBuilder, SolidHatchWithHoleAndFailures)
{
    HatchSnapshot hatch;
    std::shared_ptr<OwnedMeshConfig> out;
    // A default snapshot is not solid, so it is NotSupported; solid with no outer loop is Failed.
    EXPECT_EQ(buildHatchMeshConfig(hatch, 1.0f, out), ResultCode::NotSupported);
    hatch.hatchType = HatchType::Solid;
    EXPECT_EQ(buildHatchMeshConfig(hatch, 1.0f, out), ResultCode::Failed);

    // A 4 by 4 square with a 2 by 2 hole; near the world origin the config's origin stays at zero.
    hatch.outerLoop = square(0, 0, 4);
    hatch.innerLoops = {square(1, 1, 2)};
    ASSERT_EQ(buildHatchMeshConfig(hatch, 1.0f, out), ResultCode::Success);
    EXPECT_EQ(out->topology, PrimitiveTopology::TriangleList);
    EXPECT_EQ(out->origin, Point3d::kOrigin);

    // Far away: positions relative to the bounds' centre.
    hatch.outerLoop = square(10000, 0, 4);
    hatch.innerLoops = {square(10001, 1, 2)};
    ASSERT_EQ(buildHatchMeshConfig(hatch, 1.0f, out), ResultCode::Success);
    EXPECT_NEAR(out->origin.x, 10002.0, 1e-9);
    for (std::uint32_t i = 0; i < out->positionCount; i += 3)
        EXPECT_LE(std::abs(out->positions[i]), 2.0f + 1e-4f);

    // A hole of one segment samples to two points.
    hatch.innerLoops = {{seg({10001, 1, 0}, {10002, 1, 0})}};
    // A two-point hole cannot enclose an area, so the whole build fails.
    EXPECT_EQ(buildHatchMeshConfig(hatch, 1.0f, out), ResultCode::Failed);

    // A hatch in the plane x = 0 stays there.
    HatchSnapshot wall;
    wall.hatchType = HatchType::Solid;
    // A square in the plane x = 0; its triangulated positions must all keep x near 0.
    const Point3d a{0, 0, 0}, b{0, 3, 0}, c{0, 3, 3}, d{0, 0, 3};
    wall.outerLoop = {seg(a, b), seg(b, c), seg(c, d), seg(d, a)};
    ASSERT_EQ(buildHatchMeshConfig(wall, 1.0f, out), ResultCode::Success);
    ASSERT_GT(out->index16Count, 0u);
    for (std::uint32_t i = 0; i < out->positionCount; i += 3)
        EXPECT_NEAR(out->positions[i], 0.0f, 1e-5f);
}

TEST(GeometryCacheStats, ClearingEmptiesAndBytesFollowTheWidthRule)
{
    // Clearing also empties the shape-path mesh cache, as the last check shows, so every count and
    // the byte total start at zero.
    clearTextGlyphVectorizeCache();
    const GeometryCacheStats empty = collectGeometryCacheStats();
    for (std::uint64_t v : {empty.geomShapeCacheEntries, empty.geomTextCacheEntries, empty.geomSingleGlyphCacheEntries,
                            empty.geomGlyphFillCacheEntries, empty.mathGeomWholeStringCompositeCurves,
                            empty.mathGeomWholeStringStrokeCurves, empty.mathGeomSingleGlyphCompositeCurves,
                            empty.mathGeomSingleGlyphStrokeCurves, empty.geomCacheBytes})
        EXPECT_EQ(v, 0u);
    clearTextGlyphVectorizeCache();

    std::shared_ptr<OwnedMeshConfig> out;
    ASSERT_EQ(buildShapePathMeshConfig(pathOf({seg({0, 0, 0}, {1, 0, 0})}), 1.0f, out), ResultCode::Success);
    const GeometryCacheStats one = collectGeometryCacheStats();
    EXPECT_EQ(one.geomShapeCacheEntries, 1u);
    // Bytes are 4 per position float plus 2 per 16-bit index.
    EXPECT_EQ(one.geomCacheBytes, 4u * out->positionCount + 2u * out->index16Count);
    clearTextGlyphVectorizeCache();
    EXPECT_EQ(collectGeometryCacheStats().geomShapeCacheEntries, 0u);
}

TEST(GeometryCacheStats, GlyphFillBytesAndOutlineCurveCounts)
{
    clearTextGlyphVectorizeCache();
    // 300 vertices: 900 position, 900 normal and 600 uv floats, 600 16-bit indices.
    MeshConfig glyph;
    // The normals reuse the position buffer, since only counts matter for the byte total.
    std::vector<float> xyz(900, 0.0f), uv(600, 0.0f);
    std::vector<std::uint16_t> indices(600, 0);
    glyph.topology = PrimitiveTopology::TriangleList;
    glyph.positions = xyz.data(), glyph.positionCount = 900;
    glyph.normals = xyz.data(), glyph.normalCount = 900;
    glyph.uvs = uv.data(), glyph.uvCount = 600;
    glyph.indices16 = indices.data(), glyph.index16Count = 600;

    // Two contours, each a move, four quadratic pieces back to its start and a close.
    auto outline = std::make_shared<TextOutlineCommands>();
    // Two separate contours, at x 0 and x 3, each closed.
    for (double x0 : {0.0, 3.0}) {
        const mervik::geometry::Point2d a{x0, 0}, b{x0 + 2, 0}, c{x0 + 2, 2}, d{x0, 2};
        outline->verbs.push_back(MoveTo);
        outline->points.push_back(a);
        for (const auto& [control, end] : {std::pair{mervik::geometry::Point2d{x0 + 1, -0.5}, b},
                                           std::pair{mervik::geometry::Point2d{x0 + 2.5, 1}, c},
                                           std::pair{mervik::geometry::Point2d{x0 + 1, 2.5}, d},
                                           std::pair{mervik::geometry::Point2d{x0 - 0.5, 1}, a}}) {
            outline->verbs.push_back(QuadTo);
            outline->points.push_back(control);
            outline->points.push_back(end);
        }
        outline->verbs.push_back(Close);
    }
    {
        std::lock_guard<std::mutex> lock(geometryCacheMutex());
        // Glyph fill entries count 4 bytes per position, normal and uv float and 2 per 16-bit
        // index: 3600 + 3600 + 2400 + 1200.
        storeGlyphFillEntryLocked(1, std::make_shared<const OwnedMeshConfig>(glyph));
        // The same outline is stored once under each flag value, giving one whole-string and one
        // single-glyph entry.
        storeOutlineEntryLocked(true, 2, outline);
        storeOutlineEntryLocked(false, 3, outline);
    }
    const GeometryCacheStats s = collectGeometryCacheStats();
    EXPECT_EQ(s.geomGlyphFillCacheEntries, 1u);
    EXPECT_EQ(s.geomCacheBytes, 3600u + 3600u + 2400u + 1200u);
    EXPECT_EQ(s.geomTextCacheEntries, 1u);
    EXPECT_EQ(s.geomSingleGlyphCacheEntries, 1u);
    // Each outline counts one composite curve per contour (2) and one stroke curve per quadratic
    // piece (2 × 4 = 8).
    EXPECT_EQ(s.mathGeomWholeStringCompositeCurves, 2u);
    EXPECT_EQ(s.mathGeomWholeStringStrokeCurves, 8u);
    EXPECT_EQ(s.mathGeomSingleGlyphCompositeCurves, 2u);
    EXPECT_EQ(s.mathGeomSingleGlyphStrokeCurves, 8u);
    // Clearing drops the glyph fill and both outline entries, and their bytes.
    clearTextGlyphVectorizeCache();
    const GeometryCacheStats cleared = collectGeometryCacheStats();
    EXPECT_EQ(cleared.geomGlyphFillCacheEntries + cleared.geomTextCacheEntries + cleared.geomSingleGlyphCacheEntries
                  + cleared.geomCacheBytes,
              0u);
}

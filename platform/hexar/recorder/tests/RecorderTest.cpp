// The recorder logs every call exactly and answers with fake handles and scripted results.
#include <hexar/HexarRecorder.h>
#include <hexar/hexar.h>

#include <gtest/gtest.h>

namespace rec = hexar::recorder;

namespace {

// Resetting the recorder before every test is what lets each test expect its handles to be
// numbered from 1, its log to start empty and its live-reference count to start from zero.
class HexarRecorder : public ::testing::Test {
protected:
    void SetUp() override { rec::reset(); }
};

// Handle numbers come from one counter shared by every kind, so the prefix changes per kind while
// the number keeps rising: SF#1, V3#2, S3#3 and so on, in the order the calls return.
TEST_F(HexarRecorder, LogsAScriptedSequenceExactly)
{
    // The native window value is written in hex but logged in decimal, so 0x2a appears as
    // nativeWindow=42.
    HxrSurfaceDesc desc{0x2a, 640, 480};
    HxrSurfaceHandle surface = hxrCreateSurface(&desc);
    Hxr3dViewerHandle viewer = hxr3dCreateViewer(surface);
    hxr3dSetPipelineLayerConfig(viewer, 0x7FFF, 0, 0x8000);
    Hxr3dSceneHandle scene = hxr3dCreateScene();
    Hxr3dSceneWriterHandle w = hxr3dCreateSceneWriter(scene);
    hxr3dSetSceneBusinessId(w, scene, 17);
    Hxr3dNodeHandle root = hxr3dGetSceneRoot(scene);
    Hxr3dNodeHandle node = hxr3dCreateChildNode(w, root);
    // Destroying the root is logged like any call, and N3#5 is not handed out again; the next new
    // handle is C3#7.
    hxr3dNodeHandleDestroy(root);
    // Floats are logged in their shortest form, so 2.5f prints as 2.5 and 0.1f as 0.1, and 1e8f
    // later prints as 1e+08.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5f, -3, 0.1f, 1};
    hxr3dSetNodeMatrix(w, node, m);
    const float p[3] = {0.05f, 1e8f, 60};
    Hxr3dCameraHandle camera = hxr3dCreatePerspectiveCamera(w, node, p);
    Hxr3dSceneViewHandle view = hxr3dCreateSceneView(w, camera);
    hxr3dSetViewerSceneViews(viewer, &view, 1);
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t idx[3] = {0, 1, 2};
    // Value-initialisation leaves the unset pointers null, and the logged mesh shows them as
    // normals=null, uvs=null, colors=null and indices32=null.
    Hxr3dMeshData data{};
    data.topology = 1;
    data.positions = pos;
    // The count is in floats, not vertices: nine values describe three points, and the log prints
    // all nine.
    data.positionCount = 9;
    data.indices16 = idx;
    data.index16Count = 3;
    Hxr3dMeshHandle mesh = hxr3dCreateMesh(mw, &data);
    hxr3dMeshWriterHandleDestroy(mw);
    Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
    const float rgb[3] = {1, 0.5f, 0.25f};
    Hxr3dMaterialHandle mat = hxr3dCreateUnlitMaterial(aw, rgb);
    // A cull-face pointer is logged as a one-element array, so &back appears as [1] and the null
    // pointer that follows appears as null.
    const uint32_t back = HXR3D_CULL_BACK;
    hxr3dSetMaterialCullFace(aw, mat, &back);
    hxr3dSetMaterialCullFace(aw, mat, nullptr);
    hxr3dMaterialWriterHandleDestroy(aw);
    Hxr3dModelHandle model = hxr3dCreateModel(w, node, mesh, mat);
    Hxr3dClippingHandle clip = hxr3dCreateClipping(w, nullptr);
    const Hxr3dClip plane{0, 0, 1, -2};
    hxr3dSetClippingPlanes(w, clip, &plane, 1);
    hxr3dRenderViewer(viewer);

    // Creators are logged with "-> name" for the handle they return; calls that return nothing
    // have no arrow.
    const std::vector<std::string> expected = {
        "hxrCreateSurface({nativeWindow=42, width=640, height=480}) -> SF#1",
        "hxr3dCreateViewer(SF#1) -> V3#2",
        "hxr3dSetPipelineLayerConfig(V3#2, 32767, 0, 32768)",
        "hxr3dCreateScene() -> S3#3",
        "hxr3dCreateSceneWriter(S3#3) -> W3#4",
        "hxr3dSetSceneBusinessId(W3#4, S3#3, 17)",
        "hxr3dGetSceneRoot(S3#3) -> N3#5",
        "hxr3dCreateChildNode(W3#4, N3#5) -> N3#6",
        "hxr3dNodeHandleDestroy(N3#5)",
        "hxr3dSetNodeMatrix(W3#4, N3#6, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5, -3, 0.1, 1])",
        "hxr3dCreatePerspectiveCamera(W3#4, N3#6, [0.05, 1e+08, 60]) -> C3#7",
        "hxr3dCreateSceneView(W3#4, C3#7) -> SV3#8",
        "hxr3dSetViewerSceneViews(V3#2, [SV3#8], 1)",
        "hxr3dMeshWriter() -> MW#9",
        "hxr3dCreateMesh(MW#9, {topology=1, positions=[0, 0, 0, 1, 0, 0, 0, 1, 0], normals=null, uvs=null, "
        "colors=null, indices16=[0, 1, 2], indices32=null}) -> ME#10",
        "hxr3dMeshWriterHandleDestroy(MW#9)",
        "hxr3dCreateMaterialWriter() -> AW#11",
        "hxr3dCreateUnlitMaterial(AW#11, [1, 0.5, 0.25]) -> MA#12",
        "hxr3dSetMaterialCullFace(AW#11, MA#12, [1])",
        "hxr3dSetMaterialCullFace(AW#11, MA#12, null)",
        "hxr3dMaterialWriterHandleDestroy(AW#11)",
        "hxr3dCreateModel(W3#4, N3#6, ME#10, MA#12) -> MO#13",
        "hxr3dCreateClipping(W3#4, null) -> CL3#14",
        "hxr3dSetClippingPlanes(W3#4, CL3#14, [{0, 0, 1, -2}], 1)",
        "hxr3dRenderViewer(V3#2)",
    };
    // The whole log is compared in order, so an extra, missing or reordered call fails the test.
    EXPECT_EQ(rec::lines(), expected);
    // count matches on the function name alone, so both cull-face calls are counted whatever their
    // arguments.
    EXPECT_EQ(rec::count("hxr3dSetMaterialCullFace"), 2u);
    (void)model;
    (void)clip;
}

TEST_F(HexarRecorder, GettersAnswerWhatWasSetAndReferencesAreCounted)
{
    Hxr3dSceneHandle scene = hxr3dCreateScene();
    Hxr3dSceneWriterHandle w = hxr3dCreateSceneWriter(scene);
    Hxr3dNodeHandle root = hxr3dGetSceneRoot(scene);
    // A second root request returns the same handle value but adds a reference, which the release
    // count at the end depends on.
    EXPECT_EQ(hxr3dGetSceneRoot(scene), root); // the same root, a second reference
    Hxr3dNodeHandle node = hxr3dCreateChildNode(w, root);
    hxr3dSetNodeBusinessId(w, node, 99);
    EXPECT_EQ(hxr3dGetNodeBusinessId(node), 99u);
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    Hxr3dMeshData data{};
    Hxr3dMeshHandle mesh = hxr3dCreateMesh(mw, &data);
    Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
    const float rgb[3] = {1, 1, 1};
    Hxr3dMaterialHandle mat = hxr3dCreateUnlitMaterial(aw, rgb);
    Hxr3dModelHandle model = hxr3dCreateModel(w, node, mesh, mat);
    Hxr3dNodeHandle owner = hxr3dGetModelNode(model);
    EXPECT_EQ(owner, node);
    // Detaching clears the model's node, so the next getter call returns null and adds no
    // reference.
    hxr3dDetachModel(w, model);
    EXPECT_EQ(hxr3dGetModelNode(model), nullptr);

    // A scripted pick hands out a new reference to its model.
    Hxr3dPickResult scripted{};
    scripted.hit = 1;
    scripted.model = model;
    scripted.value = 4.5f;
    // The scripted result is what the next pick writes into its output, so got.model and got.value
    // below come from here, not from any scene content.
    rec::setPickResult(scripted);
    const float p[3] = {0.1f, 100, 60};
    Hxr3dSceneViewHandle view = hxr3dCreateSceneView(w, hxr3dCreatePerspectiveCamera(w, node, p));
    Hxr3dSceneReaderHandle reader = hxr3dCreateSceneReader(view);
    Hxr3dPickResult got{};
    const Hxr3dPickConfig cfg{0x1FFF, 10, 10};
    hxr3dSceneViewPickNearestScreen(reader, 10, 20, &cfg, &got);
    EXPECT_EQ(got.model, model);
    EXPECT_EQ(got.value, 4.5f);
    // The reader's number depends on how many handles were made before it, so the expected line
    // builds the reader's name with rec::name instead of hard-coding it; "-> 1" is the scripted
    // hit value.
    EXPECT_EQ(rec::lines("hxr3dSceneViewPickNearestScreen").back(),
              "hxr3dSceneViewPickNearestScreen(" + rec::name(reader) + ", 10, 20, {layerMask=8191, tolerance=10, secondaryTolerance=10}) -> 1");

    // Four references are released: root twice (two getter calls), owner once (one getter call
    // that returned a node) and the model handed out by the pick, so the live count must drop by
    // exactly 4.
    const int64_t before = rec::liveReferences();
    for (auto h : {reinterpret_cast<void*>(root), reinterpret_cast<void*>(root), reinterpret_cast<void*>(owner)})
        hxr3dNodeHandleDestroy(static_cast<Hxr3dNodeHandle>(h));
    hxr3dModelHandleDestroy(got.model);
    EXPECT_EQ(rec::liveReferences(), before - 4);
}

TEST_F(HexarRecorder, ScriptedFailuresAndNullArguments)
{
    // failNext affects only the next call to the named function: that call returns null and is
    // logged as "-> null", and the call after it succeeds.
    rec::failNext("hxr3dCreateScene");
    EXPECT_EQ(hxr3dCreateScene(), nullptr);
    Hxr3dSceneHandle scene = hxr3dCreateScene();
    EXPECT_NE(scene, nullptr);
    // Null required arguments make a creator return null, but the call is still written to the
    // log.
    EXPECT_EQ(hxr3dCreateChildNode(nullptr, nullptr), nullptr); // required arguments
    hxr3dSetNodeVisible(nullptr, nullptr, false);                // logged all the same
    EXPECT_EQ(rec::lines().back(), "hxr3dSetNodeVisible(null, null, false)");
    EXPECT_EQ(rec::lines()[0], "hxr3dCreateScene() -> null");

    // Shared arrays are real memory owned by the recorder once wrapped.
    float* a = hxr3dAllocAndLeakFloat(1000);
    ASSERT_NE(a, nullptr);
    a[999] = 1.0f;
    Hxr3dSharedBytesHandle sb = hxr3dWrapIntoShared(a, 4000);
    EXPECT_NE(sb, nullptr);
    hxr3dSharedBytesArrayHandleDestroy(sb);

    // Streaming callbacks can be fired by a test.
    static std::vector<uint64_t> got;
    got.clear();
    hxr3dSetStreamingRequestCallback([](const uint64_t* l, uint64_t ln, const uint64_t*, uint64_t, const uint64_t* e,
                                        uint64_t en) {
        got.assign(l, l + ln);
        got.insert(got.end(), e, e + en);
    });
    // The three lists reach the callback as pointer and length pairs, and the callback here
    // concatenates the first and third, so {3, 4}, {} and {9} yield 3, 4, 9.
    EXPECT_TRUE(rec::fireStreamingRequest({3, 4}, {}, {9}));
    EXPECT_EQ(got, (std::vector<uint64_t>{3, 4, 9}));
    hxr3dSetStreamingRequestCallback(nullptr);
    // Once the callback is cleared, firing reports false because there is nothing to call.
    EXPECT_FALSE(rec::fireStreamingRequest({1}, {}, {}));
}

// This test starts from a fresh counter, so the texture writer is TW2#1 even though earlier tests
// made many handles.
TEST_F(HexarRecorder, TwoDimensionalTextureCalls)
{
    Hxr2dTextureWriterHandle w = hxr2dCreateTextureWriter();
    // The recorder only logs these bytes; it does not decode them.
    const uint8_t bytes[3] = {137, 80, 78};
    Hxr2dTextureHandle t = hxr2dCreateTexture2D(w, bytes, 3);
    hxr2dSetTextureBusinessId(w, t, 42);
    // A null byte pointer with a nonzero count returns null and is logged that way; it takes no
    // handle number, since T2#2 stays the last one.
    EXPECT_EQ(hxr2dCreateTexture2D(w, nullptr, 3), nullptr);
    hxr2dTextureWriterHandleDestroy(w);
    hxr2dTextureHandleDestroy(t);
    const std::vector<std::string> want = {
        "hxr2dCreateTextureWriter() -> TW2#1",
        "hxr2dCreateTexture2D(TW2#1, [137, 80, 78], 3) -> T2#2",
        "hxr2dSetTextureBusinessId(TW2#1, T2#2, 42)",
        "hxr2dCreateTexture2D(TW2#1, null, 3) -> null",
        "hxr2dTextureWriterHandleDestroy(TW2#1)",
        "hxr2dTextureHandleDestroy(T2#2)",
    };
    EXPECT_EQ(rec::lines(), want);
    // Destroying the writer and the texture releases every reference this test took, bringing the
    // live count back to zero.
    EXPECT_EQ(rec::liveReferences(), 0);
}

TEST_F(HexarRecorder, TwoDimensionalSceneAndNodeCalls)
{
    Hxr2dSceneHandle scene = hxr2dCreateScene();
    Hxr2dSceneWriterHandle w = hxr2dCreateSceneWriter(scene);
    Hxr2dPathWriterHandle pw = hxr2dCreatePathWriter();
    hxr2dSetSceneBusinessId(w, scene, 5);
    // A colour component of 2.0f is logged as 2, out of range or not; the recorder prints what it
    // is given.
    hxr2dSetSceneBackgroundColor(w, scene, 2.0f, 0.5f, 0.5f, 1.0f);
    Hxr2dNodeHandle root = hxr2dGetSceneRoot(scene);
    Hxr2dNodeHandle node = hxr2dCreateChildNode(w, root);
    hxr2dNodeHandleDestroy(root);
    hxr2dSetNodeBusinessId(w, node, 9);
    // The getter returns the id set just before it, and the getter call itself appears in the log
    // with "-> 9".
    EXPECT_EQ(hxr2dGetNodeBusinessId(node), 9u);
    const float m[9] = {1, 0, 0, 0, 1, 0, 3, 4, 1};
    hxr2dSetNodeMatrix(w, node, m);
    hxr2dSetNodeClipping(w, node, nullptr);
    hxr2dDetachNode(w, node);
    hxr2dPathWriterHandleDestroy(pw);
    hxr2dSceneWriterHandleDestroy(w);
    hxr2dNodeHandleDestroy(node);
    hxr2dSceneHandleDestroy(scene);
    const std::vector<std::string> want = {
        "hxr2dCreateScene() -> S2#1",
        "hxr2dCreateSceneWriter(S2#1) -> W2#2",
        "hxr2dCreatePathWriter() -> PW#3",
        "hxr2dSetSceneBusinessId(W2#2, S2#1, 5)",
        "hxr2dSetSceneBackgroundColor(W2#2, S2#1, 2, 0.5, 0.5, 1)",
        "hxr2dGetSceneRoot(S2#1) -> N2#4",
        "hxr2dCreateChildNode(W2#2, N2#4) -> N2#5",
        "hxr2dNodeHandleDestroy(N2#4)",
        "hxr2dSetNodeBusinessId(W2#2, N2#5, 9)",
        "hxr2dGetNodeBusinessId(N2#5) -> 9",
        "hxr2dSetNodeMatrix(W2#2, N2#5, [1, 0, 0, 0, 1, 0, 3, 4, 1])",
        "hxr2dSetNodeClipping(W2#2, N2#5, null)",
        "hxr2dDetachNode(W2#2, N2#5)",
        "hxr2dPathWriterHandleDestroy(PW#3)",
        "hxr2dSceneWriterHandleDestroy(W2#2)",
        "hxr2dNodeHandleDestroy(N2#5)",
        "hxr2dSceneHandleDestroy(S2#1)",
    };
    EXPECT_EQ(rec::lines(), want);
    EXPECT_EQ(rec::liveReferences(), 0);
}

// Points are logged as (x, y) pairs, and 1e-3 prints as 0.001.
TEST_F(HexarRecorder, TwoDimensionalPathGraphicAndStyleCalls)
{
    Hxr2dSceneHandle scene = hxr2dCreateScene();
    Hxr2dSceneWriterHandle w = hxr2dCreateSceneWriter(scene);
    Hxr2dNodeHandle root = hxr2dGetSceneRoot(scene);
    Hxr2dPathWriterHandle pw = hxr2dCreatePathWriter();
    Hxr2dPathHandle path = hxr2dCreatePath(pw);
    const Hxr2dPoint a{1, 2}, b{-0.5, 3.25}, c{0.1, 1e-3};
    hxr2dSetPathBusinessId(pw, path, 9);
    hxr2dPathPoint(pw, path, &a);
    hxr2dPathText(pw, path, &a, &b, 2.5);
    hxr2dPathMoveTo(pw, path, &a);
    hxr2dPathLineTo(pw, path, &b);
    hxr2dPathQuadTo(pw, path, &a, &b);
    hxr2dPathCubicTo(pw, path, &a, &b, &c);
    hxr2dCloseSubPath(pw, path);
    hxr2dPathArcTo(pw, path, &b, &c);
    hxr2dPathCircle(pw, path, &c, 0.75, 0);
    hxr2dPathEllipse(pw, path, &c, 2, 1, 30, 0);
    hxr2dPathEllipticArc(pw, path, &c, 2, 1, 10, 200, 30, 1);
    hxr2dPathEllipticArcTo(pw, path, &c, 2, 1, 10, 200, -30, 0);
    const double knots[] = {0, 0, 1, 1};
    const Hxr2dPoint pts[] = {{0, 0}, {1, 1}};
    const double weights[] = {1, 0.5};
    hxr2dPathSpline(pw, path, 1, knots, 4, pts, 2, weights, 2);
    // A null weights pointer with a zero count is accepted and logged as null.
    hxr2dPathSpline(pw, path, 1, knots, 4, pts, 2, nullptr, 0);
    Hxr2dGraphicHandle g = hxr2dCreateGraphic(w, root, path);
    hxr2dSetGraphicPath(w, g, nullptr);
    hxr2dSetGraphicBusinessId(w, g, 44);
    hxr2dDetachGraphic(w, g);
    hxr2dAttachGraphic(w, g, root);
    Hxr2dStyleWriterHandle yw = hxr2dCreateStyleWriter();
    Hxr2dLineTypeHandle lt = hxr2dCreateLineType(yw);
    hxr2dSetLineTypeBusinessId(yw, lt, 5);
    hxr2dPushLineTypePen(yw, lt, -0.25f);
    const Hxr2dLineTypePathParams params{2, 90, 1, 0.5f, 1.5f, -2};
    hxr2dPushLineTypePath(yw, lt, path, &params);
    // This call takes the line type before the writer, and the log keeps that order: LT#8, then
    // YW#7.
    hxr2dClearLineTypePattern(lt, yw);
    Hxr2dHatchHandle hatch = hxr2dCreateHatch(yw);
    const float dashes[] = {0.5f, -0.25f};
    // Only dashCount dashes are read and logged, so the two values appear as dashes=[0.5, -0.25].
    const Hxr2dHatchPatternLine line{45, 0.1f, 0.2f, 3, 4, 0, dashes, 2};
    hxr2dPushHatchPattern(yw, hatch, &line);
    hxr2dClearHatchPattern(yw, hatch);
    hxr2dHatchHandleDestroy(hatch);
    hxr2dLineTypeHandleDestroy(lt);
    hxr2dStyleWriterHandleDestroy(yw);
    hxr2dGraphicHandleDestroy(g);
    hxr2dPathHandleDestroy(path);
    hxr2dPathWriterHandleDestroy(pw);
    // With a null writer, creating a graphic fails and returns null, but the attempt is still
    // logged.
    EXPECT_EQ(hxr2dCreateGraphic(nullptr, root, nullptr), nullptr);
    hxr2dNodeHandleDestroy(root);
    hxr2dSceneWriterHandleDestroy(w);
    hxr2dSceneHandleDestroy(scene);

    const std::vector<std::string> expected = {
        "hxr2dCreateScene() -> S2#1",
        "hxr2dCreateSceneWriter(S2#1) -> W2#2",
        "hxr2dGetSceneRoot(S2#1) -> N2#3",
        "hxr2dCreatePathWriter() -> PW#4",
        "hxr2dCreatePath(PW#4) -> PA#5",
        "hxr2dSetPathBusinessId(PW#4, PA#5, 9)",
        "hxr2dPathPoint(PW#4, PA#5, (1, 2))",
        "hxr2dPathText(PW#4, PA#5, (1, 2), (-0.5, 3.25), 2.5)",
        "hxr2dPathMoveTo(PW#4, PA#5, (1, 2))",
        "hxr2dPathLineTo(PW#4, PA#5, (-0.5, 3.25))",
        "hxr2dPathQuadTo(PW#4, PA#5, (1, 2), (-0.5, 3.25))",
        "hxr2dPathCubicTo(PW#4, PA#5, (1, 2), (-0.5, 3.25), (0.1, 0.001))",
        "hxr2dCloseSubPath(PW#4, PA#5)",
        "hxr2dPathArcTo(PW#4, PA#5, (-0.5, 3.25), (0.1, 0.001))",
        "hxr2dPathCircle(PW#4, PA#5, (0.1, 0.001), 0.75, 0)",
        "hxr2dPathEllipse(PW#4, PA#5, (0.1, 0.001), 2, 1, 30, 0)",
        "hxr2dPathEllipticArc(PW#4, PA#5, (0.1, 0.001), 2, 1, 10, 200, 30, 1)",
        "hxr2dPathEllipticArcTo(PW#4, PA#5, (0.1, 0.001), 2, 1, 10, 200, -30, 0)",
        "hxr2dPathSpline(PW#4, PA#5, 1, [0, 0, 1, 1], 4, [(0, 0), (1, 1)], 2, [1, 0.5], 2)",
        "hxr2dPathSpline(PW#4, PA#5, 1, [0, 0, 1, 1], 4, [(0, 0), (1, 1)], 2, null, 0)",
        "hxr2dCreateGraphic(W2#2, N2#3, PA#5) -> GR#6",
        "hxr2dSetGraphicPath(W2#2, GR#6, null)",
        "hxr2dSetGraphicBusinessId(W2#2, GR#6, 44)",
        "hxr2dDetachGraphic(W2#2, GR#6)",
        "hxr2dAttachGraphic(W2#2, GR#6, N2#3)",
        "hxr2dCreateStyleWriter() -> YW#7",
        "hxr2dCreateLineType(YW#7) -> LT#8",
        "hxr2dSetLineTypeBusinessId(YW#7, LT#8, 5)",
        "hxr2dPushLineTypePen(YW#7, LT#8, -0.25)",
        "hxr2dPushLineTypePath(YW#7, LT#8, PA#5, {elementType=2, rotation=90, rotationMode=1, scale=0.5, "
        "offsetX=1.5, offsetY=-2})",
        "hxr2dClearLineTypePattern(LT#8, YW#7)",
        "hxr2dCreateHatch(YW#7) -> HA#9",
        "hxr2dPushHatchPattern(YW#7, HA#9, {angle=45, offsetX=0.1, offsetY=0.2, baseX=3, baseY=4, unused=0, "
        "dashes=[0.5, -0.25]})",
        "hxr2dClearHatchPattern(YW#7, HA#9)",
        "hxr2dHatchHandleDestroy(HA#9)",
        "hxr2dLineTypeHandleDestroy(LT#8)",
        "hxr2dStyleWriterHandleDestroy(YW#7)",
        "hxr2dGraphicHandleDestroy(GR#6)",
        "hxr2dPathHandleDestroy(PA#5)",
        "hxr2dPathWriterHandleDestroy(PW#4)",
        "hxr2dCreateGraphic(null, N2#3, null) -> null",
        "hxr2dNodeHandleDestroy(N2#3)",
        "hxr2dSceneWriterHandleDestroy(W2#2)",
        "hxr2dSceneHandleDestroy(S2#1)",
    };
    EXPECT_EQ(rec::lines(), expected);
    // Each handle this test received is destroyed, in whatever order, so the live-reference count
    // ends at zero.
    EXPECT_EQ(rec::liveReferences(), 0);
}

} // namespace

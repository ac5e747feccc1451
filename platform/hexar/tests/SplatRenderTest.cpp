// Gaussian splats drawn through the C interface, read back and compared with analytic expectations;
// every case runs with the projection in the vertex shader and on the CPU.
#include "HexarTestUtil.h"
#include "WindowTestUtil.h"
#include "src/FrameTarget.h"
#include "src/LodRenderer.h"
#include "src/SplatRenderer.h"
#include "streaming/tests/ShPacking.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace hexar::test;
using hexar::streaming::test::packSh;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSize = 256;
// 256 px at 60 degrees: pixels per unit at unit distance.
const float kFocal = 128.0f / std::tan(kPi / 6);

struct Splat {
    float pos[3];
    float color[4];  // base colour (0.2820948 * DC + 0.5) and opacity
    float shape[7];  // scale x, y, z; rotation w, x, y, z
    float sh[45] = {};
};

// A LoD mesh whose root holds the splats, laid out as the splat plug-in sends them: one shared array
// with positions, colours, scale-rotations and (for shDegree > 0) packed SH.
Hxr3dLodMeshHandle splatMesh(const std::vector<Splat>& splats, int shDegree, uint64_t rootId = 7)
{
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    Hxr3dLodMeshHandle mesh = hxr3dCreateLodMesh(mw, rootId, 3);
    Hxr3dVoxelHandle root = hxr3dLodMeshGetRoot(mesh);
    const uint32_t n = uint32_t(splats.size());
    const float box[6] = {-50, -50, -50, 50, 50, 50};
    hxr3dVoxelSetBoundingBox(mw, root, box);
    const uint32_t floats = n * (14 + (shDegree ? 16 : 0));
    float* d = hxr3dAllocAndLeakFloat(floats);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(d + 3 * i, splats[i].pos, 12);
        std::memcpy(d + 3 * n + 4 * i, splats[i].color, 16);
        std::memcpy(d + 7 * n + 7 * i, splats[i].shape, 28);
        if (shDegree)
            packSh(splats[i].sh, shDegree == 1 ? 3 : shDegree == 2 ? 8 : 15, reinterpret_cast<uint32_t*>(d + 14 * n + 16 * i));
    }
    Hxr3dSharedBytesHandle sb = hxr3dWrapIntoShared(d, floats * 4);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_POSITION, 0, 0, 3, 0}, sb, 0, 12 * n);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_COLOR, 0, 0, 4, 0}, sb, 12 * n, 16 * n);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_SCALE_ROTATION, 0, 0, 7, 0}, sb, 28 * n, 28 * n);
    if (shDegree)
        hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_SH, 0, 0, 16, 0}, sb, 56 * n, 64 * n);
    hxr3dVoxelSetHasContent(mw, root, true);
    hxr3dSharedBytesArrayHandleDestroy(sb);
    hxr3dVoxelHandleDestroy(root);
    hxr3dMeshWriterHandleDestroy(mw);
    return mesh;
}

Hxr3dMaterialHandle gaussianMaterial(uint8_t bands)
{
    return withMaterialWriter([&](Hxr3dMaterialWriterHandle aw) {
        Hxr3dMaterialHandle m = hxr3dCreateGaussianMaterial(aw);
        hxr3dSetMaterialAlphaMode(aw, m, HXR3D_ALPHA_BLEND);
        hxr3dSetGaussianMaterialShBands(aw, m, bands);
        return m;
    });
}

// A scene with the splats at the origin region, seen from `eye`.
struct SplatScene {
    explicit SplatScene(const std::vector<Splat>& splats, int shDegree = 0, uint8_t bands = 0)
        : out(kSize, kSize)
    {
        s.background(0, 0, 0);
        mesh = splatMesh(splats, shDegree);
        material = gaussianMaterial(bands);
        model = hxr3dCreateLodModel(s.writer, s.addNode(), mesh, material);
    }
    ~SplatScene()
    {
        hxr3dModelHandleDestroy(model);
        hxr3dMaterialHandleDestroy(material);
        hxr3dLodMeshHandleDestroy(mesh);
    }

    // Renders until the depth order of this view is drawn.
    QImage look(const float eye[3], const float target[3] = nullptr)
    {
        const float origin[3] = {0, 0, 0};
        out.setViews({s.view(s.perspectiveCamera(eye, target ? target : origin, 60.0f))});
        out.render();  // asks for the order
        EXPECT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
        return out.render();
    }

    Offscreen out;
    SceneBuilder s;
    Hxr3dLodMeshHandle mesh = nullptr;
    Hxr3dMaterialHandle material = nullptr;
    Hxr3dModelHandle model = nullptr;
};

// Largest difference, in 8-bit levels, between a channel and expected(x, y) (in [0, 1]); pixels for
// which expected answers a negative value are not compared.
template <class F>
float worstDifference(const QImage& image, int channel, F expected)
{
    float worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float e = expected(x + 0.5f, y + 0.5f);
            if (e < 0)
                continue;
            const QColor c = pixel(image, x, y);
            const int v = channel == 0 ? c.red() : channel == 1 ? c.green() : c.blue();
            worst = std::max(worst, std::fabs(v - 255 * e));
        }
    return worst;
}

// Opacity of a drawn splat whose squared Mahalanobis distance at the pixel is m2: cut at three
// standard deviations; pixels right at the border may fall either way.
float drawnAlpha(float opacity, float m2)
{
    if (std::fabs(m2 - 9) < 0.25f)
        return -1;
    const float a = std::min(0.99f, opacity * std::exp(-0.5f * m2));
    return m2 > 9 || a < 1.0f / 255 ? 0 : a;
}

class SplatRender : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { hexar::setSplatProjection(GetParam()); }
    void TearDown() override { hexar::setSplatProjection(0); }
};

} // namespace

TEST_P(SplatRender, IsotropicSplatHeadOnFallsOffAsAGaussian)
{
    // Sigma 0.5 at distance 10 seen along +Y: sigma on screen f * 0.05 px, plus the low-pass term.
    SplatScene scene(std::vector<Splat>{{{0, 0, 0}, {1, 1, 1, 0.8f}, {0.5f, 0.5f, 0.5f, 1, 0, 0, 0}}});
    const float eye[3] = {0, -10, 0};
    const QImage image = scene.look(eye);
    ASSERT_FALSE(image.isNull());
    const float var = (kFocal * 0.05f) * (kFocal * 0.05f) + 0.3f;
    const float worst = worstDifference(image, 0, [&](float x, float y) {
        const float dx = x - 128, dy = y - 128;
        return drawnAlpha(0.8f, (dx * dx + dy * dy) / var);
    });
    EXPECT_LT(worst, 2.5f) << "levels";
    EXPECT_NEAR(pixel(image, 128, 128).red(), 255 * 0.8f, 2);
}

TEST_P(SplatRender, RotatedAnisotropicSplatGivesTheRotatedEllipse)
{
    // Flat 1 x 0.25 splat in the image plane (world XZ), turned 30 degrees about the view axis (+Y).
    const float half = kPi / 12;
    SplatScene scene(std::vector<Splat>{{{0, 0, 0}, {1, 1, 1, 1}, {1.0f, 0.01f, 0.25f, std::cos(half), 0, std::sin(half), 0}}});
    const float eye[3] = {0, -10, 0};
    const QImage image = scene.look(eye);
    ASSERT_FALSE(image.isNull());
    // The major axis, world (cos 30, 0, -sin 30), is on screen (x right, y down) (cos 30, sin 30).
    const float ax = std::cos(2 * half), ay = std::sin(2 * half);
    const float major = (kFocal * 0.1f) * (kFocal * 0.1f) + 0.3f, minor = (kFocal * 0.025f) * (kFocal * 0.025f) + 0.3f;
    const float worst = worstDifference(image, 1, [&](float x, float y) {
        const float dx = x - 128, dy = y - 128;
        const float u = dx * ax + dy * ay, v = -dx * ay + dy * ax;
        return drawnAlpha(1.0f, u * u / major + v * v / minor);
    });
    EXPECT_LT(worst, 2.5f) << "levels";
    // Along the major axis it reaches far; across it, not.
    EXPECT_GT(pixel(image, int(128 + 25 * ax), int(128 + 25 * ay)).green(), 100);
    EXPECT_EQ(pixel(image, int(128 - 25 * ay), int(128 + 25 * ax)).green(), 0);
}

TEST_P(SplatRender, OverlappingSplatsBlendInDepthOrderWhateverTheirOrder)
{
    const Splat nearRed{{0, -2, 0}, {1, 0, 0, 0.6f}, {0.5f, 0.5f, 0.5f, 1, 0, 0, 0}};
    const Splat farBlue{{0.3f, 2, 0}, {0, 0, 1, 0.6f}, {0.5f, 0.5f, 0.5f, 1, 0, 0, 0}};
    const float eye[3] = {0, -12, 0};
    QImage images[2];
    const std::vector<Splat> orders[2] = {{nearRed, farBlue}, {farBlue, nearRed}};
    for (int i = 0; i < 2; ++i) {
        SplatScene scene(orders[i]);
        images[i] = scene.look(eye);
        ASSERT_FALSE(images[i].isNull());
    }
    int diff = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const QColor a = pixel(images[0], x, y), b = pixel(images[1], x, y);
            diff = std::max({diff, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                             std::abs(a.blue() - b.blue())});
        }
    EXPECT_LE(diff, 1);
    // At the image centre: blue (depth 14, 0.3 to the side) first, red (depth 10, centred) over it.
    const float blueVar = (kFocal * 0.5f / 14) * (kFocal * 0.5f / 14) + 0.3f;
    const float bx = kFocal * 0.3f / 14 - 0.5f;  // blue centre to the centre of pixel (128, 128)
    const float blue = 0.6f * std::exp(-0.5f * (bx * bx + 0.25f) / blueVar);
    const float red = 0.6f * std::exp(-0.5f * 0.5f / ((kFocal * 0.05f) * (kFocal * 0.05f) + 0.3f));
    const QColor c = pixel(images[0], 128, 128);
    EXPECT_NEAR(c.red(), 255 * red, 2);
    EXPECT_NEAR(c.blue(), 255 * (1 - red) * blue, 2);
    // The reverse order would have given much more blue.
    EXPECT_GT(c.red(), 2 * c.blue());
}

TEST_P(SplatRender, ShDegreeOneChangesColourWithTheViewDirection)
{
    // Red coefficient 0.4 on the first degree-1 basis function (-0.4886 y of the view direction).
    Splat splat{{0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1, 0, 0, 0}};
    splat.sh[0] = 0.4f;
    struct Case {
        float eye[3];
        uint8_t bands;
        float red;
    } cases[] = {
        {{0, -10, 0}, 1, 0.5f - 0.4886025f * 0.4f},  // looking along +Y
        {{0, 10, 0}, 1, 0.5f + 0.4886025f * 0.4f},   // looking along -Y
        {{-10, 0, 0}, 1, 0.5f},                      // looking along +X: this basis is 0
        {{0, 10, 0}, 0, 0.5f},                       // the material asks for no SH
    };
    for (const Case& k : cases) {
        SplatScene scene(std::vector<Splat>{splat}, 1, k.bands);
        const QImage image = scene.look(k.eye);
        ASSERT_FALSE(image.isNull());
        const QColor c = pixel(image, 128, 128);
        // Opacity 1 is drawn as 0.99; the SH words decode within a step of 2 * 0.4 / 2047.
        EXPECT_NEAR(c.red(), 255 * 0.99f * k.red, 2.0f) << k.eye[0] << " " << k.eye[1] << " " << int(k.bands);
        EXPECT_NEAR(c.green(), 255 * 0.99f * 0.5f, 2.0f);
    }
}

TEST_P(SplatRender, SplatsArePickable)
{
    SplatScene scene(std::vector<Splat>{{{0, 0, 0}, {1, 1, 1, 0.8f}, {0.5f, 0.5f, 0.5f, 1, 0, 0, 0}}});
    const float eye[3] = {0, -10, 0};
    scene.look(eye);
    Hxr3dSceneReaderHandle reader = hxr3dCreateSceneReader(scene.s.views.back());
    const Hxr3dPickConfig cfg{0xFFFF, 3.0f, 3.0f};
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {{128, 128, true}, {150, 128, true} /* two sigma out */, {200, 128, false}, {10, 10, false}};
    for (const Case& k : cases) {
        Hxr3dPickResult r{};
        hxr3dSceneViewPickNearestScreen(reader, k.x, k.y, &cfg, &r);
        EXPECT_EQ(bool(r.hit), k.hit) << k.x;
        if (r.hit) {
            EXPECT_EQ(r.key, 7u);  // the voxel
            EXPECT_NEAR(r.value, 10.0f, 1e-3f);
            EXPECT_NEAR(r.point[1], 0.0f, 1e-4f);
        }
        if (r.model)
            hxr3dModelHandleDestroy(r.model);
    }
    hxr3dSceneReaderHandleDestroy(reader);
}

// A voxel larger than the per-draw upload budget reaches the GPU over several draws, is not drawn
// half-uploaded, and then gives the same image as a whole upload. Projected on the CPU, the voxel is drawn
// from its payload: nothing waits for uploads and the pool's buffers hold none of it.
TEST_P(SplatRender, AVoxelOverTheUploadBudgetIsDrawnOnlyOnceWhollyUploaded)
{
    std::vector<Splat> grid;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j)
            grid.push_back({{(i - 24.5f) * 0.12f, 0, (j - 24.5f) * 0.12f},
                            {i / 49.0f, j / 49.0f, 0.5f, 0.9f},
                            {0.05f, 0.05f, 0.05f, 1, 0, 0, 0}});
    const float eye[3] = {0, -10, 0};
    const QImage whole = SplatScene(grid).look(eye);
    ASSERT_FALSE(whole.isNull());
    const auto drawn = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += pixel(image, x, y) != QColor(0, 0, 0);
        return count;
    };
    ASSERT_GT(drawn(whole), kSize * kSize / 4);

    const bool cpu = GetParam() == 2;
    // Released once no voxel holds splats (earlier scenes of this program included).
    ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dSplatRendererHeldBytes() == 0; }, 30000));
    hexar::setSplatUploadBudget(1000);
    SplatScene scene(grid);
    const float origin[3] = {0, 0, 0};
    scene.out.setViews({scene.s.view(scene.s.perspectiveCamera(eye, origin, 60.0f))});
    for (int draw = 0; draw < (cpu ? 0 : 2); ++draw) {
        EXPECT_EQ(drawn(scene.out.render()), 0) << "draw " << draw << " holds a part of the voxel";
        ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    }
    const QImage budgeted = scene.look(eye);  // the last 500 splats, then the order
    hexar::setSplatUploadBudget(0);
    EXPECT_EQ(budgeted, whole);
    if (cpu) // the points of one draw, twice (scratch and point buffer), and no pool
        EXPECT_LE(hxr3dSplatRendererHeldBytes(), uint64_t(grid.size()) * 64);
}

TEST_P(SplatRender, HundredsOfThousandsOfSplatsAreAllDrawn)
{
    // 400 x 400 splats facing the eye, each row a little farther than the one above it, so the depth
    // order runs row by row and any run of it left undrawn leaves a band of empty rows.
    constexpr int kSide = 400;
    std::vector<Splat> grid;
    grid.reserve(kSide * kSide);
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col)
            grid.push_back({{(col - (kSide - 1) / 2.0f) * 0.025f, 0.002f * row, (row - (kSide - 1) / 2.0f) * 0.025f},
                            {1, 1, 1, 0.9f},
                            {0.02f, 0.02f, 0.02f, 1, 0, 0, 0}});
    const float eye[3] = {0, -10, 0};
    SplatScene scene(grid);
    const QImage image = scene.look(eye);
    ASSERT_FALSE(image.isNull());
    // The grid spans about pixels 17 to 239 each way.
    for (int y = 30; y < kSize - 30; ++y) {
        int drawn = 0;
        for (int x = 30; x < kSize - 30; ++x)
            drawn += pixel(image, x, y).red() > 64;
        EXPECT_GT(drawn, (kSize - 60) * 9 / 10) << "row " << y;
    }
}

// Largest difference of a colour channel between two images of one size (-1 when the sizes differ).
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col]))});
    }
    return worst;
}

// Finishes a window viewer's frame as the canvas does: waits until it is no longer pending and renders
// again while the engine drops it. False when it did not end.
bool untilShown(Hxr3dViewerHandle viewer, int* dropped = nullptr)
{
    for (int renders = 0; renders < 10; ++renders) {
        if (!tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(viewer); }))
            return false;
        if (!hxr3dViewerFrameDropped(viewer))
            return true;
        if (dropped)
            ++*dropped;
        hxr3dRenderViewer(viewer);
    }
    return false;
}

// Lets the event loop turn until a timer of the engine's poll interval has fired `turns` times.
void letTurn(int turns)
{
    QTimer timer;
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(4);
    tarsilon::test::waitUntil([&] { return fired >= turns; });
}

// 600 x 600 splats facing an eye at (0, -10, 0), six parts of points on the CPU way.
std::vector<Splat> splatGrid()
{
    constexpr int kSide = 600;
    std::vector<Splat> grid;
    grid.reserve(kSide * kSide);
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col)
            grid.push_back({{(col - (kSide - 1) / 2.0f) * 0.017f, 0.002f * row, (row - (kSide - 1) / 2.0f) * 0.017f},
                            {0.9f, 0.8f, 0.3f, 0.8f},
                            {0.012f, 0.012f, 0.012f, 1, 0, 0, 0}});
    return grid;
}

// In a shown window, a frame of many splats on the CPU way is handed to the GL over later turns of the
// event loop when the render's few milliseconds run out: the render returns with points left, and the
// window then shows, with no further render, the very frame an offscreen viewer draws at once. A
// translucent model taken out of the scene meanwhile, a new render and the viewer's end while points are
// left each get their due.
TEST(SplatWindow, AHeavyFrameIsFinishedOverLaterTurnsOfTheEventLoop)
{
    hexar::setSplatProjection(2);
    const uint64_t wait = hexar::FrameTarget::setPresentWaitNs(0);
    const float eye[3] = {0, -10, 0}, origin[3] = {0, 0, 0};
    SplatScene scene(splatGrid());
    // A blue glass over the left half, between the splats and the eye: drawn after them.
    const float upright[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -2, 0, 1};
    Hxr3dModelHandle glass = scene.s.model(scene.s.addNode(nullptr, upright), quadMesh(-4, -4, 0, 4),
                                           scene.s.unlit(0.1f, 0.2f, 0.9f, 0.5f, HXR3D_ALPHA_BLEND));
    Hxr3dCameraHandle camera = scene.s.perspectiveCamera(eye, origin, 60.0f);
    scene.out.setViews({scene.s.view(camera)});
    const QImage withGlass = scene.look(eye);
    ASSERT_FALSE(withGlass.isNull());
    ASSERT_GT(pixel(withGlass, kSize / 4, kSize / 2).blue(), pixel(withGlass, kSize / 4, kSize / 2).red());

    QWindow win;
    ASSERT_TRUE(showFrameless(win, {kSize, kSize}));
    ASSERT_EQ(win.devicePixelRatio(), 1.0) << "the comparison is pixel for pixel";
    ViewerOnWindow onWindow(win);
    ASSERT_NE(onWindow.viewer, nullptr);
    Hxr3dSceneViewHandle view = scene.s.view(camera);
    hxr3dSetViewerSceneViews(onWindow.viewer, &view, 1);
    hxr3dRenderViewer(onWindow.viewer);  // asks for the depth order
    ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(onWindow.viewer); }));

    const auto shows = [&](const QImage& expected) {
        return tarsilon::test::waitUntil([&] { return largestDifference(windowOnRoot(win), expected) <= 2; }, 30000);
    };
    uint64_t unfinished = hexar::splatDrawsLeftUnfinished();
    hxr3dRenderViewer(onWindow.viewer);
    EXPECT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    // Nothing but the event loop from here on.
    EXPECT_TRUE(shows(withGlass)) << largestDifference(windowOnRoot(win), withGlass);
    EXPECT_FALSE(hxr3dViewerFramePending(onWindow.viewer));

    // The glass leaves the scene while the splats are being drawn: that frame is dropped, the window
    // keeps the one it shows, and the next render draws the scene as it is now.
    unfinished = hexar::splatDrawsLeftUnfinished();
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    hxr3dDetachModel(scene.s.writer, glass);
    hxr3dModelHandleDestroy(glass);
    scene.s.models.erase(std::find(scene.s.models.begin(), scene.s.models.end(), glass));
    const QImage bare = scene.out.render();
    ASSERT_GT(largestDifference(bare, withGlass), 32);
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(onWindow.viewer); }));
    EXPECT_TRUE(hxr3dViewerFrameDropped(onWindow.viewer));
    EXPECT_LE(largestDifference(windowOnRoot(win), withGlass), 2);
    hxr3dRenderViewer(onWindow.viewer);
    EXPECT_FALSE(hxr3dViewerFrameDropped(onWindow.viewer));
    EXPECT_TRUE(shows(bare)) << largestDifference(windowOnRoot(win), bare);

    // A render while points are left replaces that frame.
    hxr3dRenderViewer(onWindow.viewer);
    scene.s.background(0.2f, 0.6f, 0.3f);
    hxr3dRenderViewer(onWindow.viewer);
    EXPECT_TRUE(shows(scene.out.render()));

    // A viewer that ends while points are left leaves nothing behind.
    {
        QWindow other;
        ASSERT_TRUE(showFrameless(other, {kSize, kSize}));
        ViewerOnWindow second(other);
        Hxr3dSceneViewHandle secondView = scene.s.view(camera);
        hxr3dSetViewerSceneViews(second.viewer, &secondView, 1);
        hxr3dRenderViewer(second.viewer);
        ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(second.viewer); }));
        unfinished = hexar::splatDrawsLeftUnfinished();
        hxr3dRenderViewer(second.viewer);
        ASSERT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    }

    // The splats' own model leaves while its points are drawn: no more of them goes to the GL, and the
    // next frame shows what is left. Once the last splats went, the heap is trimmed on another thread.
    static std::atomic<int> trims{0};
    static std::thread::id trimmedOn;
    hexar::setHeapTrim([] {
        trimmedOn = std::this_thread::get_id();
        ++trims;
    });
    unfinished = hexar::splatDrawsLeftUnfinished();
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    const uint64_t queued = hexar::SplatPointParts::partsQueued();
    hxr3dDetachModel(scene.s.writer, scene.model);
    hxr3dModelHandleDestroy(scene.model);
    hxr3dLodMeshHandleDestroy(scene.mesh);
    scene.model = nullptr;
    scene.mesh = nullptr;
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(onWindow.viewer); }));
    EXPECT_EQ(hexar::SplatPointParts::partsQueued(), queued);
    hxr3dRenderViewer(onWindow.viewer);
    const QImage empty = scene.out.render();
    EXPECT_TRUE(shows(empty)) << largestDifference(windowOnRoot(win), empty);
    EXPECT_TRUE(tarsilon::test::waitUntil([] { return hxr3dSplatRendererHeldBytes() == 0; }, 30000));
    EXPECT_TRUE(tarsilon::test::waitUntil([] { return trims > 0; }));
    hexar::setHeapTrim(nullptr);  // waits for the trim
    EXPECT_NE(trimmedOn, std::this_thread::get_id());
    onWindow.destroy();
    hexar::FrameTarget::setPresentWaitNs(wait);
    hexar::setSplatProjection(0);
}

// What a window shows of a frame finished over several turns comes from one state and one size: a
// scene changed while points are left drops the frame (the window keeps the one it shows), a camera moved
// meanwhile leaves it to be finished with the camera it began with, and a viewer resized meanwhile never
// shows it. Each window is compared with an offscreen viewer's frame of that state and size.
TEST(SplatWindow, AFrameInFlightShowsOneStateAtOneSize)
{
    hexar::setSplatProjection(2);
    const uint64_t wait = hexar::FrameTarget::setPresentWaitNs(0);
    SplatScene scene(splatGrid());
    // An opaque red bar (drawn before the splats) and a blue glass (drawn after them) on one node between
    // the splats and the eye, which moves them together.
    const float left[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -2, 0, 1};
    const float right[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, -2, 0, 1};
    Hxr3dNodeHandle node = scene.s.addNode(nullptr, left);
    scene.s.model(node, quadMesh(-3, -0.4f, 0, 0), scene.s.unlit(0.9f, 0.1f, 0.1f));
    scene.s.model(node, quadMesh(-3, -3, 0, 3), scene.s.unlit(0.1f, 0.2f, 0.9f, 0.5f, HXR3D_ALPHA_BLEND));
    // A camera on a node of its own.
    float pose[16], moved[16];
    const float eye[3] = {0, -10, 0}, aside[3] = {1.5f, -10, 0}, origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    lookAt(eye, origin, up, pose);
    lookAt(aside, origin, up, moved);
    Hxr3dNodeHandle cameraNode = scene.s.addNode(nullptr, pose);
    const float perspective[3] = {0.05f, 1000.0f, 60.0f};
    Hxr3dCameraHandle camera = hxr3dCreatePerspectiveCamera(scene.s.writer, cameraNode, perspective);
    scene.s.cameras.push_back(camera);
    // The reference of the scene as it is now, at a size.
    const auto reference = [&](uint32_t w, uint32_t h) {
        Offscreen out(w, h);
        out.setViews({scene.s.view(camera)});
        out.render();
        EXPECT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
        return out.render();
    };
    const QImage before = reference(kSize, kSize);
    hxr3dSetNodeMatrix(scene.s.writer, node, right);
    const QImage after = reference(kSize, kSize);
    hxr3dSetNodeMatrix(scene.s.writer, node, left);
    ASSERT_GT(largestDifference(before, after), 32);

    QWindow win;
    ASSERT_TRUE(showFrameless(win, {kSize, kSize}));
    ASSERT_EQ(win.devicePixelRatio(), 1.0) << "the comparison is pixel for pixel";
    ViewerOnWindow onWindow(win);
    ASSERT_NE(onWindow.viewer, nullptr);
    Hxr3dSceneViewHandle view = scene.s.view(camera);
    hxr3dSetViewerSceneViews(onWindow.viewer, &view, 1);
    hxr3dRenderViewer(onWindow.viewer);  // asks for the depth order
    ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    ASSERT_TRUE(untilShown(onWindow.viewer));
    const auto shows = [&](const QImage& expected) {
        return tarsilon::test::waitUntil([&] { return largestDifference(windowOnRoot(win), expected) <= 2; }, 30000);
    };
    const auto renderLeavingPoints = [&] {
        const uint64_t unfinished = hexar::splatDrawsLeftUnfinished();
        hxr3dRenderViewer(onWindow.viewer);
        return hexar::splatDrawsLeftUnfinished() == unfinished + 1;
    };
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_TRUE(untilShown(onWindow.viewer));
    ASSERT_TRUE(shows(before)) << largestDifference(windowOnRoot(win), before);

    // The bar and the glass move while the splats are drawn: the frame is dropped, not finished with the
    // glass at its new place over the bar at the old one.
    ASSERT_TRUE(renderLeavingPoints());
    hxr3dSetNodeMatrix(scene.s.writer, node, right);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(onWindow.viewer); }));
    EXPECT_TRUE(hxr3dViewerFrameDropped(onWindow.viewer));
    EXPECT_LE(largestDifference(windowOnRoot(win), before), 2);
    int dropped = 0;
    ASSERT_TRUE(untilShown(onWindow.viewer, &dropped));
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(shows(after)) << largestDifference(windowOnRoot(win), after);

    // The camera moves while the splats are drawn: the frame is finished as seen from where it began.
    hxr3dSetNodeMatrix(scene.s.writer, cameraNode, moved);
    const QImage aslant = reference(kSize, kSize);
    ASSERT_GT(largestDifference(aslant, after), 32);
    hxr3dRenderViewer(onWindow.viewer);  // the depth order from there
    ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    ASSERT_TRUE(untilShown(onWindow.viewer));
    ASSERT_TRUE(renderLeavingPoints());
    hxr3dSetNodeMatrix(scene.s.writer, cameraNode, pose);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !hxr3dViewerFramePending(onWindow.viewer); }));
    EXPECT_FALSE(hxr3dViewerFrameDropped(onWindow.viewer));
    EXPECT_TRUE(shows(aslant)) << largestDifference(windowOnRoot(win), aslant);

    // The window and the viewer grow while the splats are drawn: no frame of the old size's points is
    // shown; the frame drawn at the new size is the offscreen viewer's.
    constexpr int kWidth = 320, kHeight = 200;
    const QImage wide = reference(kWidth, kHeight);
    ASSERT_TRUE(renderLeavingPoints());
    win.resize(kWidth, kHeight);
    hxr3dResizeViewer(onWindow.viewer, kWidth, kHeight);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return win.isExposed() && windowOnRoot(win).size() == wide.size(); }));
    EXPECT_FALSE(hxr3dViewerFramePending(onWindow.viewer));
    EXPECT_TRUE(hxr3dViewerFrameDropped(onWindow.viewer));
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_TRUE(hxr3dQueryAsyncSortTaskOnFlightCount() == 0
                || tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    ASSERT_TRUE(untilShown(onWindow.viewer));
    EXPECT_TRUE(shows(wide)) << largestDifference(windowOnRoot(win), wide);

    onWindow.destroy();
    hexar::FrameTarget::setPresentWaitNs(wait);
    hexar::setSplatProjection(0);
}

// A software rasterizer is handed large splats in parts of a bounded number of pixels, not only of
// points: what it has queued is drawn in a bounded time. A viewer that ends, or gives up its frame, while
// points are left hands nothing more of it to the GL, whatever turns the event loop takes.
TEST(SplatWindow, AFrameGivenUpQueuesNoMoreParts)
{
    hexar::setSplatProjection(2);
    const uint64_t wait = hexar::FrameTarget::setPresentWaitNs(0);
    // 120 x 120 large splats: about 80 pixels across each, some 90 million pixels in all.
    constexpr int kSide = 120;
    std::vector<Splat> grid;
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col)
            grid.push_back({{(col - (kSide - 1) / 2.0f) * 0.06f, 0.002f * row, (row - (kSide - 1) / 2.0f) * 0.06f},
                            {0.5f, 0.7f, 0.9f, 0.3f},
                            {0.6f, 0.6f, 0.6f, 1, 0, 0, 0}});
    SplatScene scene(grid);
    const float eye[3] = {0, -10, 0}, origin[3] = {0, 0, 0};
    Hxr3dCameraHandle camera = scene.s.perspectiveCamera(eye, origin, 60.0f);

    QWindow win;
    ASSERT_TRUE(showFrameless(win, {kSize, kSize}));
    ViewerOnWindow onWindow(win);
    ASSERT_NE(onWindow.viewer, nullptr);
    Hxr3dSceneViewHandle view = scene.s.view(camera);
    hxr3dSetViewerSceneViews(onWindow.viewer, &view, 1);
    hxr3dRenderViewer(onWindow.viewer);  // asks for the depth order
    ASSERT_TRUE(tarsilon::test::waitUntil([] { return hxr3dQueryAsyncSortTaskOnFlightCount() == 0; }, 30000));
    ASSERT_TRUE(untilShown(onWindow.viewer));

    (void)hexar::SplatPointParts::takeLargestPartPixels();
    uint64_t queued = hexar::SplatPointParts::partsQueued();
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_TRUE(untilShown(onWindow.viewer));
    EXPECT_GE(hexar::SplatPointParts::partsQueued() - queued, 4u);
    EXPECT_LE(hexar::SplatPointParts::takeLargestPartPixels(), uint64_t(1) << 22);

    // Given up while points are left.
    uint64_t unfinished = hexar::splatDrawsLeftUnfinished();
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    queued = hexar::SplatPointParts::partsQueued();
    hxr3dViewerDropFrame(onWindow.viewer);
    letTurn(10);
    EXPECT_FALSE(hxr3dViewerFramePending(onWindow.viewer));
    EXPECT_TRUE(hxr3dViewerFrameDropped(onWindow.viewer));
    EXPECT_EQ(hexar::SplatPointParts::partsQueued(), queued);

    // The viewer's end while points are left.
    unfinished = hexar::splatDrawsLeftUnfinished();
    hxr3dRenderViewer(onWindow.viewer);
    ASSERT_EQ(hexar::splatDrawsLeftUnfinished(), unfinished + 1);
    queued = hexar::SplatPointParts::partsQueued();
    onWindow.destroy();
    letTurn(10);
    EXPECT_EQ(hexar::SplatPointParts::partsQueued(), queued);
    hexar::FrameTarget::setPresentWaitNs(wait);
    hexar::setSplatProjection(0);
}

INSTANTIATE_TEST_SUITE_P(Projection, SplatRender, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 1 ? "Gpu" : "Cpu"; });

// Offscreen frame times of Gaussian splats: one LoD mesh of 100,000 or 1,000,000 splats, the splats
// projected in the vertex shader or on the CPU, with the camera still or orbiting (a new depth order
// for every frame, drawn when it is ready). Each iteration renders a frame and reads it back.
#include "src/LodRenderer.h"

#include <hexar/hexar.h>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A cloud of n splats in a 20-unit ball, sent the way the splat plug-in sends a node's payload.
Hxr3dLodMeshHandle cloud(uint32_t n)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 5.0f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    float* d = hxr3dAllocAndLeakFloat(n * 14);
    for (uint32_t i = 0; i < n; ++i) {
        float* p = d + 3 * i;
        p[0] = g(rng), p[1] = g(rng), p[2] = g(rng);
        float* c = d + 3 * n + 4 * i;
        c[0] = u(rng), c[1] = u(rng), c[2] = u(rng), c[3] = 0.3f + 0.6f * u(rng);
        float* s = d + 7 * n + 7 * i;
        s[0] = 0.02f + 0.08f * u(rng), s[1] = 0.02f + 0.08f * u(rng), s[2] = 0.01f;
        const float a = 6.2831853f * u(rng);
        s[3] = std::cos(a / 2), s[4] = 0, s[5] = 0, s[6] = std::sin(a / 2);
    }
    Hxr3dMeshWriterHandle mw = hxr3dMeshWriter();
    Hxr3dLodMeshHandle mesh = hxr3dCreateLodMesh(mw, 1, 3);
    Hxr3dVoxelHandle root = hxr3dLodMeshGetRoot(mesh);
    const float box[6] = {-30, -30, -30, 30, 30, 30};
    hxr3dVoxelSetBoundingBox(mw, root, box);
    Hxr3dSharedBytesHandle sb = hxr3dWrapIntoShared(d, n * 56);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_POSITION, 0, 0, 3, 0}, sb, 0, 12 * n);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_COLOR, 0, 0, 4, 0}, sb, 12 * n, 16 * n);
    hxr3dVoxelSetSemanticSharedBuffer(mw, root, {HXR3D_SEMANTIC_SCALE_ROTATION, 0, 0, 7, 0}, sb, 28 * n, 28 * n);
    hxr3dVoxelSetHasContent(mw, root, true);
    hxr3dSharedBytesArrayHandleDestroy(sb);
    hxr3dVoxelHandleDestroy(root);
    hxr3dMeshWriterHandleDestroy(mw);
    return mesh;
}

struct SplatBench {
    explicit SplatBench(uint32_t n)
    {
        HxrSurfaceDesc desc{0, kWidth, kHeight};
        surface = hxrCreateSurface(&desc);
        viewer = hxr3dCreateViewer(surface);
        hxr3dResizeViewer(viewer, kWidth, kHeight);
        scene = hxr3dCreateScene();
        writer = hxr3dCreateSceneWriter(scene);
        root = hxr3dGetSceneRoot(scene);
        cameraNode = hxr3dCreateChildNode(writer, root);
        const float p[3] = {0.05f, 1e8f, 60.0f};
        camera = hxr3dCreatePerspectiveCamera(writer, cameraNode, p);
        view = hxr3dCreateSceneView(writer, camera);
        hxr3dSetViewerSceneViews(viewer, &view, 1);
        mesh = cloud(n);
        Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
        material = hxr3dCreateGaussianMaterial(aw);
        hxr3dSetMaterialAlphaMode(aw, material, HXR3D_ALPHA_BLEND);
        hxr3dMaterialWriterHandleDestroy(aw);
        node = hxr3dCreateChildNode(writer, root);
        model = hxr3dCreateLodModel(writer, node, mesh, material);
        frame.resize(size_t(kWidth) * kHeight * 4);
        orbit(0);
    }
    ~SplatBench()
    {
        hxr3dModelHandleDestroy(model);
        hxr3dMaterialHandleDestroy(material);
        hxr3dLodMeshHandleDestroy(mesh);
        hxr3dNodeHandleDestroy(node);
        hxr3dSceneViewHandleDestroy(view);
        hxr3dCameraHandleDestroy(camera);
        hxr3dNodeHandleDestroy(cameraNode);
        hxr3dNodeHandleDestroy(root);
        hxr3dSceneWriterHandleDestroy(writer);
        hxr3dSceneHandleDestroy(scene);
        hxr3dViewerHandleDestroy(viewer);
        hxrSurfaceHandleDestroy(surface);
    }

    // The camera 45 units from the origin at `angle` around the Z axis, looking at it, +Z up.
    void orbit(float angle)
    {
        const float ex = 45 * std::sin(angle), ey = -45 * std::cos(angle), ez = 10;
        const float fl = std::sqrt(ex * ex + ey * ey + ez * ez);
        const float f[3] = {-ex / fl, -ey / fl, -ez / fl};
        float r[3] = {f[1], -f[0], 0};
        const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
        r[0] /= rl, r[1] /= rl;
        const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
        const float m[16] = {r[0], r[1], r[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, ex, ey, ez, 1};
        hxr3dSetNodeMatrix(writer, cameraNode, m);
    }

    void frameAndReadBack()
    {
        hxr3dRenderViewer(viewer);
        hxr3dReadViewerFrame(viewer, frame.data(), kWidth, kHeight, kWidth * 4);
    }

    void waitForSorts()
    {
        while (hxr3dQueryAsyncSortTaskOnFlightCount() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    HxrSurfaceHandle surface;
    Hxr3dViewerHandle viewer;
    Hxr3dSceneHandle scene;
    Hxr3dSceneWriterHandle writer;
    Hxr3dNodeHandle root, cameraNode, node;
    Hxr3dCameraHandle camera;
    Hxr3dSceneViewHandle view;
    Hxr3dLodMeshHandle mesh;
    Hxr3dMaterialHandle material;
    Hxr3dModelHandle model;
    std::vector<uint8_t> frame;
};

// Arguments: splats, projection (1 vertex shader, 2 CPU), orbiting (0 or 1).
void BM_SplatFrame(benchmark::State& state)
{
    hexar::setSplatProjection(int(state.range(1)));
    SplatBench b(uint32_t(state.range(0)));
    b.frameAndReadBack();  // uploads, first order
    b.waitForSorts();
    const bool orbiting = state.range(2) != 0;
    float angle = 0;
    for (auto _ : state) {
        if (orbiting)
            b.orbit(angle += 0.02f);
        b.frameAndReadBack();
    }
    b.waitForSorts();
    hexar::setSplatProjection(0);
    state.SetLabel(std::string(state.range(1) == 1 ? "vertex shader" : "CPU projection")
                   + (orbiting ? ", orbiting" : ", still"));
    state.counters["splats"] = double(state.range(0));
}
BENCHMARK(BM_SplatFrame)
    ->Args({100000, 1, 0})
    ->Args({100000, 2, 0})
    ->Args({100000, 2, 1})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 2, 0})
    ->Args({1000000, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Offscreen frame times of Gaussian splats: one LoD mesh of 100,000 or 1,000,000 splats, the splats
// projected in the vertex shader or on the CPU, with the camera still or orbiting (a new depth order
// for every frame, drawn when it is ready). Each iteration renders a frame and reads it back.
#include "src/LodRenderer.h"
#include "src/SplatRenderer.h"
#include "tests/HexarTestUtil.h"

#include <hexar/hexar.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace hexar::test;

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
    explicit SplatBench(uint32_t n) : mesh(cloud(n)), frame(size_t(kWidth) * kHeight * 4)
    {
        cameraNode = scene.addNode();
        const float p[3] = {0.05f, 1e8f, 60.0f};
        Hxr3dCameraHandle camera = hxr3dCreatePerspectiveCamera(scene.writer, cameraNode, p);
        scene.cameras.push_back(camera);
        out.setViews({scene.view(camera)});
        Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
        Hxr3dMaterialHandle material = hxr3dCreateGaussianMaterial(aw);
        hxr3dSetMaterialAlphaMode(aw, material, HXR3D_ALPHA_BLEND);
        hxr3dMaterialWriterHandleDestroy(aw);
        scene.materials.push_back(material);
        scene.models.push_back(hxr3dCreateLodModel(scene.writer, scene.addNode(), mesh, material));
        orbit(0);
    }
    ~SplatBench() { hxr3dLodMeshHandleDestroy(mesh); }

    // The camera 45 units from the origin at `angle` around the Z axis, looking at it, +Z up.
    void orbit(float angle)
    {
        const float eye[3] = {45 * std::sin(angle), -45 * std::cos(angle), 10};
        const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
        float m[16];
        lookAt(eye, origin, up, m);
        hxr3dSetNodeMatrix(scene.writer, cameraNode, m);
    }

    void frameAndReadBack()
    {
        hxr3dRenderViewer(out.viewer);
        hxr3dReadViewerFrame(out.viewer, frame.data(), kWidth, kHeight, kWidth * 4);
    }

    void waitForSorts()
    {
        while (hxr3dQueryAsyncSortTaskOnFlightCount() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    Offscreen out{kWidth, kHeight};
    SceneBuilder scene; // releases the camera, view, nodes, material and model
    Hxr3dLodMeshHandle mesh;
    Hxr3dNodeHandle cameraNode;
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

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A fresh model of 1,000,000 splats reaching the GPU: the longest of the draws that upload it, with the
// default per-draw upload budget and with the whole model uploaded in one draw (argument 0).
void BM_SplatUploadDraws(benchmark::State& state)
{
    const uint32_t n = 1000000, budget = uint32_t(state.range(0));
    hexar::setSplatUploadBudget(budget ? budget : n);
    double longestMs = 0, longestCpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SplatBench b(n);  // a new mesh: nothing of it on the GPU yet
        state.ResumeTiming();
        const uint32_t draws = budget ? (n + budget - 1) / budget : 1;
        for (uint32_t i = 0; i < draws; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            hxr3dRenderViewer(b.out.viewer);
            hxr3dReadViewerFrame(b.out.viewer, b.frame.data(), kWidth, kHeight, kWidth * 4);  // waits for the GPU
            longestMs = std::max(longestMs,
                                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpuStart);
        }
        state.PauseTiming();
        b.waitForSorts();
        state.ResumeTiming();
    }
    hexar::setSplatUploadBudget(0);
    state.SetLabel(budget ? "budgeted draws" : "one draw");
    state.counters["longest_draw_ms"] = longestMs;
    state.counters["longest_draw_cpu_ms"] = longestCpuMs;  // the calling thread's CPU time: robust under load
}
BENCHMARK(BM_SplatUploadDraws)
    ->Arg(hexar::SplatRenderer::kDefaultUploadBudget)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

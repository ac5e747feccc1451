// Offscreen frame times of the render engine: many small meshes, and one large mesh. Each iteration
// renders a frame and reads it back, so the time includes the whole GPU work of the frame.
#include "tests/HexarTestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace hexar::test;

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A Phong-lit scene seen from eye towards the origin, +Z up; the builder releases every handle.
struct Bench {
    Offscreen out{kWidth, kHeight};
    SceneBuilder scene;
    Hxr3dMaterialHandle material;
    std::vector<uint8_t> frame;

    explicit Bench(const float eye[3]) : frame(size_t(kWidth) * kHeight * 4)
    {
        const float origin[3] = {0, 0, 0};
        out.setViews({scene.view(scene.perspectiveCamera(eye, origin, 60.0f))});
        Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
        Hxr3dPhongConfig phong{{0.8f, 0.7f, 0.6f}, {1, 1, 1}, 0.3f, 32};
        material = hxr3dCreatePhongMaterial(aw, &phong);
        hxr3dMaterialWriterHandleDestroy(aw);
        scene.materials.push_back(material);
    }

    // A model of mesh on a new node at (x, y, z); the caller keeps the mesh reference.
    void add(Hxr3dMeshHandle mesh, float x, float y, float z)
    {
        float t[16];
        translation(x, y, z, t);
        scene.models.push_back(hxr3dCreateModel(scene.writer, scene.addNode(nullptr, t), mesh, material));
    }

    void frameAndReadBack()
    {
        hxr3dRenderViewer(out.viewer);
        hxr3dReadViewerFrame(out.viewer, frame.data(), kWidth, kHeight, kWidth * 4);
    }
};

// 10,000 separate meshes on 10,000 nodes (a 100 x 100 grid of boxes), or one mesh shared by all.
void BM_TenThousandSmallMeshes(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const float eye[3] = {0, -140, 120};
    Bench b(eye);
    Hxr3dMeshHandle one = shared ? cubeMesh(0.4f, false) : nullptr;
    if (one)
        b.scene.meshes.push_back(one);
    for (int i = 0; i < 10000; ++i) {
        Hxr3dMeshHandle m = shared ? one : cubeMesh(0.4f, false);
        if (!shared)
            b.scene.meshes.push_back(m);
        b.add(m, float(i % 100) - 50.0f, float(i / 100) - 50.0f, 0.0f);
    }
    b.frameAndReadBack(); // uploads
    for (auto _ : state)
        b.frameAndReadBack();
    state.SetLabel(shared ? "one shared mesh (instanced)" : "distinct meshes");
}
BENCHMARK(BM_TenThousandSmallMeshes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One mesh of two million triangles (a 1000 x 1000 grid with a height field), 32-bit indices.
void BM_TwoMillionTriangleMesh(benchmark::State& state)
{
    const float eye[3] = {0, -60, 45};
    Bench b(eye);
    const int n = 1000;
    MeshArrays grid;
    std::vector<float>& pos = grid.positions;
    std::vector<float>& nrm = grid.normals;
    pos.reserve(size_t(n + 1) * (n + 1) * 3);
    nrm.reserve(pos.capacity());
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / n * 80 - 40, fy = float(y) / n * 80 - 40;
            pos.insert(pos.end(), {fx, fy, 2.0f * std::sin(fx * 0.3f) * std::cos(fy * 0.3f)});
            nrm.insert(nrm.end(), {0, 0, 1});
        }
    std::vector<uint32_t>& idx = grid.indices32;
    idx.reserve(size_t(n) * n * 6);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t i = uint32_t(y * (n + 1) + x);
            idx.insert(idx.end(), {i, i + 1, i + n + 2, i + n + 2, i + n + 1, i});
        }
    Hxr3dMeshHandle mesh = makeMesh(grid);
    b.scene.meshes.push_back(mesh);
    b.add(mesh, 0, 0, 0);
    b.frameAndReadBack();
    for (auto _ : state)
        b.frameAndReadBack();
    state.counters["triangles"] = double(idx.size() / 3);
}
BENCHMARK(BM_TwoMillionTriangleMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading back a frame alone, to subtract from the figures above.
void BM_ReadBackOnly(benchmark::State& state)
{
    const float eye[3] = {0, -10, 10};
    Bench b(eye);
    b.frameAndReadBack();
    for (auto _ : state)
        hxr3dReadViewerFrame(b.out.viewer, b.frame.data(), kWidth, kHeight, kWidth * 4);
}
BENCHMARK(BM_ReadBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

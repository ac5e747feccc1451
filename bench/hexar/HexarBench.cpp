// Offscreen frame times of the render engine: many small meshes, and one large mesh. Each iteration
// renders a frame and reads it back, so the time includes the whole GPU work of the frame.
#include <hexar/hexar.h>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

struct Bench {
    HxrSurfaceHandle surface;
    Hxr3dViewerHandle viewer;
    Hxr3dSceneHandle scene;
    Hxr3dSceneWriterHandle writer;
    Hxr3dNodeHandle root;
    Hxr3dCameraHandle camera;
    Hxr3dSceneViewHandle view;
    Hxr3dMaterialHandle material;
    std::vector<Hxr3dNodeHandle> nodes;
    std::vector<Hxr3dMeshHandle> meshes;
    std::vector<Hxr3dModelHandle> models;
    std::vector<uint8_t> frame;

    Bench(const float eye[3])
    {
        HxrSurfaceDesc desc{0, kWidth, kHeight};
        surface = hxrCreateSurface(&desc);
        viewer = hxr3dCreateViewer(surface);
        hxr3dResizeViewer(viewer, kWidth, kHeight);
        scene = hxr3dCreateScene();
        writer = hxr3dCreateSceneWriter(scene);
        root = hxr3dGetSceneRoot(scene);
        Hxr3dNodeHandle camNode = hxr3dCreateChildNode(writer, root);
        // Looking at the origin from eye, +Z up.
        const double f[3] = {-eye[0], -eye[1], -eye[2]};
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        const double fw[3] = {f[0] / fl, f[1] / fl, f[2] / fl};
        double r[3] = {fw[1], -fw[0], 0};
        const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
        r[0] /= rl;
        r[1] /= rl;
        const double u[3] = {r[1] * fw[2] - r[2] * fw[1], r[2] * fw[0] - r[0] * fw[2], r[0] * fw[1] - r[1] * fw[0]};
        const float m[16] = {float(r[0]),   float(r[1]),   float(r[2]),   0, float(u[0]), float(u[1]), float(u[2]), 0,
                             float(-fw[0]), float(-fw[1]), float(-fw[2]), 0, eye[0],      eye[1],      eye[2],      1};
        hxr3dSetNodeMatrix(writer, camNode, m);
        const float p[3] = {0.05f, 1e8f, 60.0f};
        camera = hxr3dCreatePerspectiveCamera(writer, camNode, p);
        hxr3dNodeHandleDestroy(camNode);
        view = hxr3dCreateSceneView(writer, camera);
        hxr3dSetViewerSceneViews(viewer, &view, 1);
        Hxr3dMaterialWriterHandle aw = hxr3dCreateMaterialWriter();
        Hxr3dPhongConfig phong{{0.8f, 0.7f, 0.6f}, {1, 1, 1}, 0.3f, 32};
        material = hxr3dCreatePhongMaterial(aw, &phong);
        hxr3dMaterialWriterHandleDestroy(aw);
        frame.resize(size_t(kWidth) * kHeight * 4);
    }

    ~Bench()
    {
        for (auto h : models)
            hxr3dModelHandleDestroy(h);
        for (auto h : meshes)
            hxr3dMeshHandleDestroy(h);
        for (auto h : nodes)
            hxr3dNodeHandleDestroy(h);
        hxr3dMaterialHandleDestroy(material);
        hxr3dSceneViewHandleDestroy(view);
        hxr3dCameraHandleDestroy(camera);
        hxr3dNodeHandleDestroy(root);
        hxr3dSceneWriterHandleDestroy(writer);
        hxr3dSceneHandleDestroy(scene);
        hxr3dViewerHandleDestroy(viewer);
        hxrSurfaceHandleDestroy(surface);
    }

    void add(Hxr3dMeshHandle mesh, float x, float y, float z)
    {
        Hxr3dNodeHandle n = hxr3dCreateChildNode(writer, root);
        const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        hxr3dSetNodeMatrix(writer, n, t);
        nodes.push_back(n);
        models.push_back(hxr3dCreateModel(writer, n, mesh, material));
    }

    void frameAndReadBack()
    {
        hxr3dRenderViewer(viewer);
        hxr3dReadViewerFrame(viewer, frame.data(), kWidth, kHeight, kWidth * 4);
    }
};

Hxr3dMeshHandle box(float h)
{
    std::vector<float> pos, nrm;
    std::vector<uint16_t> idx;
    for (int f = 0; f < 6; ++f) {
        const int a = f / 2, b = (a + 1) % 3, c = (a + 2) % 3;
        const float s = (f % 2) ? -1.0f : 1.0f;
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const auto base = uint16_t(pos.size() / 3);
        for (auto& k : corners) {
            float p[3], n[3] = {0, 0, 0};
            p[a] = s * h;
            p[b] = k[0] * h;
            p[c] = k[1] * h * s;
            n[a] = s;
            pos.insert(pos.end(), p, p + 3);
            nrm.insert(nrm.end(), n, n + 3);
        }
        for (uint16_t t : {0, 1, 2, 2, 3, 0})
            idx.push_back(uint16_t(base + t));
    }
    Hxr3dMeshData d{};
    d.topology = 1;
    d.positions = pos.data();
    d.positionCount = uint32_t(pos.size());
    d.normals = nrm.data();
    d.normalCount = uint32_t(nrm.size());
    d.indices16 = idx.data();
    d.index16Count = uint32_t(idx.size());
    Hxr3dMeshWriterHandle w = hxr3dMeshWriter();
    Hxr3dMeshHandle m = hxr3dCreateMesh(w, &d);
    hxr3dMeshWriterHandleDestroy(w);
    return m;
}

// 10,000 separate meshes on 10,000 nodes (a 100 x 100 grid of boxes), or one mesh shared by all.
void BM_TenThousandSmallMeshes(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const float eye[3] = {0, -140, 120};
    Bench b(eye);
    Hxr3dMeshHandle one = shared ? box(0.4f) : nullptr;
    if (one)
        b.meshes.push_back(one);
    for (int i = 0; i < 10000; ++i) {
        Hxr3dMeshHandle m = shared ? one : box(0.4f);
        if (!shared)
            b.meshes.push_back(m);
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
    std::vector<float> pos, nrm;
    pos.reserve(size_t(n + 1) * (n + 1) * 3);
    nrm.reserve(pos.capacity());
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / n * 80 - 40, fy = float(y) / n * 80 - 40;
            pos.insert(pos.end(), {fx, fy, 2.0f * std::sin(fx * 0.3f) * std::cos(fy * 0.3f)});
            nrm.insert(nrm.end(), {0, 0, 1});
        }
    std::vector<uint32_t> idx;
    idx.reserve(size_t(n) * n * 6);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t i = uint32_t(y * (n + 1) + x);
            idx.insert(idx.end(), {i, i + 1, i + n + 2, i + n + 2, i + n + 1, i});
        }
    Hxr3dMeshData d{};
    d.topology = 1;
    d.positions = pos.data();
    d.positionCount = uint32_t(pos.size());
    d.normals = nrm.data();
    d.normalCount = uint32_t(nrm.size());
    d.indices32 = idx.data();
    d.index32Count = uint32_t(idx.size());
    Hxr3dMeshWriterHandle w = hxr3dMeshWriter();
    Hxr3dMeshHandle mesh = hxr3dCreateMesh(w, &d);
    hxr3dMeshWriterHandleDestroy(w);
    b.meshes.push_back(mesh);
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
        hxr3dReadViewerFrame(b.viewer, b.frame.data(), kWidth, kHeight, kWidth * 4);
}
BENCHMARK(BM_ReadBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

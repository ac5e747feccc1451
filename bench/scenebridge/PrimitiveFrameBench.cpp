// Frame time of 10,000 boxes made through the scene bridge (ScenePrimitiveHelper: a node, a model node,
// a mesh, an unlit material and model data each) against the same boxes built on the engine directly
// (a node, a mesh, an unlit material and a model each): the bridge's overhead per frame. Offscreen,
// each iteration renders and reads the frame back. Run under a display (xvfb-run).
#include "tests/HexarTestUtil.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ScenePrimitiveHelper.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "View/CameraImpl.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace mervik::SceneBridge;
using mervik::geometry::Point3d;
using mervik::geometry::Vector3d;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr int kBoxes = 10000;
constexpr float kEye[3] = {0, -140, 120};

std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

Point3d gridPoint(int i)
{
    return Point3d(double(i % 100) - 50.0, double(i / 100) - 50.0, 0.0);
}

std::array<float, 4> gridColour(int i)
{
    return {float(i % 7) / 7.0f, float(i % 11) / 11.0f, 0.6f, 1.0f};
}

void BM_BridgeBoxes(benchmark::State& state)
{
    Viewer viewer(freshId(), RenderViewerConfig{0, kWidth, kHeight}, false);
    viewer.resize(kWidth, kHeight);
    auto scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
    auto camera = std::make_shared<Camera>(scene->getId(), freshId(),
                                           PerspectiveProjectionParam{60, double(kWidth) / kHeight, 0.05, 1e4});
    camera->setViewMatrix3d(lookAtView(Point3d(kEye[0], kEye[1], kEye[2]), Point3d(0, 0, 0), Vector3d(0, 0, 1)));
    auto stage = std::make_shared<Stage>(camera, scene);
    viewer.addStage(stage);
    stage->setPosition(0, 0);
    stage->setSize(kWidth, kHeight);
    std::vector<std::shared_ptr<SceneNode>> nodes;
    nodes.reserve(kBoxes);
    for (int i = 0; i < kBoxes; ++i)
        nodes.push_back(ScenePrimitiveHelper::createCuber(scene, gridPoint(i), Vector3d(0.8, 0.8, 0.8), gridColour(i)));
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
    viewer.render(); // uploads
    for (auto _ : state) {
        viewer.render();
        viewer.readFrame(frame.data(), kWidth, kHeight, kWidth * 4);
    }
    state.SetLabel(nodes.back() ? "through the bridge" : "a box failed");
}
BENCHMARK(BM_BridgeBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineBoxes(benchmark::State& state)
{
    using namespace hexar::test;
    Offscreen out{kWidth, kHeight};
    SceneBuilder scene;
    const float origin[3] = {0, 0, 0};
    out.setViews({scene.view(scene.perspectiveCamera(kEye, origin, 60.0f))});
    for (int i = 0; i < kBoxes; ++i) {
        const std::array<float, 4> c = gridColour(i);
        Hxr3dMeshHandle mesh = cubeMesh(0.4f, false);
        Hxr3dMaterialHandle material = scene.unlit(c[0], c[1], c[2], c[3]);
        scene.meshes.push_back(mesh);
        const Point3d p = gridPoint(i);
        float t[16];
        translation(float(p.x), float(p.y), float(p.z), t);
        scene.models.push_back(hxr3dCreateModel(scene.writer, scene.addNode(nullptr, t), mesh, material));
    }
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
    hxr3dRenderViewer(out.viewer); // uploads
    for (auto _ : state) {
        hxr3dRenderViewer(out.viewer);
        hxr3dReadViewerFrame(out.viewer, frame.data(), kWidth, kHeight, kWidth * 4);
    }
    state.SetLabel("on the engine directly");
}
BENCHMARK(BM_EngineBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

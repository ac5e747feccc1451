// A real offscreen viewer with a 3D scene, a perspective camera and a full-size stage, for the
// manipulator tests: poses reach the real camera, and worldToScreen uses its real matrices.
#pragma once

#include "ScenePaneNavigation/CameraManipulator.h"

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Material.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <array>

#include <memory>
#include <utility>
#include <vector>

namespace navtest {

// Each new id comes from the IdManager singleton that all SceneBridge objects in the rig are built
// with.
inline std::uint64_t freshId()
{
    return mervik::SceneBridge::IdManager::getInstance().getId();
}

// Counts the transition hooks the base calls.
class RecordingManipulator : public CameraManipulator
{
public:
    // Each hook only bumps its counter, so tests can compare started, finished and canceled calls.
    void onViewTransitionStarted() override { ++started; }
    void onViewTransitionFinished() override { ++finished; }
    void onViewTransitionCanceled() override { ++canceled; }
    int started = 0;
    int finished = 0;
    int canceled = 0;
};

// An axis-aligned grey box from min to max as a new node of the scene.
inline std::shared_ptr<mervik::SceneBridge::SceneNode> addBoxTo(mervik::SceneBridge::Scene& scene,
                                                               const mervik::geometry::Point3d& min,
                                                               const mervik::geometry::Point3d& max,
                                                               std::array<float, 4> color = {0.8f, 0.8f, 0.8f, 1.0f})
{
    using namespace mervik::SceneBridge;
    // Eight corners, three floats each.
    std::array<float, 24> positions{};
    for (int i = 0; i < 8; ++i) {
        // The bits of the corner index choose min or max: bit 0 for x, bit 1 for y, bit 2 for z; i
        // = 5 (binary 101) is (max.x, min.y, max.z).
        positions[std::size_t(i * 3)] = float((i & 1) ? max.x : min.x);
        positions[std::size_t(i * 3 + 1)] = float((i & 2) ? max.y : min.y);
        positions[std::size_t(i * 3 + 2)] = float((i & 4) ? max.z : min.z);
    }
    // Twelve triangles, two per face, as index triples into those corners; 0, 2, 1 and 1, 2, 3
    // cover the min.z face.
    std::array<std::uint16_t, 36> indices{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    MeshConfig config;
    config.topology = PrimitiveTopology::TriangleList;
    config.positions = positions.data();
    config.positionCount = std::uint32_t(positions.size());
    config.indices16 = indices.data();
    config.index16Count = std::uint32_t(indices.size());
    // Model data tied to the scene's id, holding the mesh and an unlit material in the given
    // colour.
    auto data = std::make_shared<SceneModelData>(freshId(), scene.getId());
    (void)data->addResource(std::make_shared<Mesh>(freshId(), config));
    (void)data->addResource(std::make_shared<UnlitMaterial>(freshId(), UnlitMaterialConfig{color}));
    // The node goes back to the caller; addBox keeps it in nodes.
    auto node = scene.createNode();
    (void)node->addData(data);
    return node;
}

template <class M = RecordingManipulator>
struct ManipulatorRig
{
    explicit ManipulatorRig(std::uint32_t width = 800, std::uint32_t height = 600)
    {
        using namespace mervik::SceneBridge;
        // Offscreen viewer, resized to the same width and height it was made with.
        viewer = std::make_shared<Viewer>(freshId(), RenderViewerConfig{0, width, height}, false);
        (void)viewer->resize(width, height);
        scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
        // 60 degree field of view, aspect width/height (800/600, about 1.333), near plane 0.05,
        // far plane 1e8.
        camera = std::make_shared<Camera>(scene->getId(), freshId(),
                                          PerspectiveProjectionParam{60.0, double(width) / double(height), 0.05, 1e8});
        stage = std::make_shared<Stage>(camera, scene);
        (void)viewer->addStage(stage);
        // The stage covers the whole viewer from its corner, so stage pixels and viewer pixels
        // coincide.
        stage->setPosition(0, 0);
        stage->setSize(width, height);
        manipulator = std::make_shared<M>();
        // On, so poses the manipulator sets reach the real camera.
        manipulator->drivesCamera = true;
        stage->setManipulator(manipulator);
    }
    ~ManipulatorRig()
    {
        // The stage is removed from the viewer on teardown when both exist.
        if (viewer && stage)
            (void)viewer->removeStage(stage);
    }

    // An axis-aligned box from min to max in the scene, where real picks find it.
    void addBox(const mervik::geometry::Point3d& min, const mervik::geometry::Point3d& max)
    {
        // The node is kept in nodes so it lives as long as the rig.
        nodes.push_back(addBoxTo(*scene, min, max));
    }

    // Sends one Frame event of the given length and returns the manipulator's answer; the fly
    // tests loop on it until nothing moves.
    bool frame(double seconds)
    {
        CanvasInputEvent event;
        event.kind = CanvasInputEvent::Frame;
        event.frameSeconds = seconds;
        return manipulator->processInputEvent(event);
    }

    std::shared_ptr<mervik::SceneBridge::Viewer> viewer;
    std::shared_ptr<mervik::SceneBridge::Scene> scene;
    std::shared_ptr<mervik::SceneBridge::Camera> camera;
    std::shared_ptr<mervik::SceneBridge::Stage> stage;
    std::shared_ptr<M> manipulator;
    // Holds the boxes added through addBox.
    std::vector<std::shared_ptr<mervik::SceneBridge::SceneNode>> nodes;
};

using FeedbackStep = std::pair<NavigationFeedbackKind, NavigationFeedbackPhase>;

// The queued events as (kind, phase), emptying the queue like the canvas does.
inline std::vector<FeedbackStep> takeFeedback(CameraManipulator& m)
{
    // Keeps only kind and phase of each queued event.
    std::vector<FeedbackStep> steps;
    for (const NavigationFeedbackEvent& e : m.feedbackEvents)
        steps.emplace_back(e.kind, e.phase);
    // Emptied, so the next call sees only new feedback.
    m.feedbackEvents.clear();
    return steps;
}

} // namespace navtest
